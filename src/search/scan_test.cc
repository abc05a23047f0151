/*
 * Runs each scan test once per scan method against a fake Env, so both ways are held to the same
 * reports. The fixture writes data files, builds a request and runs it, mostly into a ResultText
 * whose exact bytes are compared. Other sinks record what the text does not show: the prefecture
 * of each line, the counts, and whether the end or a failure was reported. Several tests also
 * compare the Env's count of opens, to show which files were left alone.
 */
#include "search/scan.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "search/hit_counts.h"
#include "search/result_text.h"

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
  // Line i is the prefix, i and " hit", counted from 0, so the last of 1000 lines carries 999. A
  // count of 0 still writes a file, an empty one, which the scan can open.
  void SetMatching(int code, int count, const std::string& prefix) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i) + " hit");
    SetData(code, lines);
  }
  // `ticked` holds the 1-based box numbers, so 48 is the nationwide box, stored in flags[47].
  ScanRequest Request(Words words, std::initializer_list<int> ticked) const {
    ScanRequest req;
    req.words = std::move(words);
    for (int t : ticked) req.flags[t - 1] = 1;
    req.data_folder = kDir;
    return req;
  }
  ScanOptions Options() const {
    ScanOptions options;
    options.method = GetParam();
    // Only the fast way uses this, and RunScan lowers it to the number of available cores.
    options.threads = 3;
    return options;
  }
  ResultText Run(Words words, std::initializer_list<int> ticked) {
    ResultText r;
    RunScan(Request(std::move(words), ticked), &files_, Options(), &r);
    // Holds after failed scans too. The simple way opens every file on this channel, and a test's
    // runs share files_, so a channel left open would make the next simple scan fail.
    EXPECT_FALSE(files_.IsOpen(kScanChannel));
    return r;
  }
  FakeEnv env_;
  // Must stay below env_: it is built on that object's address, and members are destroyed in
  // reverse order.
  TextFiles files_{&env_};
};

TEST_P(ScanTest, SummaryLinesAreExact) {
  // The blank before the number comes from NumberText; the literals in CompletionLine hold none.
  // Decoding to UTF-8 checks their escaped bytes against readable text.
  EXPECT_EQ(SjisToUtf8(CompletionLine(0)), "***** 検索完了（ 0件）");
  EXPECT_EQ(SjisToUtf8(CompletionLine(999)), "***** 検索完了（ 999件）");
  EXPECT_EQ(SjisToUtf8(LimitLine()), "***** 検索限度（1000件）に達しました");
}

TEST_P(ScanTest, NoFlagReadsNothing) {
  ResultText r = Run({"x"}, {});
  EXPECT_FALSE(r.failed());
  EXPECT_FALSE(r.limit_reached());
  EXPECT_EQ(r.text(), "\r\n" + CompletionLine(0) + "\r\n");
  // No data file exists here, so opening one would also have failed the scan.
  EXPECT_EQ(env_.opens(), 0);
}

TEST_P(ScanTest, CollectsInCodeOrderWithExactText) {
  SetData(13, {"tokyo a", "tokyo skip", "tokyo ba"});
  SetData(27, {"osaka a"});
  // The empty second word restricts nothing, so a line needs both "a" and "o"; "tokyo skip" lacks
  // the "a". The boxes are given as 27, 13 to show that the order of the result comes from the
  // codes.
  ResultText r = Run({"a", "", "o"}, {27, 13});
  EXPECT_FALSE(r.failed());
  EXPECT_FALSE(r.limit_reached());
  EXPECT_EQ(r.hits(), 3);
  EXPECT_EQ(r.text(), "tokyo a\r\ntokyo ba\r\nosaka a\r\n\r\n" + CompletionLine(3) + "\r\n");
}

