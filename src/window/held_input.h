// HeldInput: the user's input that a front end holds while a search runs, in
// the order it came, and where in it the user asked for the window to close.
//
//   HeldInput<Msg> held;
//   held.Hold(msg);            // a click or key during the search
//   held.AskClose();           // Alt+F4 during the search: it follows what is held so far
//   ... the search command has ended ...
//   while (std::optional<Msg> m = held.Next()) {
//     deliver *m, and run the events it queued ("CLR" clicked: BUTTON_CLS1_ON);
//   }
//   if (held.close_due()) close the window   // MAINFORM_END saves what the input did
//
// What came before the close is delivered before it, as if the window had
// taken the input as it came: words typed and a "CLR" clicked during a
// search, then Alt+F4, are typed and cleared before the save reads the
// boxes. What came after the close request is never delivered (Next stops in
// front of the close): the window the user asked to close does not take it.
// The input itself is the front end's own (a toolkit event, a window
// message); delivering it is the front end's job.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace tesora {

template <class Input>
class HeldInput {
 public:
  void Hold(Input input) { inputs_.push_back(std::move(input)); }

  // A close asked for now: it comes after everything held so far. Asked for
  // again, it keeps its first place.
  void AskClose() {
    if (!close_at_) close_at_ = inputs_.size();
  }
  bool close_asked() const { return close_at_.has_value(); }
  // A close was asked for and nothing held before it is left to deliver.
  bool close_due() const { return close_at_ && *close_at_ == 0; }

  // Whether Next has an input to give.
  bool has_next() const { return !inputs_.empty() && !close_due(); }
  // The oldest input held that comes before the close, if one was asked for;
  // nullopt when there is none.
  std::optional<Input> Next() {
    if (!has_next()) return std::nullopt;
    std::optional<Input> input(std::move(inputs_.front()));
    inputs_.pop_front();
    if (close_at_) --*close_at_;
    return input;
  }

  // Forgets every input held; a close asked for is due then.
  void Drop() {
    inputs_.clear();
    if (close_at_) close_at_ = 0;
  }

  size_t size() const { return inputs_.size(); }
  bool empty() const { return inputs_.empty(); }

 private:
  std::deque<Input> inputs_;
  std::optional<size_t> close_at_;  // the inputs held before the close
};

}  // namespace tesora
