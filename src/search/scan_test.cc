#include "search/scan.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "platform/testing/fake_env.h"

namespace tesora {
namespace {

const std::string kDir = FakePath("/app/2026");

// Every case for both ways of running the scan.
class ScanTest : public ::testing::TestWithParam<ScanMethod> {
 protected:
  // Writes prefecture `code`'s file with the given lines, CR LF after each.
  void SetData(int code, const std::vector<std::string>& lines) {
    std::string d;
    for (const std::string& l : lines) d += l + "\r\n";
    env_.SetFile(DataFileName(kDir, code), d);
  }
  void SetMatching(int code, int count, const std::string& prefix) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i) + " hit");
    SetData(code, lines);
  }
  ScanResult Run(Words words, std::initializer_list<int> ticked) {
    ScanRequest req;
    req.words = std::move(words);
    for (int t : ticked) req.flags[t - 1] = 1;
    req.data_folder = kDir;
    ScanOptions options;
    options.method = GetParam();
    options.threads = 3;
    ScanResult r = RunScan(req, &files_, options);
    EXPECT_FALSE(files_.IsOpen(kScanChannel));
    return r;
  }
  FakeEnv env_;
  TextFiles files_{&env_};
};

TEST_P(ScanTest, SummaryLinesAreExact) {
  EXPECT_EQ(SjisToUtf8(CompletionLine(0)), "***** 検索完了（ 0件）");
  EXPECT_EQ(SjisToUtf8(CompletionLine(999)), "***** 検索完了（ 999件）");
  EXPECT_EQ(SjisToUtf8(LimitLine()), "***** 検索限度（1000件）に達しました");
}

TEST_P(ScanTest, NoFlagReadsNothing) {
  ScanResult r = Run({"x"}, {});
  EXPECT_EQ(r.outcome, ScanOutcome::kCompleted);
  EXPECT_EQ(r.text, "\r\n" + CompletionLine(0) + "\r\n");
  EXPECT_EQ(env_.opens(), 0);
}

TEST_P(ScanTest, CollectsInCodeOrderWithExactText) {
  SetData(13, {"tokyo a", "tokyo skip", "tokyo ba"});
  SetData(27, {"osaka a"});
  ScanResult r = Run({"a", "", "o"}, {27, 13});
  EXPECT_EQ(r.outcome, ScanOutcome::kCompleted);
  EXPECT_EQ(r.hits, 3);
  EXPECT_EQ(r.text, "tokyo a\r\ntokyo ba\r\nosaka a\r\n\r\n" + CompletionLine(3) + "\r\n");
}

TEST_P(ScanTest, NationwideReadsAllFilesWhateverElseIsTicked) {
  for (int code = 1; code <= 47; ++code) SetData(code, {"line " + std::to_string(code)});
  ScanResult r = Run({"line"}, {48, 13});
  EXPECT_EQ(r.hits, 47);
  EXPECT_EQ(env_.opens(), 47);
  EXPECT_EQ(r.text.substr(0, 16), "line 1\r\nline 2\r\n");
}

TEST_P(ScanTest, EmptyLinesAreNotCollectedEvenWithoutWords) {
  env_.SetFile(DataFileName(kDir, 1), "a\r\n\r\n\rb\r\n\x1a");
  ScanResult r = Run({}, {1});
  EXPECT_EQ(r.hits, 2);
  EXPECT_EQ(r.text, "a\r\nb\r\n\r\n" + CompletionLine(2) + "\r\n");
}

