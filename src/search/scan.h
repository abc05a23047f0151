// The search scan: six words and 48 prefecture flags in, the result text out.
//
//   ScanRequest req;
//   req.words[0] = Sjis("東京");                 // words[i] is box i+1; empty = no word
//   req.flags[12] = 1;                          // flags[i] is check box i+1; [47] nationwide
//   req.data_folder = "/home/u/tesora/2026";    // the folder holding 01.dat .. 47.dat
//   TextFiles files(Env::Default());
//   ScanResult r = RunScan(req, &files);
//   if (r.outcome == ScanOutcome::kFailed) {
//     ... r.failure.ToString() names the file and the reason; r.text is empty
//   } else {
//     ... r.text is what the result area shows, r.hits the number of lines in it
//   }
//
// The results are those of reading the files in code order, one at a time on
// channel 1, line by line by the line rules of text_file.h (RunSimpleScan does
// exactly that). A line is collected when every non-empty word occurs in it at
// a Shift-JIS character boundary (match.h). Collection stops at kMaxHits. The
// result text is the collected lines, each followed by CR LF, then CR LF, then
// the summary line and CR LF. RunScan gets the same results faster, by
// default on every core (fast_scan.h); RunCount counts without the limit:
//
//   ScanOptions options;
//   options.threads = 2;
//   CountResult c = RunCount(req, &files, options);   // c.counts[12], c.total
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/text_file.h"
#include "search/request.h"

namespace tesora {

inline constexpr int kScanChannel = 1;

enum class ScanOutcome {
  kCompleted,     // every selected file was read to its end
  kLimitReached,  // kMaxHits lines were collected
  kFailed,        // a file failed to open or read, or memory ran out
};

struct ScanResult {
  ScanOutcome outcome = ScanOutcome::kCompleted;
  std::string text;  // the result text; empty for a failed scan
  int hits = 0;      // lines collected; 0 for a failed scan
  Status failure;    // why the scan failed, with the file's path; ok otherwise
};

// The summary lines, in Shift-JIS, without line ends.
std::string CompletionLine(int hits);  // "***** 検索完了（ N件）"
std::string LimitLine();               // "***** 検索限度（1000件）に達しました"

// How far a running scan has got, for a window that shows it while the scan
// runs on another thread. The scan only stores into it; readers may look at
// any time.
struct ScanProgress {
  std::atomic<int> code{0};  // the prefecture being read, 0 before the first
  std::atomic<int> hits{0};  // lines collected so far
};

// How RunScan and RunCount do their work. Both ways give the same results for
// every input: the same text, hits, outcome and failure.
enum class ScanMethod {
  // Large blocks read through the Env, searched by vector instructions and on
  // several threads at once (fast_scan.h). Used when channel kScanChannel is
  // free and the data folder gives names the channel would open.
  kFast,
  // One file at a time on channel kScanChannel, one line at a time: the
  // reference the fast way is tested against (RunSimpleScan).
  kSimple,
};

struct ScanOptions {
  ScanMethod method = ScanMethod::kFast;
  // kFast: the number of threads; 0 means one per core the process may run
  // on (its affinity mask), AvailableCores().
  int threads = 0;
};

// Runs the scan. Leaves channel kScanChannel of `files` as it found it: the
// simple way opens every file there (it must be free, or the scan fails with
// kChannelInUse as the reference does); the fast way reads through
// files->env() directly. `progress` may be null; with the fast way its hit
// count may lag behind by the hits of a few blocks.
ScanResult RunScan(const ScanRequest& request, TextFiles* files, ScanProgress* progress = nullptr);
ScanResult RunScan(const ScanRequest& request, TextFiles* files, const ScanOptions& options,
                   ScanProgress* progress = nullptr);

// The reference scan: every file on channel kScanChannel, line by line.
ScanResult RunSimpleScan(const ScanRequest& request, TextFiles* files,
                         ScanProgress* progress = nullptr);

// The number of matching lines of each selected prefecture, without the
// limit of kMaxHits: the same files in the same order, the same match test
// and the same failures as the scan, except that no limit ends it.
struct CountResult {
  ScanOutcome outcome = ScanOutcome::kCompleted;   // kCompleted or kFailed
  std::array<int64_t, kPrefectureCount> counts{};  // index code - 1; 0 for a file not read
  int64_t total = 0;
  Status failure;  // why the count failed; ok otherwise
};

CountResult RunCount(const ScanRequest& request, TextFiles* files, const ScanOptions& options = {});
// The reference count: every file on channel kScanChannel, line by line.
CountResult RunSimpleCount(const ScanRequest& request, TextFiles* files);

// The cores the process may run on (its affinity mask where the system has
// one), at least 1.
int AvailableCores();

}  // namespace tesora
