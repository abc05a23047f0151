// ScanSink: where a scan reports what it finds. The scan reads and matches;
// what becomes of the matching lines is the sink's business: the result
// area's text (ResultText, result_text.h), the lines per prefecture
// (HitCounts, hit_counts.h), the command line's UTF-8 output.
//
//   class Printer : public ScanSink {
//    public:
//     void OnLine(std::string_view line, int code) override { ... }
//     void OnEnd(const ScanEnd& end) override { ... }
//     void OnFailure(const Status& failure) override { ... }
//   };
//   Printer printer;
//   RunScan(request, &files, &printer);
//
// The reports of one scan, in this order: OnLine for each matching line, in
// reading order (the files in code order, each front to back); then exactly
// one of OnEnd and OnFailure. After OnFailure the lines reported before are
// void: a failed scan has no result, and a sink shows nothing of them.
//
// Threads: the calls come one at a time, each done before the next begins,
// and all before RunScan returns, so that a sink needs no lock of its own;
// with the fast way they need not come on the caller's thread, nor all on
// the same one. A sink that throws
// std::bad_alloc (from OnLine or OnEnd) fails the scan with kOutOfMemory,
// reported to it through OnFailure.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/status.h"
#include "search/request.h"

namespace tesora {

// How a scan that did not fail ended.
struct ScanEnd {
  int64_t hits = 0;            // the matching lines found, at most the request's limit
  bool limit_reached = false;  // hits reached the limit, which ended the scan there
  // The hits of each prefecture, index code - 1; 0 for a file not read.
  std::array<int64_t, kPrefectureCount> counts{};
};

class ScanSink {
 public:
  ScanSink() = default;
  ScanSink(const ScanSink&) = delete;
  ScanSink& operator=(const ScanSink&) = delete;
  virtual ~ScanSink() = default;

  // False for a sink that needs no line's bytes, only how many lines matched
  // (ScanEnd): it gets no OnLine, and the fast way keeps no copy of the
  // lines. Asked once, before the scan reads anything.
  virtual bool TakesLines() const { return true; }

  // A matching line: its bytes without the line end, and the code (1..47)
  // of the prefecture whose file holds it.
  virtual void OnLine(std::string_view /*line*/, int /*code*/) {}

  // The scan read what it had to.
  virtual void OnEnd(const ScanEnd& end) = 0;

  // The scan failed: a data file could not be opened or read, or memory ran
  // out. `failure` names the file (the data folder for memory) and the reason.
  virtual void OnFailure(const Status& failure) = 0;

 protected:
  // A sink that holds a scan's result (ResultText, HitCounts) may be moved
  // whole, as a function that returns it does; never copied, nor moved as a
  // mere ScanSink.
  ScanSink(ScanSink&&) = default;
  ScanSink& operator=(ScanSink&&) = default;
};

}  // namespace tesora
