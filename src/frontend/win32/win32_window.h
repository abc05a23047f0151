// Win32Window: the window MAINFORM as native Win32 controls, built from the
// window's definition, with the control operations (WindowOps) mapped onto
// them.
//
//   Win32Window window;                        // MainFormDefinition()
//   if (!window.Create(instance)) return 1;   // hidden, every control made
//   window.SetControlEventSink([&](ControlId id, std::string_view event) {
//     form.Post(window.definition().controls[id].name, event); ...
//   });
//   window.SetCloseGate([&] { return !busy; });   // false puts the close off
//   window.SetDestroySink([&] { form.Close(); PostQuitMessage(0); });
//   window.Show();
//   while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
//     if (window.PreTranslate(&msg)) continue;   // the window's keyboard rules
//     TranslateMessage(&msg);
//     DispatchMessageW(&msg);
//   }
//
// Everything the window is comes from the definition: frame styles, title,
// outer size and place, the controls' classes, styles, texts, fonts (created
// with CreateFontA from the Shift-JIS face name), colours (WM_CTLCOLOR*), text
// limits and input-method states. A child's control ID is kFirstControlId +
// its index in the definition; its Z order is the creation order.
//
// The window is thin: it reports clicks and close requests and runs no
// handler. What it does itself:
//   - edit boxes count their typing limit in CP932 bytes and refuse, with a
//     beep, characters CP932 lacks and insertions that pass the limit; a word
//     box never holds a line break, whatever the text comes from (typing, a
//     paste, an input method, WM_SETTEXT or EM_REPLACESEL from another
//     program): UserInsertion and SingleLineText of the window logic;
//   - the keyboard rules (PreTranslate): Tab and Shift+Tab over the tab stops
//     in creation order, once per key press; Ctrl+Tab types a tab into an edit
//     box; Enter on a focused button or check box acts as Space (pressed while
//     down, clicked on release); the focus goes to the window itself whenever
//     it becomes active;
//   - the system menu's "コピー(&Y)" puts a bitmap of the client area, as the
//     window draws it (plain white), on the clipboard (CF_BITMAP);
//   - screen readers get the table's names and descriptions of the controls
//     (検索ワード1…6, 検索結果), as annotations of the system's accessibility
//     objects (IAccPropServices);
//   - the result area marks the search's words (MarkWords) by the rule of
//     window/word_marks.h: after the standard edit control has painted, the
//     marked characters in view are drawn again over it on the mark colour,
//     so that a paint costs what the screen shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/controls.h"
#include "window/window_def.h"

namespace tesora {

class Win32Window : public WindowOps {
 public:
  // The control ID of the child for control i is kFirstControlId + i.
  static constexpr int kFirstControlId = 1000;
  // The control ID of the progress line shown during a search (not a control
  // of the definition).
  static constexpr int kProgressId = 999;
  // The command of the system menu's extra item (system commands keep their
  // low four bits clear).
  static constexpr UINT kCopyCommand = 0x0010;
  // The window class.
  static constexpr const wchar_t* kClassName = L"TesoraMainForm";
  // Posted to the window to run the form's waiting events (SetRunSink).
  static constexpr UINT kRunMessage = WM_APP + 1;

  explicit Win32Window(const WindowDef& def = MainFormDefinition());
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, at its defined place and outer size, with all
  // its controls. False when the system refuses (the error is written to
  // standard error).
  bool Create(HINSTANCE instance);
  // Shows the window in its defined show state and paints it.
  void Show();

  // --- WindowOps ---------------------------------------------------------------
  ControlId FindControl(std::string_view name) override;
  Status SetFontHeight(ControlId control, double n) override;
  Status SetText(ControlId control, std::string_view sjis) override;
  std::string GetText(ControlId control) override;
  int GetCheck(ControlId control) override;
  Status SetCheck(ControlId control, int state) override;
  MessageAnswer ShowMessage(std::string_view title, std::string_view text, MessageButtons buttons,
                            MessageIcon icon) override;
  void MoveTo(int x, int y) override;
  // The result area marks the words; other controls take no marks.
  void MarkWords(ControlId control, std::span<const std::string> words, int64_t lines) override;

  // --- what the window reports ----------------------------------------------------
  // A click of a push button or a check box (mouse, Space, Enter): event "ON".
  using ControlEventSink = std::function<void(ControlId control, std::string_view event)>;
  void SetControlEventSink(ControlEventSink sink) { sink_ = std::move(sink); }
  // Asked at every close request (close box, system menu, Alt+F4, the end of
  // the session): true destroys the window now; false keeps it open.
  void SetCloseGate(std::function<bool()> gate) { close_gate_ = std::move(gate); }
  // Called at WM_DESTROY, while every control still exists and can be read.
  void SetDestroySink(std::function<void()> sink) { destroy_sink_ = std::move(sink); }
  // Called when the window has become active (the focus is on the window).
  void SetActivationSink(std::function<void()> sink) { activation_sink_ = std::move(sink); }
  // Called for each kRunMessage that PostRun posted.
  void SetRunSink(std::function<void()> sink) { run_sink_ = std::move(sink); }
  void PostRun();

  // The keyboard rules, for a message taken from the queue before it is
  // translated. True when the message was handled and must not be
  // translated or dispatched. It may rewrite the message (Enter on a button
  // becomes Space).
  bool PreTranslate(MSG* msg);