TEST_P(ScanTest, NationwideReadsAllFilesWhateverElseIsTicked) {
  for (int code = 1; code <= 47; ++code) SetData(code, {"line " + std::to_string(code)});
  ResultText r = Run({"line"}, {48, 13});
  EXPECT_EQ(r.hits(), 47);
  // 47 opens, not 48: 13.dat is read once although both its own box and the nationwide one select
  // it.
  EXPECT_EQ(env_.opens(), 47);
  EXPECT_EQ(r.text().substr(0, 16), "line 1\r\nline 2\r\n");
}

TEST_P(ScanTest, EmptyLinesAreNotCollectedEvenWithoutWords) {
  // A lone CR ends a line here too, so the empty lines lie between "a" and "b", and "b" comes out
  // without a CR. With no words every line that is not empty matches, so a 0x1A taken as a line
  // would make a third hit.
  env_.SetFile(DataFileName(kDir, 1), "a\r\n\r\n\rb\r\n\x1a");
  ResultText r = Run({}, {1});
  EXPECT_EQ(r.hits(), 2);
  EXPECT_EQ(r.text(), "a\r\nb\r\n\r\n" + CompletionLine(2) + "\r\n");
}

TEST_P(ScanTest, HitLimit) {
  struct Case {
    int in_first;
    int in_second;
    int hits;
    bool limit_reached;
    int opens;
  } cases[] = {
      {999, 0, 999, false, 2},
      {600, 400, 1000, true, 2},
      {1000, 5, 1000, true, 1},  // the second file is never opened
      {1500, 5, 1000, true, 1},
  };
  for (const Case& c : cases) {
    for (int code : {1, 2}) (void)env_.Remove(DataFileName(kDir, code));  // may be absent
    // The cases share env_, whose count of opens keeps growing, so each case looks at the
    // difference.
    const int opens_before = env_.opens();
    SetMatching(1, c.in_first, "first ");
    SetMatching(2, c.in_second, "second ");
    ResultText r = Run({"hit"}, {1, 2});
    EXPECT_EQ(r.hits(), c.hits) << c.in_first;
    EXPECT_EQ(r.limit_reached(), c.limit_reached) << c.in_first;
    EXPECT_EQ(env_.opens() - opens_before, c.opens) << c.in_first;
    const std::string summary = c.limit_reached ? LimitLine() : CompletionLine(c.hits);
    EXPECT_TRUE(r.text().ends_with("hit\r\n\r\n" + summary + "\r\n")) << c.in_first;
    if (c.in_first >= 1000) {
      // Numbering starts at 0, so "first 999 hit" is the 1000th hit. The empty line right after it
      // shows that nothing further was collected, even from 1500 matching lines.
      EXPECT_NE(r.text().find("first 999 hit\r\n\r\n"), std::string::npos);
    }
  }
}

TEST_P(ScanTest, FailuresDiscardEverything) {
  SetMatching(1, 10, "x");
  // One byte over the longest line allowed. 02.dat is never written, which gives the other failure
  // below.
  SetData(3, {std::string(kMaxLineBytes + 1, 'x')});
  struct Case {
    int second;
    Reason reason;
  } cases[] = {{2, Reason::kNotFound}, {3, Reason::kLineTooLong}};
  for (const Case& c : cases) {
    // 01.dat comes first and yields 10 hits, so the empty text and the 0 hits below show that
    // lines already reported are dropped.
    ResultText r = Run({"x"}, {1, c.second});
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failure().reason(), c.reason);
    EXPECT_EQ(r.failure().path(), DataFileName(kDir, c.second));
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.hits(), 0);
  }
  // The channel is free again: the next scan runs.
  EXPECT_EQ(Run({"x"}, {1}).hits(), 10);
}

