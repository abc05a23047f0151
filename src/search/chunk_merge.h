// The fast scan's merge (fast_scan.h): the results of one file's chunks,
// taken in file order, reported to the sink as the line reader would have
// given their lines; and the fallback to the line reader itself where the
// chunks cannot say.
//
//   ChunkMerge merge(scan, file, size, path, code, starts);
//   merge.Take(i, std::move(result), stop);   // under the file's lock
//   ...                                       // once every chunk is done:
//   Status s = merge.Finish();                // the line reader, if need be
//
// Invariants:
//   - Chunks are merged in file order, each once: merged() of them so far.
//     A chunk's result waits until every chunk before it is merged, and is
//     dropped once it is.
//   - Every line that starts before resume() is decided (reported or not),
//     and every block of the file before it was read without a failure; a
//     line the merged chunks left open starts at resume(), with its bytes so
//     far held here.
//   - Reported lines stay reported: where the chunks cannot say (a chunk
//     failed to read, or its mapping faulted or changed, or the open line is
//     still open after the last chunk), fallback() is set and Finish lets
//     the line reader read the file on from resume(), so that it meets a
//     failure where the simple scan would, and the result agrees with itself
//     even for a file that changed meanwhile.
//   - Where it stops early inside a chunk (the limit, a line too long), it
//     first makes sure that the line reader would have read that far without
//     a failure, by reading the blocks between what the chunk read and there.
//   - Once stopped() it merges nothing more: the caller stops the chunks.
//   - Not thread-safe: the caller holds one lock around every call but
//     Finish, which runs after the chunks are done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "search/chunk_scan.h"
#include "search/match_plan.h"
#include "search/request.h"
#include "search/scan.h"
#include "search/scan_sink.h"

namespace tesora {

// What the merges of one scan report into, over its files.
struct MergedScan {
  const ScanRequest* request = nullptr;
  const MatchPlan* plan = nullptr;
  ScanSink* sink = nullptr;
  bool lines = false;  // the sink takes the lines' bytes
  ScanProgress* progress = nullptr;
  uint64_t read_before = 0;  // the bytes of the files searched before this one, for progress
  int64_t hits = 0;          // reported (or counted) so far
  // The same, for the chunks' caps: any thread reads it.
  std::atomic<int64_t> merged_hits{0};
  Status failure;  // a line too long, found by a merge
};

class ChunkMerge {
 public:
  // The chunks of `file` (of `size` bytes as found at opening), chunk i being
  // [starts[i], starts[i + 1]); `scan`, `path` and `starts` must outlive it.
  ChunkMerge(MergedScan* scan, ReadableFile* file, uint64_t size, const std::string* path, int code,
             const std::vector<uint64_t>* starts);
  ChunkMerge(const ChunkMerge&) = delete;
  ChunkMerge& operator=(const ChunkMerge&) = delete;

  // Takes chunk i's result, unless a copy of it came first (false then),
  // and merges the finished chunks that follow the merged ones, unless
  // `stop` is set.
  bool Take(size_t i, ChunkResult result, const std::atomic<bool>& stop);

  // Chunks merged so far; any thread may read it.
  size_t merged() const { return merged_.load(); }
  bool stopped() const { return stopped_; }
  // The bytes before this were read by merged chunks.
  uint64_t merged_end() const { return (*starts_)[merged()]; }

  // After the chunks: the file's outcome, the line reader's where the chunks
  // could not say (fallback()).
  Status Finish();
  bool fallback() const { return fallback_; }

 private:
  void MergeReady(const std::atomic<bool>& stop);
  bool JoinLead(const ChunkResult& r);
  bool MergeLines(ChunkResult* r);
  void Report(const ChunkResult& r, int64_t n);
  bool BlocksReadable(uint64_t from, uint64_t touch);

  MergedScan* const scan_;
  ReadableFile* const file_;
  const uint64_t size_;
  const std::string* const path_;
  const int code_;
  const std::vector<uint64_t>* const starts_;
  const size_t chunks_;

  std::vector<ChunkResult> results_;
  std::vector<char> ready_;
  std::atomic<size_t> merged_{0};
  bool stopped_ = false;
  // The first line not decided yet, and a line the merged chunks left open
  // (it starts there), with its bytes so far.
  uint64_t resume_ = 0;
  bool open_ = false;
  std::string open_content_;
  bool fallback_ = false;
  std::vector<char> scratch_;  // for BlocksReadable
};

}  // namespace tesora
