#include "check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "platform/sjis.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"
#include "report.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/real_files.h"
#endif

namespace tesora::data {
namespace {

using ::testing::HasSubstr;

// A file's check as one text: lines, then each finding's kind, count,
// first lines, bytes and detail.
std::string Describe(const FileCheck& f) {
  std::ostringstream s;
  s << f.lines << " lines;";
  for (const Finding& x : f.findings) {
    s << " " << static_cast<int>(x.kind) << "/" << static_cast<int>(x.severity) << " x" << x.count
      << " [";
    for (uint64_t l : x.lines) s << l << ",";
    s << "] " << x.bytes << " " << x.detail << ";";
  }
  return s.str();
}

FileCheck ByReference(const std::string& bytes, size_t piece) {
  LineCheck c(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += piece) {
    c.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
  }
  FileCheck f;
  c.Finish(&f);
  return f;
}

FileCheck Fast(const std::string& bytes, SimdLevel simd) {
  LineCheck c(bytes.size(), 0, simd);
  c.FeedLines(bytes.data(), bytes.size());
  FileCheck f;
  c.Finish(&f);
  return f;
}

// What one finding of a file should be.
struct Want {
  FindingKind kind;
  uint64_t count;
  std::vector<uint64_t> lines;
};

// The tests of FeedLines run on each of its kernels that this processor
// has (kPlain: the reference itself).
class LineKernelTest : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!SimdSupported(GetParam())) GTEST_SKIP() << SimdName(GetParam()) << " not supported here";
  }
};

std::string KernelName(const ::testing::TestParamInfo<SimdLevel>& level) {
  return SimdName(level.param);
}

#define TESORA_LINE_KERNELS \
  ::testing::Values(SimdLevel::kAvx2, SimdLevel::kSse2, SimdLevel::kPlain), KernelName

INSTANTIATE_TEST_SUITE_P(Kernels, LineKernelTest, TESORA_LINE_KERNELS);

