// The reference scan's loop over the lines of one open file, shared by the
// simple scan (on a channel of TextFiles) and by the fast scan, which hands a
// file back to it when reading in blocks failed (fast_scan.cc).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/status.h"
#include "search/match.h"
#include "search/scan.h"

namespace tesora {

// Appends the empty line and the summary line to result->text and sets the
// outcome from result->hits (limit reached at kMaxHits, else completed).
void AppendSummary(ScanResult* result);

// Reads lines while the end test says there are some and fewer than `cap`
// hits are collected: the end test before every line, then the limit, then
// the line. A matching line of one byte or more adds 1 to *hits and, when
// `text` is given, the line and CR LF to it. `at_end(bool*)` and
// `read_line(std::string*)` are the line reader's operations; the first
// failure of either ends the loop and is returned.
template <typename AtEnd, typename ReadLine>
Status ReferenceLines(AtEnd&& at_end, ReadLine&& read_line, const Words& words, int64_t cap,
                      int64_t* hits, std::string* text, ScanProgress* progress) {
  std::string line;
  for (;;) {
    bool end = false;
    if (Status s = at_end(&end); !s.ok() || end) return s;
    if (*hits >= cap) return Status::Ok();
    if (Status s = read_line(&line); !s.ok()) return s;
    // A line of zero bytes is never collected, not even when every word is
    // empty: it holds no directory entry, and listing blank lines as hits
    // would only pad the result.
    if (!line.empty() && LineMatches(line, words)) {
      if (text != nullptr) {
        text->append(line);
        text->append("\r\n");
      }
      ++*hits;
      if (progress != nullptr) {
        progress->hits.store(static_cast<int>(std::min<int64_t>(*hits, kMaxHits)),
                             std::memory_order_relaxed);
      }
    }
  }
}

}  // namespace tesora
