/*
 * Turns a failure reason into fixed English text and joins it with the other parts of a Status
 * into one line for the user. ToString takes the wording from ReasonText and leaves out the path
 * when it is empty and the system's message when errno is 0.
 */
#include "platform/status.h"

#include <cstring>

namespace tesora {

std::string_view ReasonText(Reason r) {
  switch (r) {
    case Reason::kOk:
      return "no failure";
    case Reason::kInvalidArgument:
      return "invalid value";
    case Reason::kOverflow:
      return "number too large";
    case Reason::kOutOfMemory:
      return "out of memory";
    case Reason::kLineTooLong:
      return "line too long";
    case Reason::kWrongMode:
      return "wrong mode";
    case Reason::kChannelInUse:
      return "channel in use";
    case Reason::kPastEnd:
      return "past end";
    case Reason::kBadName:
      return "bad name";
    case Reason::kChannelNotOpen:
      return "channel not open";
    case Reason::kNotFound:
      return "not found";
    case Reason::kAccessRefused:
      return "access refused";
    case Reason::kSystem:
      return "operating system refused";
  }
  // Reached by a value outside the enumerators, such as one cast from an int. With no default
  // label, compilers can warn about an enumerator left out.
  return "unknown failure";
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string s;
  if (!path_.empty()) {
    s += path_;
    s += ": ";
  }
  s += ReasonText(reason_);
  s += " (";
  s += std::to_string(error_number());
  s += ")";
  if (os_errno_ != 0) {
    s += ": ";
    s += std::strerror(os_errno_);
  }
  return s;
}

}  // namespace tesora
