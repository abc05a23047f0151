#include "frontend/win32/win32_front_end.h"

#include <chrono>
#include <future>
#include <optional>

namespace tesora {
namespace {

bool IsKeyboardMessage(UINT message) {
  return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

}  // namespace

Win32FrontEnd::Win32FrontEnd(MainForm* form, Win32Window* window) : form_(form), window_(window) {
  window_->SetControlEventSink(
      [this](ControlId control, std::string_view event) { OnControlEvent(control, event); });
  window_->SetCloseGate([this] { return OnCloseRequest(); });
  window_->SetDestroySink([this] { OnDestroy(); });
  window_->SetActivationSink([this] {
    // Input held during a search reaches the window once it is active again.
    if (held_.has_next()) ScheduleRun();
  });
  window_->SetRunSink([this] {
    run_scheduled_ = false;
    RunNow();
  });
  form_->SetScanRunner([this](const ScanRequest& request, TextFiles* files, ScanSink* sink) {
    RunScanPainted(request, files, sink);
  });
}

Win32FrontEnd::~Win32FrontEnd() {
  window_->SetControlEventSink(nullptr);
  window_->SetCloseGate(nullptr);
  window_->SetDestroySink(nullptr);
  window_->SetActivationSink(nullptr);
  window_->SetRunSink(nullptr);
  form_->SetScanRunner(nullptr);
}

Status Win32FrontEnd::Start() {
  Status s = form_->Startup();
  if (!s.ok()) {
    fatal_ = true;
    form_->ShowFatal(s);
    return s;
  }
  ScheduleRun();
  return s;
}

int Win32FrontEnd::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (window_->PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return fatal_ ? 1 : 0;
}

void Win32FrontEnd::OnControlEvent(ControlId control, std::string_view event) {
  const WindowDef& def = window_->definition();
  if (control < 0 || static_cast<size_t>(control) >= def.controls.size()) return;
  // Once a close has been asked for, only the input held before it queues
  // events. An event that finds 64 waiting is dropped.
  if (fatal_ || (held_.close_asked() && !replaying_before_close_)) return;
  if (form_->Post(def.controls[static_cast<size_t>(control)].name, event)) ScheduleRun();
}

bool Win32FrontEnd::OnCloseRequest() {
  // The close comes after the input held so far. While a handler runs (a
  // search, a message box) it waits for the handler to end, and RunNow
  // carries it out; otherwise the held input (if any still waits for the
  // window to be active again) is delivered now, and the window goes.
  held_.AskClose();
  if (running_) return false;
  return CloseAfterHeldInput();
}

bool Win32FrontEnd::CloseAfterHeldInput() {
  // Like a handler, this runs to its end before anything else starts (a
  // click's run finds running_ set). The events the replayed input queues
  // are handled before the next input, as without a close: a "CLR" clicked
  // before typing clears first, a 検索実行 clicked searches.
  running_ = true;
  replaying_before_close_ = true;
  const Status s = form_->RunWhileDelivering([this] {
    if (!held_.has_next()) return false;
    DeliverHeldInput();
    return true;
  });
  replaying_before_close_ = false;
  running_ = false;
  if (!s.ok()) {
    Fatal(s);
    return false;
  }
  held_.Drop();  // what came after the close
  return true;
}

void Win32FrontEnd::Fatal(const Status& s) {
  fatal_ = true;
  held_.Drop();
  form_->ShowFatal(s);
  if (IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
}

void Win32FrontEnd::OnDestroy() {
  // The window is being destroyed and its controls still exist: MAINFORM_END
  // reads them and saves. (The window is destroyed only while no handler
  // runs: OnCloseRequest puts a close off until then.) After a fatal error
  // the form has ended and saves nothing.
  held_.Drop();
  form_->Close();
  PostQuitMessage(fatal_ ? 1 : 0);
}

void Win32FrontEnd::ScheduleRun() {
  if (run_scheduled_) return;
  run_scheduled_ = true;
  window_->PostRun();
}

void Win32FrontEnd::RunNow() {
  if (fatal_) return;
  // The run message may come while a handler runs (a message box's loop
  // dispatches it): RunPending then returns at once, and this inner call
  // must not act as the outer one.
  const bool outer = !running_;
  running_ = true;
  const Status s = form_->RunPending();
  running_ = !outer;
  if (!s.ok()) {
    Fatal(s);
    return;
  }
  if (!outer) return;
  // A close asked for during a handler takes effect now that it has ended,
  // after the input held before it.
  if (held_.close_asked() && !form_->ended() && !CloseAfterHeldInput()) return;
  if (held_.close_asked() || form_->ended()) {
    held_.Drop();
    if (IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    return;
  }
  ReplayHeldInput();
}

void Win32FrontEnd::ReplayHeldInput() {
  // What the user did during a search reaches the window once the command
  // has ended and the window is active again (its message box answered). A
  // held click that queues an event has it handled before the input after
  // it, as if the user had waited: a "CLR" clicked before typing clears
  // first.
  const HWND window = window_->hwnd();
  if (!held_.has_next() || running_ || form_->ended() || window == nullptr ||
      GetActiveWindow() != window || !IsWindowEnabled(window)) {
    return;
  }
  DeliverHeldInput();
  // RunNow replays the rest once the queued events have been handled.
  if (form_->pending() > 0) ScheduleRun();
}

void Win32FrontEnd::DeliverHeldInput() {
  const HWND window = window_->hwnd();
  std::array<BYTE, 256> now{};
  const bool have_keys = GetKeyboardState(now.data()) != 0;
  while (std::optional<Held> h = held_.Next()) {
    MSG& msg = h->msg;
    if (IsKeyboardMessage(msg.message)) {
      // Keys go to the control that has the focus now, as typing after a
      // click lands in the clicked box; translated with the keyboard's state
      // of their own time (Shift held then, say).
      const HWND focus = GetFocus();
      msg.hwnd = window_->IsOurs(focus) ? focus : window;
      SetKeyboardState(h->keys.data());
    } else if (!IsWindow(msg.hwnd)) {
      continue;
    }
    if (!window_->PreTranslate(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (form_->pending() > 0) break;
  }
  if (have_keys) SetKeyboardState(now.data());
}

bool Win32FrontEnd::IsHeldInput(const MSG& msg) const {
  if (!window_->IsOurs(msg.hwnd)) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
      return true;
    case WM_MOUSEMOVE:
      // Hovering changes nothing; a move with a button held drags.
      return (msg.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) != 0;
    default:
      // Clicks and the wheel in the client area. The frame's messages
      // (WM_NC*) and the system keys (Alt+F4, Alt+Space) pass.
      return msg.message > WM_MOUSEMOVE && msg.message <= WM_MOUSELAST;
  }
}

void Win32FrontEnd::RunScanPainted(const ScanRequest& request, TextFiles* files, ScanSink* sink) {
  // Only the scan's threads touch the files and the sink until it has ended:
  // no handler runs meanwhile, and a close waits for the search command to
  // end.
  ScanProgress progress;
  std::future<void> scan =
      std::async(std::launch::async, [&] { RunScan(request, files, sink, &progress); });
  scanning_ = true;
  window_->SetBusy(true);
  const ULONGLONG started = GetTickCount64();
  bool quit = false;
  int quit_code = 0;
  while (scan.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = static_cast<int>(msg.wParam);
        continue;
      }
      if (IsHeldInput(msg)) {
        // Held here rather than left in the queue, where the message box
        // that ends the command would take it and, being modal, drop it.
        Held h{msg, {}};
        GetKeyboardState(h.keys.data());
        held_.Hold(h);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (GetTickCount64() - started >= static_cast<ULONGLONG>(kProgressDelayMs)) {
      window_->ShowProgress(ScanProgressText(progress));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, 15, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  scan.get();
  window_->HideProgress();
  window_->SetBusy(false);
  scanning_ = false;
  if (quit) PostQuitMessage(quit_code);
}

}  // namespace tesora
