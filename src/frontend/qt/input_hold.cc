#include "frontend/qt/input_hold.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <utility>

namespace tesora {
namespace {

bool IsKeyboardInput(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

}  // namespace

InputHold::~InputHold() {
  Stop();
}

void InputHold::Start() {
  if (holding_ || window_ == nullptr) return;
  holding_ = true;
  qApp->installEventFilter(this);
  // A press gives the focus before any filter sees it; meanwhile no control
  // takes the focus by mouse (the press, held, gives it when replayed).
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    // ClickFocus is a bit that StrongFocus and WheelFocus contain too, so those controls are
    // caught; one with TabFocus alone keeps its policy.
    if (w->focusPolicy() & Qt::ClickFocus) {
      focus_policies_.push_back({w, w->focusPolicy()});
      w->setFocusPolicy(Qt::NoFocus);
    }
  }
}

void InputHold::Stop() {
  if (!holding_) return;
  holding_ = false;
  qApp->removeEventFilter(this);
  for (auto it = focus_policies_.rbegin(); it != focus_policies_.rend(); ++it) {
    // A control deleted during the hold has left a null QPointer here.
    if (it->first != nullptr) it->first->setFocusPolicy(it->second);
  }
  focus_policies_.clear();
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  if (!holding_ || window_ == nullptr || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != window_) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      // Hovering changes nothing; a move with a button held drags.
      if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) return false;
      [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      held_.Hold({widget, std::unique_ptr<QEvent>(event->clone())});
      return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      event->ignore();
      return true;
    default:
      return false;
  }
}

void InputHold::Replay(const std::function<bool()>& pause) {
  if (holding_) return;  // it would only be held again
  while (held_.has_next()) {
    if (window_ == nullptr || !window_->isVisible()) {
      held_.Drop();
      return;
    }
    Held h = std::move(*held_.Next());
    QWidget* to = h.receiver;
    if (IsKeyboardInput(h.event->type())) {
      // The window's focus control, which it keeps while it is not active:
      // a close asked for during a search replays before the window is
      // active again.
      QWidget* focus = window_->focusWidget();
      to = focus != nullptr ? focus : window_.data();
    }
    if (to == nullptr) continue;
    if (h.event->type() == QEvent::MouseButtonPress && (to->focusPolicy() & Qt::ClickFocus)) {
      to->setFocus(Qt::MouseFocusReason);
    }
    QCoreApplication::sendEvent(to, h.event.get());
    if (pause && pause()) return;
  }
}

}  // namespace tesora
