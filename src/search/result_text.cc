/*
 * Gathers a scan's matching lines into one string, which the scan's end closes with a summary and
 * a failure empties.
 */
#include "search/result_text.h"

#include "platform/number_text.h"
#include "platform/text_file.h"
#include "search/request.h"

namespace tesora {

std::string CompletionLine(int64_t hits) {
  // "***** 検索完了（" + " N" + "件）"
  return "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69" + NumberText(hits) + "\x8c\x8f\x81\x6a";
}

// "***** 検索限度（1000件）に達しました": it names the search's limit.
constexpr std::string_view kLimitLine =
    "***** \x8c\x9f\x8d\xf5\x8c\xc0\x93\x78\x81\x69"
    "1000"
    "\x8c\x8f\x81\x6a\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// Ties the digits spelled out in the literal to kMaxHits: changing one without the other stops the
// build.
static_assert(NumberMentions(kLimitLine, kMaxHits) == 1);

std::string LimitLine() {
  return std::string(kLimitLine);
}

std::string SummaryLine(const ScanEnd& end) {
  return end.limit_reached ? LimitLine() : CompletionLine(end.hits);
}

void ResultText::OnLine(std::string_view line, int /*code*/) {
  text_.append(line);
  text_.append(kCrLf);
  ++hits_;
}

void ResultText::OnEnd(const ScanEnd& end) {
  limit_reached_ = end.limit_reached;
  text_.append(kCrLf);
  text_.append(SummaryLine(end));
  text_.append(kCrLf);
}

void ResultText::OnFailure(const Status& failure) {
  text_.clear();
  // clear() alone usually keeps the buffer, which may be large when memory has run out.
  text_.shrink_to_fit();
  hits_ = 0;
  // May already be set: ReportScan also turns a bad_alloc thrown inside OnEnd into this call.
  limit_reached_ = false;
  failure_ = failure;
}

}  // namespace tesora
