/*
 * Turns away new events rather than waiting ones when the queue is full, and builds handler names
 * in capitals for lookup.
 */
#include "window/event_queue.h"

#include <utility>

namespace tesora {
namespace {

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    // Only ASCII letters change, whatever the locale; every other byte passes through as it is.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string Event::HandlerName() const {
  return Upper(control) + "_" + Upper(name);
}

bool EventQueue::Post(Event event) {
  if (events_.size() >= kCapacity) return false;
  events_.push_back(std::move(event));
  return true;
}

std::optional<Event> EventQueue::Take() {
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

}  // namespace tesora
