#include "search/scan.h"

#include <new>

#include "platform/env.h"
#include "platform/sjis.h"
#include "search/match.h"

namespace tesora {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Reads one data file on the scan channel and collects its matching lines.
Status ScanFile(const std::string& name, const Words& words, TextFiles* files, ScanResult* result,
                ScanProgress* progress) {
  Status s = files->Open(kScanChannel, name, OpenMode::kRead);
  if (!s.ok()) return s;
  std::string line;
  for (;;) {
    bool end = false;
    if (!(s = files->AtEnd(kScanChannel, &end)).ok() || end) break;
    if (result->hits >= kMaxHits) break;
    if (!(s = files->ReadLine(kScanChannel, &line)).ok()) break;
    // A line of zero bytes is never collected, not even when every word is
    // empty: it holds no directory entry, and listing blank lines as hits
    // would only pad the result.
    if (!line.empty() && LineMatches(line, words)) {
      result->text.append(line);
      result->text.append(kCrLf);
      ++result->hits;
      if (progress != nullptr) progress->hits.store(result->hits, std::memory_order_relaxed);
    }
  }
  Status c = files->Close(kScanChannel);
  return s.ok() ? c : s;
}

}  // namespace

std::string DataFileName(std::string_view data_folder, int code) {
  std::string name(data_folder);
  name.push_back(Env::kSeparator);
  name.push_back(static_cast<char>('0' + code / 10));
  name.push_back(static_cast<char>('0' + code % 10));
  name.append(".dat");
  return name;
}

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

ScanResult RunScan(const ScanRequest& request, TextFiles* files, ScanProgress* progress) {
  ScanResult result;
  try {
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (result.hits >= kMaxHits) break;
      if (!ReadsPrefecture(request.flags, code)) continue;
      if (progress != nullptr) progress->code.store(code, std::memory_order_relaxed);
      Status s = ScanFile(DataFileName(request.data_folder, code), request.words, files, &result,
                          progress);
      if (!s.ok()) {
        ScanResult failed;
        failed.outcome = ScanOutcome::kFailed;
        failed.failure = s;
        return failed;
      }
    }
    result.outcome = result.hits >= kMaxHits ? ScanOutcome::kLimitReached : ScanOutcome::kCompleted;
    result.text.append(kCrLf);
    result.text.append(result.outcome == ScanOutcome::kLimitReached ? LimitLine()
                                                                    : CompletionLine(result.hits));
    result.text.append(kCrLf);
  } catch (const std::bad_alloc&) {
    files->Close(kScanChannel);
    ScanResult failed;
    failed.outcome = ScanOutcome::kFailed;
    failed.failure = Status::Error(Reason::kOutOfMemory, request.data_folder);
    return failed;
  }
  return result;
}

}  // namespace tesora
