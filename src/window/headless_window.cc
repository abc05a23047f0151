/*
 * Keeps a whole window in memory. The constructor copies the definition's texts, fonts and check
 * states into one State per control, and the setters and getters reach those through Find. A
 * control's id is its index in both def_.controls and controls_, so the two must keep the same
 * length and order. Font changes, boxes, moves and marks are also appended to lists in call order.
 */
#include "window/headless_window.h"

namespace tesora {
namespace {

HeadlessWindow::Font FontOf(const FontDef& f) {
  HeadlessWindow::Font font;
  font.face = f.face;
  font.point_size = f.point_size;
  font.bold = f.bold;
  font.italic = f.italic;
  font.underline = f.underline;
  font.strike_out = f.strike_out;
  return font;
}

}  // namespace

// x_ and y_ read the member def_, as the parameter has been moved from by then; def_ must
// therefore stay declared before them.
HeadlessWindow::HeadlessWindow(WindowDef def) : def_(std::move(def)), x_(def_.x), y_(def_.y) {
  window_.text = def_.title;
  window_.font = FontOf(def_.font);
  controls_.reserve(def_.controls.size());
  for (const ControlDef& c : def_.controls) {
    State s;
    s.text = c.text;
    s.checked = ReportedCheckState(c.initial_check) == kChecked;
    s.font = FontOf(c.font);
    controls_.push_back(std::move(s));
  }
}

HeadlessWindow::State* HeadlessWindow::Find(ControlId control) {
  if (control == kWindowId) return &window_;
  if (control < 0 || static_cast<size_t>(control) >= controls_.size()) return nullptr;
  return &controls_[static_cast<size_t>(control)];
}

ControlId HeadlessWindow::FindControl(std::string_view name) {
  return FindInDefinition(def_, name);
}

Status HeadlessWindow::SetFontHeight(ControlId control, double n) {
  State* s = Find(control);
  if (s == nullptr) return Status::Error(Reason::kInvalidArgument);
  // Face, weight, italic, underline and strike-out stay as they are.
  s->font.pixel_height = RoundHalfEven(n);
  // Recorded only for a known control, with both the height asked for and the rounded one: 20.5 is
  // listed with 20.
  font_changes_.push_back({control, n, s->font.pixel_height});
  return Status::Ok();
}

Status HeadlessWindow::SetText(ControlId control, std::string_view sjis) {
  State* s = Find(control);
  if (s == nullptr) return Status::Error(Reason::kInvalidArgument);
  // Find has already refused ids past the end, so testing for a negative id is enough before
  // indexing def_.controls.
  const bool single_line =
      control >= 0 && def_.controls[static_cast<size_t>(control)].kind == ControlKind::kEdit;
  s->text.assign(single_line ? SingleLineText(sjis) : sjis);
  return Status::Ok();
}

std::string HeadlessWindow::GetText(ControlId control) {
  State* s = Find(control);
  return s == nullptr ? std::string() : s->text;
}

int HeadlessWindow::GetCheck(ControlId control) {
  State* s = Find(control);
  return (s != nullptr && s->checked) ? kChecked : kUnchecked;
}

Status HeadlessWindow::SetCheck(ControlId control, int state) {
  State* s = Find(control);
  // The order matters: unknown ids and the window are turned away before def_.controls is indexed.
  if (s == nullptr || control == kWindowId ||
      def_.controls[static_cast<size_t>(control)].kind != ControlKind::kCheckBox) {
    return Status::Error(Reason::kInvalidArgument);
  }
  if (state < kUnchecked || state > kIndeterminate) return Status::Error(Reason::kInvalidArgument);
  s->checked = ReportedCheckState(state) == kChecked;
  return Status::Ok();
}

MessageAnswer HeadlessWindow::ShowMessage(std::string_view title, std::string_view text,
                                          MessageButtons buttons, MessageIcon icon) {
  MessageAnswer answer = MessageAnswer::kOk;
  if (buttons == MessageButtons::kYesNo) {
    if (script_.empty()) {
      ++unscripted_;
      answer = MessageAnswer::kNo;
    } else {
      answer = script_.front();
      script_.pop_front();
    }
  }
  // The hook gets this local copy, not the element in messages_, so its reference stays valid even
  // if the hook shows another box and the vector grows.
  Message shown{std::string(title), std::string(text), buttons, icon, answer};
  messages_.push_back(shown);
  if (on_message_) on_message_(shown);
  return answer;
}

void HeadlessWindow::MoveTo(int x, int y) {
  x_ = x;
  y_ = y;
  active_ = true;  // raised and activated
  moves_.push_back({x, y});
}

void HeadlessWindow::ScriptAnswers(std::vector<MessageAnswer> answers) {
  // Replaces the script: answers still left from an earlier call are discarded.
  script_.assign(answers.begin(), answers.end());
}

const HeadlessWindow::Font& HeadlessWindow::font(ControlId control) const {
  if (control == kWindowId) return window_.font;
  // Unlike Find, an unknown id throws std::out_of_range here; the cast makes a negative one a huge
  // index, which at() refuses.
  return controls_.at(static_cast<size_t>(control)).font;
}

std::string HeadlessWindow::Text(std::string_view name) {
  return GetText(FindControl(name));
}

int HeadlessWindow::Check(std::string_view name) {
  return GetCheck(FindControl(name));
}

void HeadlessWindow::MarkWords(ControlId control, std::span<const std::string> words,
                               int64_t lines) {
  // The span only borrows the words, so they are copied to outlive the call.
  marks_.push_back({control, std::vector<std::string>(words.begin(), words.end()), lines});
}

}  // namespace tesora
