// What both ways of scanning share (scan.cc, fast_scan.cc): the reference
// loop over the lines of one open file, and how a scan's end reaches its sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "search/match.h"
#include "search/scan.h"

namespace tesora {

// Reads lines while the end test says there are some and *hits is below
// `limit`: the end test before every line, then the limit, then the line. A
// matching line adds 1 to *hits and goes to on_hit(std::string_view).
// `at_end(bool*)` and `read_line(std::string*)` are the line reader's
// operations; the first failure of either ends the loop and is returned.
template <typename AtEnd, typename ReadLine, typename OnHit>
Status ReferenceLines(AtEnd&& at_end, ReadLine&& read_line, const Words& words, int64_t limit,
                      int64_t* hits, OnHit&& on_hit) {
  std::string line;
  for (;;) {
    bool end = false;
    if (Status s = at_end(&end); !s.ok() || end) return s;
    if (*hits >= limit) return Status::Ok();
    if (Status s = read_line(&line); !s.ok()) return s;
    // A line of zero bytes is never collected, not even when every word is
    // empty: it holds no directory entry, and listing blank lines as hits
    // would only pad the result.
    if (!line.empty() && LineMatches(line, words)) {
      ++*hits;
      on_hit(std::string_view(line));
    }
  }
}

// Runs a scan, `scan(ScanEnd*)`, which fills in the hits and the counts and
// returns the first failure, and reports how it ended: OnEnd, with the limit
// judged here, or OnFailure. Running out of memory, in the scan or in the
// sink, fails it with kOutOfMemory for the data folder.
template <typename Scan>
void ReportScan(const ScanRequest& request, ScanSink* sink, Scan&& scan) {
  Status failure;
  try {
    ScanEnd end;
    failure = scan(&end);
    if (failure.ok()) {
      end.limit_reached = end.hits >= request.limit;
      sink->OnEnd(end);
      return;
    }
  } catch (const std::bad_alloc&) {
    failure = Status::Error(Reason::kOutOfMemory, request.data_folder);
  }
  sink->OnFailure(failure);
}

inline void ShowHits(ScanProgress* progress, int64_t hits) {
  if (progress != nullptr) progress->hits.store(hits, std::memory_order_relaxed);
}

}  // namespace tesora
