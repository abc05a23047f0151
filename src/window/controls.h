// WindowOps: the control operations the program's logic uses, one interface
// that every front end implements over its widgets (HeadlessWindow in
// headless_window.h holds the state in memory, for tests and the command line).
//
//   class QtWindow : public WindowOps { ... };      // widgets built from MainFormDefinition()
//   ControlId edit = ops->FindControl("Edit01");    // "EDIT01" in the definition
//   ops->SetText(edit, Sjis("東京"));
//   ops->ShowMessage(Sjis("確認ボックス"), text, MessageButtons::kYesNo,
//   MessageIcon::kInformation);
//
// All texts are Shift-JIS bytes; a front end converts at its own edge. All
// operations run on the user-interface thread. None of them raises an event:
// a text or check state set here is not a click or a keystroke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "window/window_def.h"

namespace tesora {

enum class MessageButtons {
  kOk,     // one OK button
  kYesNo,  // Yes and No
};
enum class MessageIcon {
  kNone,         // no icon
  kWarning,      // exclamation mark
  kInformation,  // "i"
  kError,        // stop sign
};
enum class MessageAnswer {
  kOk,   // OK pressed (the only answer of an OK box)
  kYes,  // Yes pressed
  kNo,   // No pressed, or the Yes/No box closed otherwise
};

// Check states as set by the settings file; a two-state box reports only the
// first two.
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;
inline constexpr int kIndeterminate = 2;

// The check state a two-state box reports after SetCheck(state), state 0..2.
//
// The check boxes of the window have two states, but the settings file may
// hold a 2 (it never writes one itself; only an edited file has it). A box set
// to 2 shows a tick and reports 1: what the user sees is what the program
// uses, so a search includes that prefecture and the next close writes " 1 ".
// Reporting 2 instead would count as a tick for the "nothing selected" test
// but read no file, and showing a grey third state would invite a click that a
// two-state box cannot return to. Every implementation of WindowOps follows
// this rule.
constexpr int ReportedCheckState(int state) {
  return state == kUnchecked ? kUnchecked : kChecked;
}

// What a single-line edit box (ControlKind::kEdit) holds when `text` is put
// into it, by the program or by the user (typing, a paste, a drop, an input
// method): the text up to its first line break, CR or LF. A word box never
// holds a line break: the settings file keeps one word per line. (Neither byte
// is ever the second byte of a Shift-JIS character, so the cut splits none.)
std::string_view SingleLineText(std::string_view text);

// What an edit box takes of text the user puts in place of its selection (a
// key typed, a paste, an input method's result), all in Shift-JIS: a
// single-line box (ControlKind::kEdit) the text up to its first line break
// (SingleLineText); the result area (kMultiLineEdit) the text with every line
// break (CR LF, a lone CR, a lone LF) as the CR LF it holds. `text_bytes` and
// `selected_bytes` are the lengths of the box's text and of its selection.
// Returns nothing when the box would then hold more than `limit` bytes: the
// insertion is refused whole (the front end beeps), never cut to fit. An
// empty result inserts nothing; taking text away is never refused, even in a
// box that holds more than its limit (text the program put in).
std::optional<std::string> UserInsertion(ControlKind kind, int limit, size_t text_bytes,
                                         size_t selected_bytes, std::string_view inserted);

// Rounds a font size to whole pixels, halves to the even neighbour
// (14.5 -> 14, 15.5 -> 16), independent of the current rounding mode.
int RoundHalfEven(double n);

// A WindowOps stands for one window on the screen and is not copied. It is
// used on the user-interface thread only: no operation may be called from
// another thread (a scan that runs beside the window never calls one; the
// user-interface thread shows its progress).
class WindowOps {
 public:
  WindowOps() = default;
  virtual ~WindowOps() = default;
  WindowOps(const WindowOps&) = delete;
  WindowOps& operator=(const WindowOps&) = delete;

  // The control named `name`, compared without regard to letter case;
  // kWindowId for the window's own name; kNoControl when there is none.
  virtual ControlId FindControl(std::string_view name) = 0;

  // Gives the control a font of character height RoundHalfEven(n) pixels (a
  // negative height: the characters without internal leading), taking over
  // the face, weight, italic, underline and strike-out of its current font,
  // and redraws it. No scaling for the screen's resolution.
  virtual Status SetFontHeight(ControlId control, double n) = 0;

  // Replaces the whole text: the window's title (kWindowId), a label's or a
  // button's caption, an edit box's content. Text set by the program is kept
  // whole whatever the box's typing limit; a single-line edit box takes it up
  // to its first line break (SingleLineText).
  virtual Status SetText(ControlId control, std::string_view sjis) = 0;
  // The whole current text, exactly as held (no trimming, no conversion).
  virtual std::string GetText(ControlId control) = 0;

  // 0 unticked, 1 ticked (ReportedCheckState).
  virtual int GetCheck(ControlId control) = 0;
  // State 0, 1 or 2; any other value fails with Reason::kInvalidArgument and
  // changes nothing. Raises no click event.
  virtual Status SetCheck(ControlId control, int state) = 0;

  // A message box owned by the window and modal to it: the window repaints
  // meanwhile but takes no input. Returns the button pressed (kOk for an OK
  // box; kYes or kNo, with kNo when the box is closed otherwise, for Yes/No).
  // (Not called MessageBox: that is a macro in the native headers of one front end.)
  virtual MessageAnswer ShowMessage(std::string_view title, std::string_view text,
                                    MessageButtons buttons, MessageIcon icon) = 0;

  // Moves the window's outer top-left corner to screen pixel (x, y) without
  // resizing it, raises it to the top and activates it.
  virtual void MoveTo(int x, int y) = 0;

  // Marks, in the multi-line edit box `control`, every occurrence of each
  // non-empty word in its first `lines` lines: the search command shows its
  // words in the lines it has just listed. A look only, not a change of the
  // text; the next change of the text removes the marks. A front end that
  // marks nothing keeps this default, which does nothing.
  virtual void MarkWords(ControlId /*control*/, std::span<const std::string> /*words*/,
                         int64_t /*lines*/) {}
};

}  // namespace tesora