// The names of the data files go to the system only while they are shorter
// than kMaxNameBytes, whichever way the scan reads.
TEST_P(ScanTest, DataFileNamesAtTheLengthLimit) {
  for (const size_t length : {kMaxNameBytes - 1, kMaxNameBytes, kMaxNameBytes + 1}) {
    SCOPED_TRACE(length);
    // Fills the folder name so that the whole name has `length` bytes. For a length of 20 that is
    // 12 letters: 1 for the root, 12, 1 for the separator and 6 for "01.dat". The assertion below
    // guards the sum.
    const std::string folder =
        FakePath("/") + std::string(length - std::string_view("//01.dat").size(), 'f');
    const std::string name = DataFileName(folder, 1);
    ASSERT_EQ(name.size(), length);
    // The file exists at each length, so a refusal can only be due to the name.
    env_.SetFile(name, "x hit\r\n");
    ScanRequest req = Request({"hit"}, {1});
    req.data_folder = folder;
    const int opens = env_.opens();
    ResultText r;
    RunScan(req, &files_, Options(), &r);
    if (length < kMaxNameBytes) {
      EXPECT_FALSE(r.failed());
      EXPECT_EQ(r.hits(), 1);
    } else {
      EXPECT_TRUE(r.failed());
      EXPECT_EQ(r.failure().reason(), Reason::kBadName);
      EXPECT_EQ(r.failure().path(), name);
      EXPECT_EQ(env_.opens(), opens);  // refused before the system is asked
    }
  }
}

// What the sinks learn besides the text: each line's prefecture, the hits
// per prefecture, and the limit as the request sets it.
class LineLog : public ScanSink {
 public:
  void OnLine(std::string_view line, int code) override {
    // The line must be copied: ReferenceLines reads every line into the same string, so the view
    // does not outlast the call.
    lines.push_back(std::to_string(code) + ":" + std::string(line));
  }
  void OnEnd(const ScanEnd& scan_end) override {
    end = scan_end;
    ++ends;
  }
  void OnFailure(const Status& f) override {
    failure = f;
    ++failures;
  }
  std::vector<std::string> lines;
  ScanEnd end;
  Status failure;
  // Counted, not just flagged, so that a second report would show.
  int ends = 0;
  int failures = 0;
};

TEST_P(ScanTest, SinksGetEachLineWithItsPrefectureThenTheEnd) {
  SetData(2, {"a 1", "b", "a 2"});
  SetData(40, {"a 3"});
  SetData(47, {"a 4", "a 5"});
  LineLog log;
  RunScan(Request({"a"}, {47, 2, 40}), &files_, Options(), &log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"2:a 1", "2:a 2", "40:a 3", "47:a 4", "47:a 5"}));
  EXPECT_EQ(log.ends, 1);
  EXPECT_EQ(log.failures, 0);
  EXPECT_EQ(log.end.hits, 5);
  EXPECT_FALSE(log.end.limit_reached);
  std::array<int64_t, kPrefectureCount> counts{};
  // The index is code - 1: 02.dat has two matching lines, 40.dat one and 47.dat two, which add up
  // to the 5 hits above.
  counts[1] = 2;
  counts[39] = 1;
  counts[46] = 2;
  EXPECT_EQ(log.end.counts, counts);

  // A limit of the request's own: the scan stops at it, after the line of
  // 40.dat, and 47.dat is never opened.
  ScanRequest req = Request({"a"}, {47, 2, 40});
  req.limit = 3;
  LineLog limited;
  const int opens = env_.opens();
  RunScan(req, &files_, Options(), &limited);
  EXPECT_EQ(limited.lines, (std::vector<std::string>{"2:a 1", "2:a 2", "40:a 3"}));
  EXPECT_TRUE(limited.end.limit_reached);
  EXPECT_EQ(env_.opens() - opens, 2);

  // A failure after lines: they were reported, then the failure, never an end.
  ASSERT_TRUE(env_.Remove(DataFileName(kDir, 47)).ok());
  LineLog failed;
  RunScan(Request({"a"}, {47, 2, 40}), &files_, Options(), &failed);
  // Two lines from 02.dat and one from 40.dat, which come before the missing 47.dat in code order.
  EXPECT_EQ(failed.lines.size(), 3u);
  EXPECT_EQ(failed.ends, 0);
  EXPECT_EQ(failed.failures, 1);
  EXPECT_EQ(failed.failure.reason(), Reason::kNotFound);
}

