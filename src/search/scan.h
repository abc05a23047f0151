// The search scan: reads the data files of the selected prefectures, finds
// the lines that hold every word, and reports them to a sink (scan_sink.h).
//
//   ScanRequest req;                            // request.h
//   req.words[0] = Sjis("東京");
//   req.flags[12] = 1;
//   req.data_folder = "/home/u/tesora/2026";
//   TextFiles files(Env::Default());
//   ResultText result;                          // result_text.h: the result area's text
//   RunScan(req, &files, &result);
//
// The results are those of reading the files in code order, one at a time on
// channel 1, line by line by the line rules of text_file.h (RunSimpleScan does
// exactly that). A line matches when every non-empty word occurs in it at a
// Shift-JIS character boundary (match.h); a line of zero bytes never does.
// The scan ends when req.limit lines have matched: no further line is read and
// no further file is opened. RunScan gets the same reports faster, by default
// on every core (fast_scan.h):
//
//   ScanOptions options;
//   options.threads = 2;
//   req.limit = kNoLimit;
//   HitCounts counts;                           // hit_counts.h: lines per prefecture
//   RunScan(req, &files, options, &counts);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/text_file.h"
#include "search/request.h"
#include "search/scan_sink.h"

namespace tesora {

inline constexpr int kScanChannel = 1;

// How far a running scan has got, for a window that shows it while the scan
// runs on another thread. The scan only stores into it; readers may look at
// any time. The counts of files and bytes are set when the scan begins
// (BeginProgress); what has been read grows as the scan goes: the simple way
// by whole files, the fast way by the chunks it has merged, so that the
// share of the bytes moves inside one large file.
struct ScanProgress {
  std::atomic<int> code{0};             // the prefecture being read, 0 before the first
  std::atomic<int64_t> hits{0};         // lines found so far
  std::atomic<int> files{0};            // the files the scan reads: the selected prefectures
  std::atomic<int> files_done{0};       // of those, the ones read to their end
  std::atomic<uint64_t> bytes{0};       // their sizes, as they were when the scan began
  std::atomic<uint64_t> bytes_read{0};  // the bytes read of them so far
};

// Sets the counts of `progress` for a scan of `request`: the files the scan
// reads and their sizes (opened one at a time and closed again; a file that
// cannot be opened counts 0 bytes, and fails the scan itself when it comes).
// Both ways of scanning call it first; `progress` may be null.
void BeginProgress(const ScanRequest& request, Env* env, ScanProgress* progress);

// How RunScan does its work. Both ways report the same to the sink for every
// input: the same lines in the same order, the same end or failure.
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
  // on (its affinity mask: AvailableCores() of platform/cores.h). More than
  // that run as that many: the scan is bound by memory, so threads beyond
  // the cores would only wait, each holding its buffers.
  int threads = 0;
};

// Runs the scan and reports to `sink`. Leaves channel kScanChannel of
// `files` as it found it: the simple way opens every file there (it must be
// free, or the scan fails with kChannelInUse as the reference does); the fast
// way reads through files->env() directly. `progress` may be null; with the
// fast way its hit count may lag behind by the hits of a few blocks.
void RunScan(const ScanRequest& request, TextFiles* files, ScanSink* sink,
             ScanProgress* progress = nullptr);
void RunScan(const ScanRequest& request, TextFiles* files, const ScanOptions& options,
             ScanSink* sink, ScanProgress* progress = nullptr);

// The reference scan: every file on channel kScanChannel, line by line.
void RunSimpleScan(const ScanRequest& request, TextFiles* files, ScanSink* sink,
                   ScanProgress* progress = nullptr);

// For a data file `name` that does not exist: a file of the same folder
// whose name differs from it only in the case of its letters ("01.DAT" for
// "01.dat"), as a data set copied from a system whose file names ignore case
// may have; the first in byte order when there are several. False when there
// is none.
bool FindNameIgnoringCase(Env* env, const std::string& name, std::string* found);

// Opens the data file `*path` with `open`, which opens a file by its name;
// where there is no file of that name (kNotFound), opens the one
// FindNameIgnoringCase finds instead, and *path becomes its name. So the
// exact name wins. Both scans open their files through this.
Status OpenDataFile(Env* env, std::string* path,
                    const std::function<Status(const std::string& name)>& open);
// The same, opened with env->OpenRead.
Status OpenDataFile(Env* env, std::string* path, std::unique_ptr<ReadableFile>* file);

}  // namespace tesora
