// The progress line of a long search: its text, and how it moves as the
// scan reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "platform/text_file.h"
#include "search/scan.h"
#include "window/main_form.h"

namespace tesora {
namespace {

TEST(ProgressTextTest, PrefectureFilesShareAndHits) {
  struct Case {
    int code, files, files_done;
    uint64_t bytes, bytes_read;
    int64_t hits;
    const char* want;
  };
  const Case cases[] = {
      {0, 47, 0, 3000, 0, 0, "検索中：　0/47　0%　0件"},  // before the first file
      {1, 47, 0, 3000, 299, 0, "検索中：北海道　0/47　9%　0件"},
      {13, 47, 12, 3000, 1500, 123, "検索中：東京　12/47　50%　123件"},
      {47, 47, 47, 3000, 3000, 1000, "検索中：沖縄　47/47　100%　1000件"},
      {27, 2, 1, 100, 250, 5, "検索中：大阪　1/2　100%　5件"},  // a file that grew
      {27, 2, 1, 0, 0, 0, "検索中：大阪　1/2　50%　0件"},       // empty files: by the files
  };
  for (const Case& c : cases) {
    ScanProgress p;
    p.code = c.code;
    p.files = c.files;
    p.files_done = c.files_done;
    p.bytes = c.bytes;
    p.bytes_read = c.bytes_read;
    p.hits = c.hits;
    EXPECT_EQ(ScanProgressText(p), Sjis(c.want)) << c.want;
  }
}

// Every line the scan reports, with the progress as it stands then.
class ProgressSampler : public ScanSink {
 public:
  explicit ProgressSampler(const ScanProgress* progress) : progress_(progress) {}
  void OnLine(std::string_view /*line*/, int /*code*/) override {
    read_.push_back(progress_->bytes_read.load());
  }
  void OnEnd(const ScanEnd& /*end*/) override {}
  void OnFailure(const Status& failure) override { ADD_FAILURE() << failure.ToString(); }
  const std::vector<uint64_t>& read() const { return read_; }

 private:
  const ScanProgress* progress_;
  std::vector<uint64_t> read_;
};

// Inside one large file the share of the bytes moves: the lines of its later
// parts are reported with more of it counted as read. No clock is involved:
// the progress is sampled at every line the scan reports.
TEST(ProgressTextTest, ShareAdvancesWithinOneLargeFile) {
  FakeEnv env;
  std::string data;
  for (int i = 0; data.size() < (4u << 20); ++i) {
    data += Sjis("東京都港区 山田商店 ") + std::to_string(i) + "\r\n";
  }
  env.SetFile(FakePath("/d/2026/13.dat"), data);
  ScanRequest request;
  request.words[0] = Sjis("山田");
  request.flags[12] = 1;
  request.data_folder = FakePath("/d/2026");
  request.limit = kNoLimit;

  for (ScanMethod method : {ScanMethod::kFast, ScanMethod::kSimple}) {
    SCOPED_TRACE(method == ScanMethod::kFast ? "fast" : "simple");
    ScanProgress progress;
    ProgressSampler sampler(&progress);
    TextFiles files(&env);
    ScanOptions options;
    options.method = method;
    options.threads = 1;  // one chunk merged at a time
    RunScan(request, &files, options, &sampler, &progress);

    EXPECT_EQ(progress.files.load(), 1);
    EXPECT_EQ(progress.files_done.load(), 1);
    EXPECT_EQ(progress.bytes.load(), data.size());
    EXPECT_EQ(progress.bytes_read.load(), data.size());
    EXPECT_EQ(ScanProgressText(progress), Sjis("検索中：東京　1/1　100%　") +
                                              std::to_string(sampler.read().size()) + Sjis("件"));
    // The shares shown while the lines came, in the order they came.
    std::vector<int> shares;
    for (uint64_t read : sampler.read()) {
      const int share = static_cast<int>(read * 100 / data.size());
      if (shares.empty() || shares.back() != share) shares.push_back(share);
    }
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    if (method == ScanMethod::kFast) {
      EXPECT_GE(shares.size(), 5u) << "the share moved " << shares.size() << " times";
    } else {
      // The line reader counts a file once it is read.
      EXPECT_EQ(shares, std::vector<int>{0});
    }
  }
}

}  // namespace
}  // namespace tesora
