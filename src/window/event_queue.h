// EventQueue: the window's events waiting for the run loop, first in, first
// out, at most kCapacity of them.
//
//   EventQueue q;
//   q.Post({"BUTTON_EXEC", "ON"});   // false when 64 are already waiting: dropped
//   std::optional<Event> e = q.Take();
//   e->HandlerName()                 // "BUTTON_EXEC_ON"
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tesora {

struct Event {
  std::string control;  // the control's name, any case ("MAINFORM", "Button_Exec")
  std::string name;     // the event ("START", "ON", "CHANGE", ...)

  // The name of the handler it reaches: the control's name in capitals, an
  // underscore and the event in capitals.
  std::string HandlerName() const;
};

class EventQueue {
 public:
  static constexpr size_t kCapacity = 64;

  // Queues the event; false, and the event is dropped, when kCapacity wait.
  bool Post(Event event);
  // The oldest waiting event; nullopt when none waits.
  std::optional<Event> Take();
  void Clear() { events_.clear(); }
  size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }

 private:
  std::deque<Event> events_;
};

}  // namespace tesora
