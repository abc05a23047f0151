// QtWindow: the window MAINFORM as Qt widgets, built from the window's
// definition, with the control operations (WindowOps) mapped onto them.
//
//   QtWindow window;                               // hidden, from MainFormDefinition()
//   window.SetControlEventSink([&](ControlId id, std::string_view event) {
//     form.Post(window.definition().controls[id].name, event); ...
//   });
//   window.SetCloseGate([&] { form.Close(); return form.ended(); });
//   window.show();
//
// The window itself is thin: it reports clicks and close requests and runs
// no handler. The keyboard rules of the window live here: Tab and Shift+Tab
// over the tab stops in creation order with wrap-around, one move per key
// press, Ctrl+Tab typing a tab into an edit box, the focus on the window
// itself whenever it becomes active. Enter and Space on buttons and check
// boxes are the controls' own (qt_controls.h).
//
// Everything the window is comes from the definition (window_def.h says what
// Qt cannot honour). Its size there is the outer size, frame and title bar
// included; the client area is what the window manager's frame leaves of it,
// known once the window is on screen (FitOuterSize).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/controls.h"
#include "window/window_def.h"

class QAction;
class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QShowEvent;

namespace tesora {

class ResultArea;
class WordBox;

class QtWindow : public QWidget, public WindowOps {
 public:
  explicit QtWindow(const WindowDef& def = MainFormDefinition());
  ~QtWindow() override;

  // --- WindowOps --------------------------------------------------------------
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

  // --- what the window reports ---------------------------------------------------
  // A click of a push button or a check box, by mouse, Enter or Space: event "ON".
  using ControlEventSink = std::function<void(ControlId control, std::string_view event)>;
  void SetControlEventSink(ControlEventSink sink) { sink_ = std::move(sink); }
  // Asked at every close request (close box, Alt+F4, the window manager's
  // close): true lets the window close now; false keeps it open.
  using CloseGate = std::function<bool()>;
  void SetCloseGate(CloseGate gate) { close_gate_ = std::move(gate); }
  // Called soon after the window has become active, the focus on the window.
  void SetActivationSink(std::function<void()> sink) { activation_sink_ = std::move(sink); }

  // Gives the client area the definition's outer size less the frame the
  // window manager has drawn around it (none before the window is shown).
  // Called when the window is first shown, and by the front end once the
  // window manager has mapped it; the user may resize it afterwards.
  void FitOuterSize();

  // --- the window's own command ------------------------------------------------
  // "コピー(&Y)": puts an image of the client area as the window draws it
  // (plain white: the window draws nothing of its own) on the clipboard. On
  // Linux, where a window has no menu of its own in its frame, the command is
  // offered by a context menu on the window's empty area and by Alt+Y; a
  // front end with a real system menu hangs this same command there.
  void CopyClientArea();

  // --- message boxes ----------------------------------------------------------------
  // Called with each box once it is on screen, before the user can answer it;
  // tests answer the box from here.
  void SetMessageHook(std::function<void(QMessageBox*)> hook) { message_hook_ = std::move(hook); }

  // --- during a search ----------------------------------------------------------------
  // A line over the result area that says how far the search has got. It takes
  // no input.
  void ShowProgress(const QString& text);
  void HideProgress();
  const QLabel* progress_label() const { return progress_; }

  // --- inspection -------------------------------------------------------------------
  const WindowDef& definition() const { return def_; }
  // The widget of a control; nullptr for an unknown id.
  QWidget* control(ControlId id) const;
  QWidget* control(std::string_view name) const { return control(FindInDefinition(def_, name)); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Control {
    QWidget* widget = nullptr;
    WordBox* word = nullptr;            // kEdit
    ResultArea* area = nullptr;         // kMultiLineEdit
    QAbstractButton* button = nullptr;  // kPushButton, kCheckBox
    QCheckBox* check = nullptr;         // kCheckBox
    QLabel* label = nullptr;            // kLabel
    std::string text;                   // the caption's bytes (buttons, check boxes, labels)
  };

  void Build();
  void SetTitle(std::string_view sjis);
  Control* Find(ControlId id);
  ControlId IdOf(const QWidget* widget) const;
  // The Tab rules; true when the key was taken.
  bool HandleTabKey(QKeyEvent* event);
  ControlId NextTabStop(ControlId from, bool backwards) const;

  const WindowDef def_;
  std::vector<Control> controls_;
  std::string title_;
  bool shown_once_ = false;
  QAction* copy_action_ = nullptr;
  QLabel* progress_ = nullptr;
  ControlEventSink sink_;
  CloseGate close_gate_;
  std::function<void()> activation_sink_;
  std::function<void(QMessageBox*)> message_hook_;
};

}  // namespace tesora
