// HeadlessWindow: WindowOps without any toolkit. It holds the state of every
// control of a window definition in memory and records what the program did
// to it, for tests and for the command line.
//
//   HeadlessWindow window;                          // MAINFORM as defined
//   window.ScriptAnswers({MessageAnswer::kYes});   // the answer to the next Yes/No box
//   MainForm form(&env, &window);
//   ...
//   window.messages()       // every box shown: title, text, buttons, icon
//   window.font_changes()   // every SetFontHeight, with the resulting pixel height
//   window.moves()          // every MoveTo
//   window.marks()          // every MarkWords
//
// Message boxes: an OK box is answered kOk at once (it has no other answer)
// and takes nothing from the script. A Yes/No box takes the next scripted
// answer; with the script empty it answers kNo, the answer that changes
// nothing, and counts the box in unscripted_questions(), which a test should
// expect to be 0.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/controls.h"
#include "window/window_def.h"

namespace tesora {

class HeadlessWindow : public WindowOps {
 public:
  struct Font {
    std::string face;
    int point_size = 0;    // as defined; kept when the pixel height is set
    int pixel_height = 0;  // 0 until SetFontHeight
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
  };
  struct FontChange {
    ControlId control;
    double requested;
    int pixel_height;
  };
  struct Message {
    std::string title;
    std::string text;
    MessageButtons buttons;
    MessageIcon icon;
    MessageAnswer answer;
  };
  struct Move {
    int x, y;
  };
  struct Marks {
    ControlId control;
    std::vector<std::string> words;
    int64_t lines;
  };

  explicit HeadlessWindow(WindowDef def = MainFormDefinition());

  // --- WindowOps --------------------------------------------------------
  ControlId FindControl(std::string_view name) override;
  Status SetFontHeight(ControlId control, double n) override;
  Status SetText(ControlId control, std::string_view sjis) override;
  std::string GetText(ControlId control) override;
  int GetCheck(ControlId control) override;
  Status SetCheck(ControlId control, int state) override;
  MessageAnswer ShowMessage(std::string_view title, std::string_view text, MessageButtons buttons,
                            MessageIcon icon) override;
  void MoveTo(int x, int y) override;
  void MarkWords(ControlId control, std::span<const std::string> words, int64_t lines) override;

  // --- script and inspection ------------------------------------------------
  void ScriptAnswers(std::vector<MessageAnswer> answers);
  // Runs inside every ShowMessage, after the box is recorded and before it
  // returns: the state of the window while the box is on screen.
  void OnMessage(std::function<void(const Message&)> hook) { on_message_ = std::move(hook); }

  const WindowDef& definition() const { return def_; }
  const std::vector<Message>& messages() const { return messages_; }
  const std::vector<FontChange>& font_changes() const { return font_changes_; }
  const std::vector<Move>& moves() const { return moves_; }
  // Every MarkWords, in order.
  const std::vector<Marks>& marks() const { return marks_; }
  int unscripted_questions() const { return unscripted_; }
  size_t answers_left() const { return script_.size(); }

  // The font of a control or of the window (kWindowId).
  const Font& font(ControlId control) const;
  // The text of a control found by name (any case); the title for the window's name.
  std::string Text(std::string_view name);
  // The reported check state of a check box found by name.
  int Check(std::string_view name);
  int x() const { return x_; }
  int y() const { return y_; }
  bool active() const { return active_; }

 private:
  struct State {
    std::string text;
    bool checked = false;
    Font font;
  };
  // The state of a control or of the window; nullptr for an unknown id.
  State* Find(ControlId control);

  WindowDef def_;
  State window_;
  std::vector<State> controls_;
  int x_, y_;
  bool active_ = false;
  std::deque<MessageAnswer> script_;
  std::function<void(const Message&)> on_message_;
  std::vector<Message> messages_;
  std::vector<FontChange> font_changes_;
  std::vector<Move> moves_;
  std::vector<Marks> marks_;
  int unscripted_ = 0;
};

}  // namespace tesora
