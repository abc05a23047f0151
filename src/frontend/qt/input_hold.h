// InputHold: keeps the user's input to one window waiting while the program
// is busy, and hands it over afterwards in the order it came.
//
//   InputHold hold(&window);
//   hold.Start();     // clicks, keys, wheel turns to the window are held back
//   ... run something long, processing events (painting goes on) ...
//   hold.Stop();      // input is taken again; what was held still waits
//   ... the rest of the handler, message boxes included ...
//   hold.Replay();    // the held input reaches the controls, as if it came now
//
// Held mouse events go to the control they were aimed at (a press gives it the
// focus if it takes the focus by mouse); held keys go to the window's focus
// control when they are replayed, as typing after a click lands in the
// clicked box. Drag-and-drop onto the window is refused while held: it cannot
// wait. A close asked for meanwhile takes its place in the order (AskClose,
// HeldInput in window/held_input.h): Replay stops in front of it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "window/held_input.h"

class QEvent;

namespace tesora {

class InputHold : public QObject {
 public:
  explicit InputHold(QWidget* window) : window_(window) {}
  ~InputHold() override;

  void Start();
  void Stop();
  bool holding() const { return holding_; }
  size_t held() const { return held_.size(); }

  // The window is to close after the input held so far.
  void AskClose() { held_.AskClose(); }
  bool close_asked() const { return held_.close_asked(); }
  // Whether input held before the close (or any, without one) waits.
  bool has_next() const { return held_.has_next(); }

  // Delivers the held input in order, each event as it came, up to the
  // close if one was asked for. After each one `pause` (if given) is asked
  // whether to stop there; the rest stays held for the next Replay. Drops it
  // all when the window has closed meanwhile. Does nothing while holding.
  void Replay(const std::function<bool()>& pause = nullptr);
  // Forgets the held input.
  void Drop() { held_.Drop(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    QPointer<QWidget> receiver;
    std::unique_ptr<QEvent> event;
  };

  QPointer<QWidget> window_;
  bool holding_ = false;
  HeldInput<Held> held_;
  std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> focus_policies_;
};

}  // namespace tesora
