/*
 * Draws a progress line that overwrites itself in place. Update notes that something was drawn,
 * and Clear blanks the line only then, so the destructor writes nothing after an explicit Clear.
 */
#include "terminal.h"

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "report.h"

namespace tesora::data {

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return ::isatty(2) != 0;
#endif
}

Progress::Progress(std::ostream& err, uint64_t total, bool enabled, std::chrono::milliseconds delay)
    : err_(err), total_(total), enabled_(enabled) {
  start_ = std::chrono::steady_clock::now();
  next_ = start_ + delay;
}

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(250);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // A total of 0 counts as finished, and work past the total stays at 1.0.
  const double fraction =
      total_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
  err_ << '\r' << ProgressLine(fraction, static_cast<double>(done) / 1e6 / seconds);
  err_.flush();
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  // The eight extra blanks cover a drawn line that was longer than this one with its rate of 0.0.
  err_ << '\r' << std::string(ProgressLine(1.0, 0.0).size() + 8, ' ') << '\r';
  err_.flush();
  drawn_ = false;
}

}  // namespace tesora::data
