// HitCounts: how many lines of each prefecture matched, as a ScanSink that
// takes no lines. tesora-search --count prints it; with the request's limit
// set to kNoLimit every matching line counts.
//
//   ScanRequest request = ...;
//   request.limit = kNoLimit;
//   HitCounts counts;
//   RunScan(request, &files, &counts);
//   if (!counts.failed()) ... counts.counts()[12] lines of 13.dat, counts.total() in all
#pragma once

#include <array>
#include <cstdint>

#include "platform/status.h"
#include "search/scan_sink.h"

namespace tesora {

class HitCounts : public ScanSink {
 public:
  bool TakesLines() const override { return false; }
  void OnEnd(const ScanEnd& end) override {
    counts_ = end.counts;
    total_ = end.hits;
  }
  void OnFailure(const Status& failure) override {
    counts_ = {};
    total_ = 0;
    failure_ = failure;
  }

  // Why the scan failed; ok when it did not. A failed scan counts nothing.
  const Status& failure() const { return failure_; }
  bool failed() const { return !failure_.ok(); }
  // Index code - 1; 0 for a prefecture not read.
  const std::array<int64_t, kPrefectureCount>& counts() const { return counts_; }
  int64_t total() const { return total_; }

 private:
  std::array<int64_t, kPrefectureCount> counts_{};
  int64_t total_ = 0;
  Status failure_;
};

}  // namespace tesora
