// ResultText: the text of the result area after a search, as a ScanSink. The
// window's search command shows it, and tesora-search --raw prints it.
//
//   ResultText result;
//   RunScan(request, &files, &result);
//   if (result.failed()) {
//     ... result.failure().ToString() names the file and the reason; no text
//   } else {
//     ... result.text() is what the result area shows, result.hits() the
//     ... number of lines in it, result.limit_reached() whether the limit
//     ... line ends it
//   }
//
// The text is the lines reported, each followed by CR LF, then CR LF, then
// the summary line (SummaryLine) and CR LF. The limit line names the limit
// kMaxHits: the sink belongs to requests with that limit, the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "search/scan_sink.h"

namespace tesora {

// The summary lines, in Shift-JIS, without line ends.
std::string CompletionLine(int64_t hits);  // "***** 検索完了（ N件）"
std::string LimitLine();                   // "***** 検索限度（1000件）に達しました"
// The limit line when the limit was reached, else the completion line.
std::string SummaryLine(const ScanEnd& end);

class ResultText : public ScanSink {
 public:
  void OnLine(std::string_view line, int code) override;
  void OnEnd(const ScanEnd& end) override;
  void OnFailure(const Status& failure) override;

  // Why the scan failed; ok when it did not. Nothing else of a failed scan is
  // kept: its text is empty and its hits 0.
  const Status& failure() const { return failure_; }
  bool failed() const { return !failure_.ok(); }
  // Whether the summary is the limit line.
  bool limit_reached() const { return limit_reached_; }
  const std::string& text() const { return text_; }
  int64_t hits() const { return hits_; }

 private:
  std::string text_;
  int64_t hits_ = 0;
  bool limit_reached_ = false;
  Status failure_;
};

}  // namespace tesora