  // --- the window's own command and the search ------------------------------------
  // "コピー(&Y)": a bitmap of the client area as the window draws it, which is
  // its background only, onto the clipboard.
  void CopyClientArea();
  // A line over the result area that says how far the search has got; it
  // takes no input.
  void ShowProgress(std::string_view sjis);
  void HideProgress();
  // The wait cursor over the window's client area.
  void SetBusy(bool busy);

  // --- inspection -------------------------------------------------------------------
  const WindowDef& definition() const { return def_; }
  HWND hwnd() const { return hwnd_; }
  // The child of a control; nullptr for an unknown id.
  HWND control_hwnd(ControlId id) const;
  // The control that `h` is or lies in; kWindowId for the window itself,
  // kNoControl for any other window.
  ControlId IdOf(HWND h) const;
  // True for the window and every window inside it.
  bool IsOurs(HWND h) const;
  // The marks the last paint of the result area drew: characters [start,
  // end) of a line, in the control's characters (CR LF counting two), each
  // with the rectangle it covers in the control's client area.
  struct DrawnMark {
    int64_t line = 0;
    size_t start = 0;
    size_t end = 0;
    RECT rect{};
  };
  const std::vector<DrawnMark>& drawn_marks() const { return drawn_marks_; }
  // How the system took the table's names and descriptions for screen
  // readers: S_OK, or the failure of the first it refused (Wine does not
  // take them: E_NOTIMPL).
  HRESULT screen_reader_names() const { return screen_reader_names_; }

 private:
  struct Control {
    HWND hwnd = nullptr;
    WNDPROC original = nullptr;  // edit boxes: the class's own procedure
    HIMC ime = nullptr;          // word boxes: their own input context
    HFONT font = nullptr;        // owned
    std::string text;            // buttons, check boxes, labels: the caption's bytes
    // Edit boxes: the text the program set and how the box shows it, so that
    // bytes CP932 reads otherwise (NEC and IBM duplicates, bytes that are not
    // CP932) come back as set while the box is unchanged.
    std::string program_bytes;
    std::wstring program_shown;
    std::optional<size_t> bytes;  // the text's length in CP932 bytes, until it changes
    bool passing = false;         // the window's own change is passing the box's checks
  };

  static LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
  static LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM w, LPARAM l);
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l);
  LRESULT OnEditMessage(ControlId id, UINT msg, WPARAM w, LPARAM l);

  bool CreateControl(ControlId id, HINSTANCE instance);
  // Gives every control the name and description for screen readers that
  // the table gives it (a control without one is named by its caption).
  void NameForScreenReaders();
  Control* Find(ControlId id);
  const ControlDef* Def(ControlId id) const;
  bool IsEdit(ControlId id) const;
  HBRUSH Brush(Rgb rgb);
  // WM_CTLCOLOR*: the control's text and background colours.
  LRESULT ControlColors(UINT msg, WPARAM w, LPARAM l);

  // Puts `typed` in place of the selection of edit box `id`, as the user
  // would: refused whole, with a beep, when CP932 lacks a character of it or
  // the box's limit would be passed.
  void TypeInto(ControlId id, std::wstring_view typed);
  void PasteInto(ControlId id);
  // Holds a change the box has made itself to the rules of typed text: the
  // change from `before` (`before_bytes` long in CP932) to the box's text is
  // cut, converted or, with a beep, taken back.
  void KeepWithinRules(ControlId id, const std::wstring& before, size_t before_bytes);
  // The box's text put in by another program (WM_SETTEXT): a word box takes
  // it up to its first line break; false when CP932 lacks a character of it.
  bool SetTextFromOutside(ControlId id, const wchar_t* text);
  // Replaces the edit box's selection, or its whole text, past its checks.
  void ReplaceSelection(ControlId id, const std::wstring& wide);
  void SetEditText(ControlId id, const std::wstring& wide);
  std::wstring WindowText(HWND h) const;
  size_t TextBytes(ControlId id);

  // The result area's marks: dropped when its text changes (and repainted
  // away); drawn over the control after it has painted, within `clip` (the
  // region it painted) or, without one, wherever it may have drawn.
  void DropMarks(ControlId id);
  void PaintMarks(ControlId id, HRGN clip);

  bool HandleTab(const MSG& msg);
  void Close();

  const WindowDef def_;
  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  HWND progress_ = nullptr;
  HFONT window_font_ = nullptr;  // the window's own font, never drawn with
  HBRUSH background_ = nullptr;  // the class's background brush
  std::vector<Control> controls_;
  std::map<COLORREF, HBRUSH> brushes_;
  std::string title_;
  bool busy_ = false;
  bool com_initialized_ = false;
  HRESULT screen_reader_names_ = E_FAIL;
  ControlEventSink sink_;
  std::function<bool()> close_gate_;
  std::function<void()> destroy_sink_;
  std::function<void()> activation_sink_;
  std::function<void()> run_sink_;
  // The highlight of MarkWords, which holds for the text the program set
  // until it changes.
  ControlId marked_ = kNoControl;
  std::vector<std::wstring> mark_words_;  // the non-empty ones, as shown
  int64_t mark_lines_ = 0;
  std::vector<DrawnMark> drawn_marks_;
};

}  // namespace tesora