TEST_P(ScanTest, CountsWithoutALimit) {
  SetMatching(1, 1500, "a ");
  SetData(13, {"hit", "no", "x hit"});
  ScanRequest req = Request({"hit"}, {13, 1});
  // The default limit of 1000 would end the scan inside 01.dat, before 13.dat is reached.
  req.limit = kNoLimit;
  HitCounts counts;
  RunScan(req, &files_, Options(), &counts);
  EXPECT_FALSE(counts.failed());
  EXPECT_EQ(counts.counts()[0], 1500);
  EXPECT_EQ(counts.counts()[12], 2);
  EXPECT_EQ(counts.counts()[1], 0);
  EXPECT_EQ(counts.total(), 1502);

  // A failure counts nothing.
  req.flags[1] = 1;  // 02.dat is missing
  HitCounts failed;
  RunScan(req, &files_, Options(), &failed);
  EXPECT_EQ(failed.failure().reason(), Reason::kNotFound);
  EXPECT_EQ(failed.failure().path(), DataFileName(kDir, 2));
  // 02.dat comes after 01.dat, whose 1500 matches must not show in the totals.
  EXPECT_EQ(failed.total(), 0);
  EXPECT_EQ(failed.counts()[0], 0);
}

// A sink that runs out of memory fails the scan as the scan's own buffers
// would: kOutOfMemory for the data folder, with the channel free again. The
// result text shows nothing of it.
TEST_P(ScanTest, ASinkOutOfMemoryFailsTheScan) {
  class Starved : public ResultText {
   public:
    void OnLine(std::string_view line, int code) override {
      // Throws with two lines already in the text, which OnFailure then has to clear.
      if (++lines_ == 3) throw std::bad_alloc();
      ResultText::OnLine(line, code);
    }
    void OnEnd(const ScanEnd& end) override {
      // ReportScan calls OnEnd inside its try block, so this throw also turns into OnFailure. Only
      // two lines match in that case, so the throw in OnLine stays out of it.
      if (throw_at_end) throw std::bad_alloc();
      ResultText::OnEnd(end);
    }
    bool throw_at_end = false;

   private:
    int lines_ = 0;
  };
  SetMatching(1, 2, "x");
  SetMatching(2, 2, "y");
  for (const bool at_end : {false, true}) {
    SCOPED_TRACE(at_end);
    Starved r;
    r.throw_at_end = at_end;
    // Two lines of 01.dat, then the first of 02.dat; or 01.dat alone, then the summary.
    RunScan(at_end ? Request({"hit"}, {1}) : Request({"hit"}, {1, 2}), &files_, Options(), &r);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failure().reason(), Reason::kOutOfMemory);
    EXPECT_EQ(r.failure().path(), kDir);
    EXPECT_EQ(r.text(), "");
    EXPECT_FALSE(files_.IsOpen(kScanChannel));
  }
  // The same files_ serves a complete scan afterwards, with two hits from each file.
  EXPECT_EQ(Run({"hit"}, {1, 2}).hits(), 4);
}

TEST_P(ScanTest, DataFileNames) {
  EXPECT_EQ(DataFileName(FakePath("/a/2026"), 1), FakePath("/a/2026/01.dat"));
  EXPECT_EQ(DataFileName(FakePath("/a/2026"), 47), FakePath("/a/2026/47.dat"));
}

INSTANTIATE_TEST_SUITE_P(Methods, ScanTest,
                         ::testing::Values(ScanMethod::kSimple, ScanMethod::kFast),
                         [](const ::testing::TestParamInfo<ScanMethod>& method) {
                           // Names the instances by method; by default they would be numbered, and
                           // a failing test would not say which way broke.
                           return std::string(method.param == ScanMethod::kSimple ? "Simple"
                                                                                  : "Fast");
                         });

}  // namespace
}  // namespace tesora