TEST_P(LineKernelTest, FindsWhatTheLineRulesMakeOfEachFile) {
  const std::string kanji = Sjis("東京都");
  const std::string long_line(kMaxLineBytes + 1, 'x');
  const struct {
    const char* name;
    std::string bytes;
    uint64_t lines;
    std::vector<Want> want;
  } kCases[] = {
      {"CR LF", "abc\r\n" + kanji + "\r\n", 2, {}},
      {"end mark after the last line", "abc\r\n\x1A", 1, {}},
      {"end mark ends a line", "abc\x1A", 1, {}},
      {"only the end mark", "\x1A", 0, {}},
      {"empty", "", 0, {}},
      {"no line end at the end", "abc\r\ndef", 2, {}},
      {"empty lines", "a\r\n\r\n\r\nb\r\n", 4, {}},
      {"line of 32767 bytes", std::string(kMaxLineBytes, 'x') + "\r\n", 1, {}},
      {"LF line ends", "abc\ndef\nghi\n", 1, {{FindingKind::kLfLineEnds, 3, {1}}}},
      {"LF inside lines", "a\r\nb\nc\r\nd\r\ne\nf\n\r\n", 4, {{FindingKind::kLoneLf, 2, {2, 4}}}},
      {"CR alone", "a\rb\rc\r\n", 3, {{FindingKind::kLoneCr, 2, {}}}},
      {"CR alone at the end", "a\r", 1, {{FindingKind::kLoneCr, 1, {}}}},
      {"NUL", std::string("a\r\nb\0c\r\n\0\r\n", 11), 3, {{FindingKind::kNul, 2, {2, 3}}}},
      {"NUL inside a character",
       std::string("\x93\0\x8c\r\n", 5),
       1,
       {{FindingKind::kNul, 1, {1}}}},
      {"0x1A inside",
       "a\x1A"
       "b\r\n\x1A\r\n",
       2,
       {{FindingKind::kEndMarkInside, 2, {1, 2}}}},
      {"too long",
       "ok\r\n" + long_line + "\r\n" + long_line + "x",
       3,
       {{FindingKind::kLongLine, 2, {2, 3}}}},
      {"unassigned pair", "ok\r\nab\x85\x40z\r\n", 2, {{FindingKind::kNotSjis, 1, {2}}}},
      {"lead byte at the line end",
       kanji + "\x93\r\nx\x93",
       2,
       {{FindingKind::kNotSjis, 2, {1, 2}}}},
      {"UTF-8 lines",
       "\xE6\x9D\xB1\xE4\xBA\xAC\r\n" + kanji + "\r\nabc \xE3\x81\x82\r\n",
       3,
       {{FindingKind::kUtf8, 2, {1, 3}}, {FindingKind::kNotSjis, 1, {3}}}},
      {"two-byte UTF-8 alone is half-width kana", "\xC2\xB1\xC3\xBD\r\n", 1, {}},
      {"UTF-8 byte-order mark",
       "\xEF\xBB\xBF"
       "abc\r\n",
       1,
       {{FindingKind::kNotSjis, 1, {1}},
        {FindingKind::kUtf8, 1, {1}},
        {FindingKind::kUtf8Bom, 1, {}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const FileCheck f = ByReference(c.bytes, c.bytes.size() + 1);
    EXPECT_EQ(f.lines, c.lines);
    ASSERT_EQ(f.findings.size(), c.want.size()) << Describe(f);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(f.findings[i].kind, c.want[i].kind) << Describe(f);
      EXPECT_EQ(f.findings[i].count, c.want[i].count) << Describe(f);
      EXPECT_EQ(f.findings[i].lines, c.want[i].lines) << Describe(f);
    }
    // Pieces of one byte, and whole lines at once, give the same.
    EXPECT_EQ(Describe(ByReference(c.bytes, 1)), Describe(f));
    EXPECT_EQ(Describe(Fast(c.bytes, GetParam())), Describe(f));
  }
}

TEST(LineCheckTest, TellsTheLongestLineAndTheFirstBadBytes) {
  const FileCheck f = ByReference(
      std::string(40000, 'a') + "\r\n" + std::string(33000, 'b') + "\r\n\x88\x40", 1 << 20);
  ASSERT_EQ(f.findings.size(), 2u);
  EXPECT_EQ(f.findings[0].bytes, 40000u);
  EXPECT_EQ(f.findings[1].detail, "0x88 0x40");
}

// A random file of the pieces that matter: characters of every kind, bad
// pairs, lone lead bytes, every line end, NUL, 0x1A, UTF-8, long runs.
std::string RandomFile(std::mt19937* random) {
  static const std::vector<std::string> kPieces = {
      "a",
      "12",
      " ",
      Sjis("東"),
      Sjis("あ"),
      Sjis("ア"),
      Sjis("　"),
      Sjis("①"),
      "\xE0\x40",
      "\xED\x40",
      "\xFA\x55",
      "\xA0",
      "\xFD",
      "\xB1",
      "\x85\x40",
      "\x82\xF9",
      "\x88\x40",
      "\x81",
      "\xE0",
      "\r\n",
      "\r",
      "\n",
      "\r\r\n",
      std::string(1, '\0'),
      "\x1A",
      "\xE6\x9D\xB1",
      "\xF0\x9F\x98\x80",
      "\xC3\xA9",
      "\x93\x8c\x8b\x9e",
  };
  std::string bytes;
  const size_t pieces = (*random)() % 300;
  for (size_t i = 0; i < pieces; ++i) {
    if ((*random)() % 100 == 0) bytes.append(kMaxLineBytes - 10 + (*random)() % 20, 'y');
    bytes += kPieces[(*random)() % kPieces.size()];
  }
  if ((*random)() % 4 == 0) bytes += "\x1A";
  return bytes;
}

// Every pair of a lead byte and the byte after it, at every place of the
// 64 bytes the kernels classify at once: the pairs the kernels decide
// themselves give the reference's findings, line for line.
TEST_P(LineKernelTest, EveryPairAtEveryPlace) {
  std::string bytes;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      bytes.append(static_cast<size_t>(lead * 7 + trail) % 67, 'a');
      bytes += static_cast<char>(lead);
      bytes += static_cast<char>(trail);
      bytes += "\r\n";
    }
  }
  const FileCheck want = ByReference(bytes, bytes.size());
  ASSERT_EQ(Describe(Fast(bytes, GetParam())), Describe(want));
  // Each bad pair alone in a file, so that the first lines say which.
  for (int lead = 0x81; lead <= 0x9F; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string line = std::string(static_cast<size_t>(trail) % 67, 'a') +
                               static_cast<char>(lead) + static_cast<char>(trail) + "\r\n";
      const std::string file = line + line + line;
      ASSERT_EQ(Describe(Fast(file, GetParam())), Describe(ByReference(file, file.size())))
          << std::hex << lead << " " << trail;
    }
  }
}