TEST_P(ScanTest, HitLimit) {
  struct Case {
    int in_first;
    int in_second;
    int hits;
    ScanOutcome outcome;
    int opens;
  } cases[] = {
      {999, 0, 999, ScanOutcome::kCompleted, 2},
      {600, 400, 1000, ScanOutcome::kLimitReached, 2},
      {1000, 5, 1000, ScanOutcome::kLimitReached, 1},  // the second file is never opened
      {1500, 5, 1000, ScanOutcome::kLimitReached, 1},
  };
  for (const Case& c : cases) {
    for (int code : {1, 2}) env_.Remove(DataFileName(kDir, code));
    const int opens_before = env_.opens();
    SetMatching(1, c.in_first, "first ");
    SetMatching(2, c.in_second, "second ");
    ScanResult r = Run({"hit"}, {1, 2});
    EXPECT_EQ(r.hits, c.hits) << c.in_first;
    EXPECT_EQ(r.outcome, c.outcome) << c.in_first;
    EXPECT_EQ(env_.opens() - opens_before, c.opens) << c.in_first;
    const std::string summary =
        c.outcome == ScanOutcome::kLimitReached ? LimitLine() : CompletionLine(c.hits);
    EXPECT_TRUE(r.text.ends_with("hit\r\n\r\n" + summary + "\r\n")) << c.in_first;
    if (c.in_first >= 1000) {
      EXPECT_NE(r.text.find("first 999 hit\r\n\r\n"), std::string::npos);
    }
  }
}

TEST_P(ScanTest, FailuresDiscardEverything) {
  SetMatching(1, 10, "x");
  SetData(3, {std::string(kMaxLineBytes + 1, 'x')});
  struct Case {
    int second;
    Reason reason;
  } cases[] = {{2, Reason::kNotFound}, {3, Reason::kLineTooLong}};
  for (const Case& c : cases) {
    ScanResult r = Run({"x"}, {1, c.second});
    EXPECT_EQ(r.outcome, ScanOutcome::kFailed);
    EXPECT_EQ(r.failure.reason(), c.reason);
    EXPECT_EQ(r.failure.path(), DataFileName(kDir, c.second));
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.hits, 0);
  }
  // The channel is free again: the next scan runs.
  EXPECT_EQ(Run({"x"}, {1}).hits, 10);
}

// The names of the data files go to the system only while they are shorter
// than kMaxNameBytes, whichever way the scan reads.
TEST_P(ScanTest, DataFileNamesAtTheLengthLimit) {
  for (const size_t length : {kMaxNameBytes - 1, kMaxNameBytes, kMaxNameBytes + 1}) {
    SCOPED_TRACE(length);
    const std::string folder =
        FakePath("/") + std::string(length - std::string_view("//01.dat").size(), 'f');
    const std::string name = DataFileName(folder, 1);
    ASSERT_EQ(name.size(), length);
    env_.SetFile(name, "x hit\r\n");
    ScanRequest req;
    req.words[0] = "hit";
    req.flags[0] = 1;
    req.data_folder = folder;
    ScanOptions options;
    options.method = GetParam();
    const int opens = env_.opens();
    ScanResult r = RunScan(req, &files_, options);
    if (length < kMaxNameBytes) {
      EXPECT_EQ(r.outcome, ScanOutcome::kCompleted);
      EXPECT_EQ(r.hits, 1);
    } else {
      EXPECT_EQ(r.outcome, ScanOutcome::kFailed);
      EXPECT_EQ(r.failure.reason(), Reason::kBadName);
      EXPECT_EQ(r.failure.path(), name);
      EXPECT_EQ(env_.opens(), opens);  // refused before the system is asked
    }
  }
}

TEST_P(ScanTest, DataFileNames) {
  EXPECT_EQ(DataFileName(FakePath("/a/2026"), 1), FakePath("/a/2026/01.dat"));
  EXPECT_EQ(DataFileName(FakePath("/a/2026"), 47), FakePath("/a/2026/47.dat"));
}

INSTANTIATE_TEST_SUITE_P(Methods, ScanTest,
                         ::testing::Values(ScanMethod::kSimple, ScanMethod::kFast),
                         [](const ::testing::TestParamInfo<ScanMethod>& method) {
                           return std::string(method.param == ScanMethod::kSimple ? "Simple"
                                                                                  : "Fast");
                         });

}  // namespace
}  // namespace tesora
