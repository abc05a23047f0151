#include "search/scan.h"

#include <new>

#if defined(__linux__)
#include <sched.h>
#endif
#include <thread>

#include "platform/env.h"
#include "search/fast_scan.h"
#include "search/match.h"
#include "search/reference_lines.h"

namespace tesora {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Reads one data file on the scan channel: its matching lines are added to
// *hits (and to *text when it is given) while *hits is below `cap`.
Status ScanFile(const std::string& name, const Words& words, int64_t cap, TextFiles* files,
                int64_t* hits, std::string* text, ScanProgress* progress) {
  Status s = files->Open(kScanChannel, name, OpenMode::kRead);
  if (!s.ok()) return s;
  s = ReferenceLines([&](bool* end) { return files->AtEnd(kScanChannel, end); },
                     [&](std::string* line) { return files->ReadLine(kScanChannel, line); }, words,
                     cap, hits, text, progress);
  Status c = files->Close(kScanChannel);
  return s.ok() ? c : s;
}

ScanResult Failed(Status failure) {
  ScanResult failed;
  failed.outcome = ScanOutcome::kFailed;
  failed.failure = std::move(failure);
  return failed;
}

// The fast way reads through the Env, past the channel's checks: it applies
// where the channel would pass the names on. The data files' names differ
// only in their digits, so one name answers for all of them; where it says
// no, the simple scan reports the failure the channel gives.
bool FastWayApplies(const ScanRequest& request, TextFiles* files, const ScanOptions& options) {
  return options.method == ScanMethod::kFast && !files->IsOpen(kScanChannel) &&
         NameReachesSystem(DataFileName(request.data_folder, 1));
}

}  // namespace

std::string CompletionLine(int hits) {
  // "***** 検索完了（" + " N" + "件）"
  return "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 " + std::to_string(hits) +
         "\x8c\x8f\x81\x6a";
}

std::string LimitLine() {
  // "***** 検索限度（1000件）に達しました"
  return "***** \x8c\x9f\x8d\xf5\x8c\xc0\x93\x78\x81\x69"
         "1000"
         "\x8c\x8f\x81\x6a\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
}

void AppendSummary(ScanResult* result) {
  result->outcome = result->hits >= kMaxHits ? ScanOutcome::kLimitReached : ScanOutcome::kCompleted;
  result->text.append(kCrLf);
  result->text.append(result->outcome == ScanOutcome::kLimitReached ? LimitLine()
                                                                    : CompletionLine(result->hits));
  result->text.append(kCrLf);
}

ScanResult RunSimpleScan(const ScanRequest& request, TextFiles* files, ScanProgress* progress) {
  ScanResult result;
  try {
    int64_t hits = 0;
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (hits >= kMaxHits) break;
      if (!ReadsPrefecture(request.flags, code)) continue;
      if (progress != nullptr) progress->code.store(code, std::memory_order_relaxed);
      Status s = ScanFile(DataFileName(request.data_folder, code), request.words, kMaxHits, files,
                          &hits, &result.text, progress);
      if (!s.ok()) return Failed(s);
    }
    result.hits = static_cast<int>(hits);
    AppendSummary(&result);
  } catch (const std::bad_alloc&) {
    files->Close(kScanChannel);
    return Failed(Status::Error(Reason::kOutOfMemory, request.data_folder));
  }
  return result;
}

ScanResult RunScan(const ScanRequest& request, TextFiles* files, ScanProgress* progress) {
  return RunScan(request, files, ScanOptions(), progress);
}

ScanResult RunScan(const ScanRequest& request, TextFiles* files, const ScanOptions& options,
                   ScanProgress* progress) {
  if (!FastWayApplies(request, files, options)) return RunSimpleScan(request, files, progress);
  FastScanConfig config;
  config.threads = options.threads;
  return RunFastScan(request, files->env(), config, progress);
}

CountResult RunSimpleCount(const ScanRequest& request, TextFiles* files) {
  CountResult result;
  try {
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (!ReadsPrefecture(request.flags, code)) continue;
      int64_t hits = 0;
      Status s = ScanFile(DataFileName(request.data_folder, code), request.words, INT64_MAX, files,
                          &hits, nullptr, nullptr);
      if (!s.ok()) {
        CountResult failed;
        failed.outcome = ScanOutcome::kFailed;
        failed.failure = s;
        return failed;
      }
      result.counts[code - 1] = hits;
      result.total += hits;
    }
  } catch (const std::bad_alloc&) {
    files->Close(kScanChannel);
    CountResult failed;
    failed.outcome = ScanOutcome::kFailed;
    failed.failure = Status::Error(Reason::kOutOfMemory, request.data_folder);
    return failed;
  }
  return result;
}

CountResult RunCount(const ScanRequest& request, TextFiles* files, const ScanOptions& options) {
  if (!FastWayApplies(request, files, options)) return RunSimpleCount(request, files);
  FastScanConfig config;
  config.threads = options.threads;
  return RunFastCount(request, files->env(), config);
}

int AvailableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace tesora
