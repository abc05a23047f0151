// Status: the outcome of a file or platform operation.
//
// Every operation that can fail returns a Status. A failed Status carries one
// of the failure reasons below (whose numeric value is the error number shown
// to the user), the path of the file it concerns and, for refusals of the
// operating system, the errno that caused it.
//
// A Status must not be dropped ([[nodiscard]]): a caller that has a reason
// to ignore one says so with (void) and a comment.
//
//   Status s = files.Open(1, path, OpenMode::kRead);
//   if (!s.ok()) {
//     std::cerr << s.ToString() << "\n";   // "/data/2026/47.dat: not found (63)"
//     if (s.reason() == Reason::kNotFound) ...
//   }
#pragma once

#include <string>
#include <string_view>

namespace tesora {

// Failure reasons. The value of each enumerator is its error number.
enum class Reason : int {
  kOk = 0,               // no failure
  kOutOfMemory = 7,      // no memory for a file's, a line's or the result's buffers
  kLineTooLong = 15,     // a line holds more than 32767 bytes
  kWrongMode = 51,       // reading on a file open for writing, or writing on one open for reading
  kChannelInUse = 52,    // opening on a channel that is already open
  kPastEnd = 54,         // reading a line when no byte is left
  kBadName = 55,         // empty name, "?" or "*" in it, too long, or a form the system rejects
  kChannelNotOpen = 57,  // end test, read or write on a channel that is not open
  kNotFound = 63,        // the file, or a folder on its path, does not exist
  kAccessRefused = 75,   // the system refuses access (permissions, read-only, locked)
  kSystem = 99,          // any other refusal of the operating system (I/O error, disk full, ...)
  kInvalidArgument = 5,  // a value outside what the operation accepts (a check state of 3)
  kOverflow = 6,         // a number too large to be represented
};

// The error number of a reason, as shown to the user.
constexpr int ErrorNumber(Reason r) {
  return static_cast<int>(r);
}

// A short English description of a reason ("not found").
std::string_view ReasonText(Reason r);

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Ok() { return Status(); }
  static Status Error(Reason reason, std::string_view path = {}, int os_errno = 0) {
    return Status(reason, path, os_errno);
  }

  bool ok() const { return reason_ == Reason::kOk; }
  Reason reason() const { return reason_; }
  int error_number() const { return ErrorNumber(reason_); }
  // The path the failure concerns; may be empty.
  const std::string& path() const { return path_; }
  // errno of the failing system call, 0 when the failure did not come from one.
  int os_errno() const { return os_errno_; }

  // "PATH: REASON (NUMBER)", with the system's message for an errno appended:
  // "/d/01.dat: operating system refused (99): Input/output error". "OK" for success.
  std::string ToString() const;

 private:
  Status(Reason reason, std::string_view path, int os_errno)
      : reason_(reason), path_(path), os_errno_(os_errno) {}

  Reason reason_ = Reason::kOk;
  std::string path_;
  int os_errno_ = 0;
};

}  // namespace tesora
