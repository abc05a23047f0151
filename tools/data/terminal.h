// Standard error as a terminal: whether it is one, and a progress line on it
// for work that takes more than a moment.
//
//   Progress progress(err, total_bytes, /*enabled=*/!quiet && StandardErrorIsTerminal());
//   ... progress.Update(done_bytes);   // cheap; draws at most four times a second
//   progress.Clear();                  // before the summary
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace tesora::data {

bool StandardErrorIsTerminal();

class Progress {
 public:
  // Nothing is drawn before `delay` has passed, so that short runs stay quiet.
  Progress(std::ostream& err, uint64_t total, bool enabled,
           std::chrono::milliseconds delay = std::chrono::milliseconds(2000));
  ~Progress() { Clear(); }

  void Update(uint64_t done);
  void Clear();

 private:
  std::ostream& err_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace tesora::data
