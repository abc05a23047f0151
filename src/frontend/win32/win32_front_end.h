// Win32FrontEnd: runs a MainForm in a Win32 message loop over a Win32Window.
//
//   Win32Window window;
//   if (!window.Create(instance)) return 1;
//   MainForm form(Env::Default(), &window);
//   Win32FrontEnd front(&form, &window);
//   window.Show();
//   if (!front.Start().ok()) return 1;   // the binding step failed; the box was shown
//   return front.Run();                  // START runs first, then the user's events
//
// A click posts the control's event and runs the waiting events from the
// message loop (a posted message), never inside another handler: while a
// handler runs (a message box is open, a search is running) the event only
// queues and the running RunPending takes it afterwards.
//
// A search runs the scan on a thread of its own while this thread keeps the
// window painted: it dispatches every message but the user's input to the
// window's client area (keys, clicks, the wheel), which is held until the
// search command has ended and then replayed in the order it came, shows the
// wait cursor and, once the search has taken longer than kProgressDelayMs,
// the prefecture being read and the lines found so far. The frame stays the
// user's: the window can be moved, resized and minimized meanwhile. A close
// asked for meanwhile waits until the search command has ended; then the
// input held before the close reaches the window (and the events it queues
// are handled), and only then is the window destroyed: what the user did
// before closing is saved. Input held after the close request is dropped.
// MAINFORM_END runs at WM_DESTROY, while the controls can be read.
#pragma once

#include <windows.h>

#include <array>
#include <string_view>

#include "frontend/win32/win32_window.h"
#include "platform/status.h"
#include "platform/text_file.h"
#include "search/scan.h"
#include "window/held_input.h"
#include "window/main_form.h"

namespace tesora {

class Win32FrontEnd {
 public:
  // Neither pointer is owned; both must outlive the front end.
  Win32FrontEnd(MainForm* form, Win32Window* window);
  ~Win32FrontEnd();
  Win32FrontEnd(const Win32FrontEnd&) = delete;
  Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

  // With the window shown: runs the form's start-up step and queues the run
  // of the START event, the first event the loop takes. A failure of the
  // start-up step is fatal: its box is shown and the Status returned (the
  // program then ends without closing the form).
  Status Start();

  // The message loop (GetMessageW, the window's keyboard rules,
  // TranslateMessage, DispatchMessageW) until the window is gone. Returns the
  // program's exit code: 0, or 1 after a fatal error.
  int Run();

  // True while the scan of a search runs.
  bool scanning() const { return scanning_; }

 private:
  struct Held {
    MSG msg;
    std::array<BYTE, 256> keys;  // the keyboard's state when the key came
  };

  void OnControlEvent(ControlId control, std::string_view event);
  bool OnCloseRequest();
  void OnDestroy();
  void ScheduleRun();
  void RunNow();
  void ReplayHeldInput();
  // Delivers held input in order until one queues an event of the form, or
  // none is left before the close.
  void DeliverHeldInput();
  // Delivers the input held before the close, handling the events it
  // queues, then destroys the window (which saves). False after a fatal
  // error on the way, which has ended the program.
  bool CloseAfterHeldInput();
  void Fatal(const Status& s);
  bool IsHeldInput(const MSG& msg) const;
  void RunScanPainted(const ScanRequest& request, TextFiles* files, ScanSink* sink);

  MainForm* form_;
  Win32Window* window_;
  HeldInput<Held> held_;  // the user's input during a search, and a close asked for
  bool run_scheduled_ = false;
  bool running_ = false;  // RunPending is running: a handler may be
  bool scanning_ = false;
  bool replaying_before_close_ = false;
  bool fatal_ = false;
};

}  // namespace tesora
