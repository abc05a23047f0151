#include "frontend/qt/qt_front_end.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <future>
#include <thread>

#include "frontend/qt/qt_text.h"

namespace tesora {
namespace {

QString ProgressText(const ScanProgress& progress) {
  return FromSjis(ScanProgressText(progress));
}

}  // namespace

QtFrontEnd::QtFrontEnd(MainForm* form, QtWindow* window)
    : form_(form), window_(window), hold_(window) {
  window_->SetControlEventSink(
      [this](ControlId control, std::string_view event) { OnControlEvent(control, event); });
  window_->SetCloseGate([this] { return OnCloseRequest(); });
  window_->SetActivationSink([this] { ReplayHeldInput(); });
  form_->SetScanRunner([this](const ScanRequest& request, TextFiles* files, ScanSink* sink) {
    RunScanPainted(request, files, sink);
  });
  // The session ending quits the application without closing the window; the
  // words and ticks are saved then too, while the controls still exist.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context_, [this] { form_->Close(); });
}

QtFrontEnd::~QtFrontEnd() {
  window_->SetControlEventSink(nullptr);
  window_->SetCloseGate(nullptr);
  window_->SetActivationSink(nullptr);
  form_->SetScanRunner(nullptr);
}

Status QtFrontEnd::Start() {
  // The window is on the screen and paints itself before the controls are
  // bound. Waiting until the window manager has mapped it also lets the
  // toolkit learn the frame, which placing the window's outer corner needs.
  QElapsedTimer clock;
  clock.start();
  const QWindow* handle = window_->windowHandle();
  while (handle != nullptr && !handle->isExposed() && clock.elapsed() < kShowWaitMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The frame is known now: the outer size becomes the defined one.
  window_->FitOuterSize();
  Status s = form_->Startup();
  if (!s.ok()) {
    form_->ShowFatal(s);
    return s;
  }
  ScheduleRun();
  return s;
}

void QtFrontEnd::OnControlEvent(ControlId control, std::string_view event) {
  const WindowDef& def = window_->definition();
  if (control < 0 || static_cast<size_t>(control) >= def.controls.size()) return;
  // Once a close has been asked for, only the input held before it queues
  // events. An event that finds 64 waiting is dropped.
  if (hold_.close_asked() && !replaying_before_close_) return;
  if (form_->Post(def.controls[static_cast<size_t>(control)].name, event)) ScheduleRun();
}

bool QtFrontEnd::OnCloseRequest() {
  if (form_->ended()) return true;
  // The close comes after the input held so far. During a handler (a search,
  // its box) it waits, and RunNow carries it out when the handler has ended;
  // otherwise the held input (if any still waits for the window to be active
  // again) is delivered now, then MAINFORM_END runs while the controls can
  // be read.
  hold_.AskClose();
  if (running_) return false;
  return CloseAfterHeldInput();
}

bool QtFrontEnd::CloseAfterHeldInput() {
  // Like a handler, this runs to its end before anything else starts (a
  // click's run finds running_ set). The events the replayed input queues
  // are handled before the next input, as without a close: a "CLR" clicked
  // before typing clears first, a 検索実行 clicked searches.
  running_ = true;
  replaying_before_close_ = true;
  const Status s = form_->RunWhileDelivering([this] {
    if (!hold_.has_next()) return false;
    hold_.Replay([this] { return form_->pending() > 0; });
    return true;
  });
  replaying_before_close_ = false;
  running_ = false;
  if (!s.ok()) {
    Fatal(s);
    return false;
  }
  hold_.Drop();  // what came after the close
  form_->Close();
  return true;
}

void QtFrontEnd::Fatal(const Status& s) {
  form_->ShowFatal(s);
  if (on_fatal_) on_fatal_(s);
}

void QtFrontEnd::ScheduleRun() {
  if (run_scheduled_) return;
  run_scheduled_ = true;
  QTimer::singleShot(0, &context_, [this] {
    run_scheduled_ = false;
    RunNow();
  });
}

void QtFrontEnd::RunNow() {
  // A timer may fire while a handler runs (during a search, say): RunPending
  // then returns at once, and this inner call must not act as the outer one.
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
  if (hold_.close_asked() && !form_->ended() && !CloseAfterHeldInput()) return;
  if (form_->ended()) {
    hold_.Drop();
    if (window_->isVisible()) window_->close();
    return;
  }
  ReplayHeldInput();
}

void QtFrontEnd::ReplayHeldInput() {
  // What the user did during a search reaches the window once the command has
  // ended and the window is active again (its message box answered). A held
  // click that queues an event has it handled before the input after it, as
  // if the user had waited: a "CLR" clicked before typing clears first.
  if (!hold_.has_next() || form_->ended() || running_ || !window_->isActiveWindow() ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  hold_.Replay([this] { return form_->pending() > 0; });
  // RunNow replays the rest once the queued events have been handled.
  if (form_->pending() > 0) ScheduleRun();
}

void QtFrontEnd::RunScanPainted(const ScanRequest& request, TextFiles* files, ScanSink* sink) {
  // Only the scan's threads touch the files and the sink until it has ended:
  // no handler runs meanwhile, and a close waits for the search command to
  // end.
  ScanProgress progress;
  std::future<void> scan =
      std::async(std::launch::async, [&] { RunScan(request, files, sink, &progress); });
  scanning_ = true;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // Painting, timers and the window manager's requests go on; clicks and keys
  // wait until the search command has ended (RunNow replays them). They are
  // held here rather than left in the toolkit's queue, where the message box
  // that ends the command would take them and, being modal, throw them away.
  hold_.Start();
  QElapsedTimer clock;
  clock.start();
  while (scan.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents();
    if (clock.elapsed() >= kProgressDelayMs) window_->ShowProgress(ProgressText(progress));
    scan.wait_for(std::chrono::milliseconds(15));
  }
  hold_.Stop();
  scan.get();
  window_->HideProgress();
  QApplication::restoreOverrideCursor();
  scanning_ = false;
}

}  // namespace tesora