// Whole lines at once give what the reference gives byte by byte, also
// where a file is fed in pieces that end after line ends.
TEST_P(LineKernelTest, WholeLinesGiveWhatTheReferenceGives) {
  std::mt19937 random(17);
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = RandomFile(&random);
    SCOPED_TRACE(round);
    const std::string want = Describe(ByReference(bytes, 1));
    ASSERT_EQ(Describe(Fast(bytes, GetParam())), want);
    // In pieces, each ending after a CR whose next byte is known.
    LineCheck c(bytes.size(), 0, GetParam());
    size_t at = 0;
    while (at < bytes.size()) {
      size_t cut = std::min(bytes.size(), at + 1 + random() % 200);
      while (cut < bytes.size() && !(bytes[cut - 1] == '\r' && bytes[cut] != '\n') &&
             !(cut >= 2 && bytes[cut - 2] == '\r' && bytes[cut - 1] == '\n')) {
        ++cut;
      }
      if (c.AtLineStart()) {
        c.FeedLines(bytes.data() + at, cut - at);
      } else {
        c.Feed(bytes.data() + at, cut - at);
      }
      at = cut;
    }
    FileCheck f;
    c.Finish(&f);
    ASSERT_EQ(Describe(f), want);
  }
}

// A data set with a fault in each of several files, checked as the window
// would read it.
class CheckDataSetTest : public ::testing::Test {
 protected:
  CheckDataSetTest() {
    for (int code = 1; code <= kPrefectureCount; ++code) {
      dir_.WriteFile("2026/" + DataFileBaseName(code), "ok\r\n\x1A");
    }
  }
  std::string Folder() const { return dir_.path() + Env::kSeparator + "2026"; }
  const FileCheck& Of(const DataSetCheck& c, int code) { return c.files[code - 1]; }
  TempFolder dir_;
};

TEST_F(CheckDataSetTest, NamesEachFaultWithItsLine) {
  dir_.WriteFile("2026/02.dat", "a\r\n" + std::string(kMaxLineBytes + 1, 'x') + "\r\n");
  dir_.WriteFile("2026/03.dat", "a\nb\nc\n");
  dir_.WriteFile("2026/04.dat", std::string("a\r\nb\0\r\n", 7));
  dir_.WriteFile("2026/05.dat", "a\r\nb\r\n\xE6\x9D\xB1\xE4\xBA\xAC\r\n");
  dir_.WriteFile("2026/06.dat",
                 "a\x1A"
                 "b\r\n");
  dir_.WriteFile("2026/07.dat", "a\r\n\x85\x40\r\n");
  dir_.WriteFile("2026/08.dat", "a\rb\r");
  std::filesystem::remove(Folder() + Env::kSeparator + "09.dat");
  std::filesystem::remove(Folder() + Env::kSeparator + "10.dat");
  dir_.WriteFile("2026/10.DAT", "x\r\n");
  std::filesystem::remove(Folder() + Env::kSeparator + "11.dat");
  std::filesystem::create_directory(Folder() + Env::kSeparator + "11.dat");

  const DataSetCheck c = CheckDataSet(Env::Default(), Folder(), 3);
  EXPECT_FALSE(c.clean());
  const struct {
    int code;
    Severity verdict;
    FindingKind kind;
    std::vector<uint64_t> lines;
  } kWant[] = {
      {2, Severity::kFails, FindingKind::kLongLine, {2}},
      {3, Severity::kWarns, FindingKind::kLfLineEnds, {1}},
      {4, Severity::kWarns, FindingKind::kNul, {2}},
      {5, Severity::kWarns, FindingKind::kUtf8, {3}},
      {6, Severity::kWarns, FindingKind::kEndMarkInside, {1}},
      {7, Severity::kWarns, FindingKind::kNotSjis, {2}},
      {8, Severity::kNote, FindingKind::kLoneCr, {}},
      {9, Severity::kFails, FindingKind::kMissing, {}},
#ifndef _WIN32
      // Windows' names do not depend on case: 10.dat is 10.DAT there.
      {10, Severity::kNote, FindingKind::kOtherCase, {}},
#endif
      {11, Severity::kFails, FindingKind::kNotRegular, {}},
  };
  for (const auto& w : kWant) {
    SCOPED_TRACE(w.code);
    const FileCheck& f = Of(c, w.code);
    EXPECT_EQ(f.verdict, w.verdict);
    ASSERT_EQ(f.findings.size(), 1u) << Describe(f);
    EXPECT_EQ(f.findings[0].kind, w.kind);
    EXPECT_EQ(f.findings[0].lines, w.lines);
  }
  EXPECT_EQ(Of(c, 1).verdict, Severity::kClean);
  EXPECT_EQ(Of(c, 1).lines, 1u);
  EXPECT_EQ(Of(c, 10).lines, 1u);
#ifndef _WIN32
  EXPECT_EQ(Of(c, 10).found, "10.DAT");
  EXPECT_THAT(CheckReport(c), HasSubstr("read as 10.DAT"));
#endif

  // The report names every file and says what the window does.
  const std::string report = CheckReport(c);
  EXPECT_THAT(report, HasSubstr("39 of 47 files are searched cleanly, 3 fail, 5 warn"));
  EXPECT_THAT(report, HasSubstr("02.dat 青森県   fails"));
  EXPECT_THAT(report, HasSubstr("(line 2; the longest 32,768 bytes)"));
  const std::string json = CheckJson(c);
  EXPECT_THAT(json, HasSubstr("\"clean\": false"));
  EXPECT_THAT(json, HasSubstr("{\"code\": 2, \"prefecture\": \"青森県\", \"name\": \"02.dat\""));
  EXPECT_THAT(json, HasSubstr("\"kind\": \"line-too-long\", \"severity\": \"fails\", \"count\": 1, "
                              "\"lines\": [2], \"bytes\": 32768"));
}

