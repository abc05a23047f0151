// QtFrontEnd: runs a MainForm in Qt's event loop over a QtWindow.
//
//   QtWindow window;
//   MainForm form(Env::Default(), &window);
//   QtFrontEnd front(&form, &window);
//   front.SetFatalHandler([](const Status&) { QCoreApplication::exit(1); });
//   window.show();
//   if (!front.Start().ok()) return 1;   // the binding step failed; the box was shown
//   return app.exec();                   // START runs first, then the user's events
//
// A click posts the control's event and runs the waiting events from the
// event loop (a zero timer), never inside another handler: while a handler
// runs (a message box is open, a search is running) the event only queues and
// the running RunPending takes it afterwards.
//
// A search runs the scan on a thread of its own while this thread keeps the
// window painted: it handles every event but the user's input, which waits
// until the search command has ended (InputHold), shows a busy cursor and,
// once the search has taken longer than kProgressDelayMs, the prefecture being
// read and the lines found so far. A close asked for meanwhile is put off
// until the search command has ended; then the input held before the close
// reaches the window (and the events it queues are handled), and only then
// does the window close and MAINFORM_END save: what the user did before
// closing is saved. Input held after the close request is dropped.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

#include "frontend/qt/input_hold.h"
#include "frontend/qt/qt_window.h"
#include "platform/status.h"
#include "platform/text_file.h"
#include "search/scan.h"
#include "window/main_form.h"

namespace tesora {

class QtFrontEnd {
 public:
  static constexpr int kProgressDelayMs = tesora::kProgressDelayMs;
  // The longest wait in Start for the window manager to map the window.
  static constexpr int kShowWaitMs = 2000;

  // Neither pointer is owned; both must outlive the front end.
  QtFrontEnd(MainForm* form, QtWindow* window);
  ~QtFrontEnd();
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  // With the window shown: lets it paint, runs the form's start-up step and
  // queues the run of the START event, the first event the loop takes. A
  // failure of the start-up step is fatal: its box is shown and the Status
  // returned (the program then ends without closing the form).
  Status Start();

  // Called after a fatal error of a handler, once its box has been shown; the
  // program should end at once. The form has ended and will not save.
  void SetFatalHandler(std::function<void(const Status&)> handler) {
    on_fatal_ = std::move(handler);
  }

  // True while the scan of a search runs.
  bool scanning() const { return scanning_; }

 private:
  void OnControlEvent(ControlId control, std::string_view event);
  bool OnCloseRequest();
  void ScheduleRun();
  void RunNow();
  void ReplayHeldInput();
  // Delivers the input held before the close, then closes the form (which
  // saves). False after a fatal error on the way.
  bool CloseAfterHeldInput();
  void Fatal(const Status& s);
  void RunScanPainted(const ScanRequest& request, TextFiles* files, ScanSink* sink);

  MainForm* form_;
  QtWindow* window_;
  QObject context_;  // owns the timers, which die with the front end
  InputHold hold_;   // the user's input during a search
  bool run_scheduled_ = false;
  bool running_ = false;  // RunPending is running: a handler may be
  bool scanning_ = false;
  bool replaying_before_close_ = false;
  std::function<void(const Status&)> on_fatal_;
};

}  // namespace tesora