TEST_F(CheckDataSetTest, ACleanSetAndAMissingOne) {
  DataSetCheck c = CheckDataSet(Env::Default(), Folder(), 0);
  EXPECT_TRUE(c.clean());
  EXPECT_THAT(CheckReport(c), HasSubstr("47 of 47 files are searched cleanly."));
  c = CheckDataSet(Env::Default(), Folder() + "x", 0);
  EXPECT_FALSE(c.clean());
  EXPECT_TRUE(c.folder_missing);
  EXPECT_THAT(CheckReport(c), HasSubstr("there is no such folder"));
}

// The tests of whole files in blocks and pieces, on each line kernel.
class CheckDataSetKernelTest : public CheckDataSetTest,
                               public ::testing::WithParamInterface<SimdLevel> {
 protected:
  void SetUp() override {
    if (!SimdSupported(GetParam())) GTEST_SKIP() << SimdName(GetParam()) << " not supported here";
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, CheckDataSetKernelTest, TESORA_LINE_KERNELS);

// A file spread over many blocks, with faults near the blocks' ends.
TEST_P(CheckDataSetKernelTest, LargeFilesAcrossBlocks) {
  std::string big;
  const std::string line = Sjis("山田太郎　東京都千代田区１－２－３") + "\r\n";
  while (big.size() < (size_t{9} << 20)) big += line;
  big += "bad\x85\x40\r\n";
  big += std::string(100000, 'z') + "\r\n";
  big += line;
  dir_.WriteFile("2026/13.dat", big);
  for (uint64_t piece : {uint64_t{1} << 20, kCheckPieceBytes}) {
    const DataSetCheck c = CheckDataSet(Env::Default(), Folder(), 0, piece, GetParam());
    const FileCheck& f = Of(c, 13);
    EXPECT_EQ(Describe(f), Describe(ByReference(big, 1 << 20))) << piece;
    EXPECT_EQ(f.verdict, Severity::kFails);
  }
}

// A file checked in pieces of whole lines, by several threads at once,
// gives what the reference gives reading it through: pieces of a few bytes
// up, whose cuts fall on every kind of place.
TEST_P(CheckDataSetKernelTest, PiecesGiveWhatTheWholeGives) {
  // The cutting is the same on every platform: under Wine, where reads cost
  // more, fewer rounds and pieces show that the reads at offsets serve it.
#ifdef _WIN32
  constexpr int kRounds = 2;
  const std::vector<uint64_t> kSizes = {97, 20000};
#else
  constexpr int kRounds = 20;
  const std::vector<uint64_t> kSizes = {5, 97, 1000, kCheckPieceBytes};
#endif
  std::mt19937 random(29);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string bytes = RandomFile(&random);
    dir_.WriteFile("2026/13.dat", bytes);
    const std::string want = Describe(ByReference(bytes, 1));
    for (uint64_t piece : kSizes) {
      const DataSetCheck c = CheckDataSet(Env::Default(), Folder(), 4, piece, GetParam());
      ASSERT_EQ(Describe(Of(c, 13)), want) << piece;
    }
  }
}

#ifndef _WIN32
TEST_F(CheckDataSetTest, AFileTheUserMayNotRead) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root to run a part as another user";
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(Folder().c_str(), 0755);
  for (int code = 1; code <= kPrefectureCount; ++code) {
    ::chmod(DataFileName(Folder(), code).c_str(), 0644);
  }
  ::chmod(DataFileName(Folder(), 13).c_str(), 0600);
  const std::string folder = Folder();
  EXPECT_EQ(RunAsOtherUser([&] {
              const DataSetCheck c = CheckDataSet(Env::Default(), folder, 1);
              const FileCheck& f = c.files[12];
              return f.verdict == Severity::kFails && f.findings.size() == 1 &&
                             f.findings[0].kind == FindingKind::kUnreadable
                         ? 0
                         : 1;
            }),
            0);
}
#endif

}  // namespace
}  // namespace tesora::data
