// The scan at the edges of its input, through what callers see, for both
// ways of running it: the Shift-JIS lead-byte ranges at their edge bytes,
// the limit of names, data files that are no regular files, paths that go
// through a file, and names that differ only in case.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/fake_env.h"
#include "platform/testing/temp_folder.h"
#include "search/match.h"
#include "search/result_text.h"
#include "search/scan.h"

#ifndef _WIN32
#include "platform/testing/real_files.h"
#endif

namespace tesora {
namespace {

const std::string kSep(1, Env::kSeparator);

ResultText Scan(Env* env, const std::string& folder, const std::string& word, ScanMethod method,
                std::initializer_list<int> codes = {1}) {
  ScanRequest req;
  req.words[0] = word;
  for (int code : codes) req.flags[code - 1] = 1;
  req.data_folder = folder;
  ScanOptions options;
  options.method = method;
  options.threads = 2;
  TextFiles files(env);
  ResultText r;
  RunScan(req, &files, options, &r);
  EXPECT_FALSE(files.IsOpen(kScanChannel));
  return r;
}

std::string ResultOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text + "\r\n" + CompletionLine(static_cast<int>(lines.size())) + "\r\n";
}

class ScanEdgesTest : public ::testing::TestWithParam<ScanMethod> {};

INSTANTIATE_TEST_SUITE_P(BothWays, ScanEdgesTest,
                         ::testing::Values(ScanMethod::kFast, ScanMethod::kSimple),
                         [](const ::testing::TestParamInfo<ScanMethod>& p) {
                           return p.param == ScanMethod::kFast ? "Fast" : "Simple";
                         });

// A byte from 0x81 to 0x9F or from 0xE0 to 0xFC begins a two-byte
// character, so the byte after it is no character of its own; the bytes
// just outside the ranges are characters of one byte.
struct LeadCase {
  unsigned char byte;
  bool lead;
};
const LeadCase kLeadEdges[] = {
    {0x40, false}, {0x7F, false}, {0x80, false}, {0x81, true},  {0x82, true},  {0x9E, true},
    {0x9F, true},  {0xA0, false}, {0xA1, false}, {0xDF, false}, {0xE0, true},  {0xE1, true},
    {0xFB, true},  {0xFC, true},  {0xFD, false}, {0xFE, false}, {0xFF, false},
};

TEST(LeadByteTest, RangesAtTheirEdgeBytes) {
  for (const LeadCase& c : kLeadEdges) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::string b(1, static_cast<char>(c.byte));
    // "A" after the byte is the second half of a character, or a character.
    EXPECT_EQ(WordOccurs(b + "A", "A"), !c.lead);
    // After a whole two-byte character, "A" always begins one.
    EXPECT_TRUE(WordOccurs(std::string("\x88\x9f") + b + "A", b + "A"));
  }
}

TEST_P(ScanEdgesTest, LeadByteRangesAtTheirEdgeBytes) {
  FakeEnv env;
  std::string data;
  std::vector<std::string> hits;
  // Short lines, and lines long enough for the fast way's vector code to
  // look at the byte.
  for (size_t pad : {1u, 70u, 200u}) {
    for (const LeadCase& c : kLeadEdges) {
      const std::string line = std::string(pad, 'Z') + static_cast<char>(c.byte) + "A";
      data += line + "\r\n";
      if (!c.lead) hits.push_back(line);
    }
  }
  env.SetFile(FakePath("/d/01.dat"), data);
  ResultText r = Scan(&env, FakePath("/d"), "A", GetParam());
  ASSERT_FALSE(r.failed()) << r.failure().ToString();
  EXPECT_EQ(r.text(), ResultOf(hits));
}

// A name of 259 bytes opens; one of 260 is a bad name (55), whichever way
// the scan runs.
TEST_P(ScanEdgesTest, TheNameLimit) {
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    const std::string folder =
        FakePath("/") + std::string(length - std::string("/ /01.dat").size() + 1, 'f');
    ASSERT_EQ(DataFileName(folder, 1).size(), length);
    FakeEnv env;
    env.SetFile(DataFileName(folder, 1), "a hit\r\n");
    ResultText r = Scan(&env, folder, "hit", GetParam());
    if (length < 260) {
      EXPECT_FALSE(r.failed()) << r.failure().ToString();
      EXPECT_EQ(r.text(), ResultOf({"a hit"}));
    } else {
      EXPECT_TRUE(r.failed());
      EXPECT_EQ(r.failure().error_number(), 55);
      EXPECT_EQ(r.failure().path(), DataFileName(folder, 1));
      EXPECT_EQ(env.opens(), 0);
    }
  }
}

TEST_P(ScanEdgesTest, APathThroughAFileIsNotFound) {
  TempFolder dir;
  dir.WriteFile("file", "x");
  const std::string folder = dir.path() + kSep + "file" + kSep + "2026";
  ResultText r = Scan(Env::Default(), folder, "x", GetParam());
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().error_number(), 63);
  EXPECT_EQ(r.failure().path(), DataFileName(folder, 1));
}

TEST_P(ScanEdgesTest, AFolderAsADataFileFails) {
  TempFolder dir;
  std::filesystem::create_directories(std::filesystem::path(dir.path()) / "d" / "01.dat");
  const std::string folder = dir.path() + kSep + "d";
  ResultText r = Scan(Env::Default(), folder, "x", GetParam());
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().error_number(), 75);
  EXPECT_EQ(r.failure().path(), DataFileName(folder, 1));
}

// A data file that is no regular file fails as an unreadable file does,
// naming it, and is never waited for: a FIFO once hung the search for ever,
// /dev/zero and the files of /proc once read as empty files.
#ifndef _WIN32
TEST_P(ScanEdgesTest, DataFilesThatAreNoRegularFilesFail) {
  TempFolder dir;
  const std::string d = dir.path() + "/d";
  std::filesystem::create_directory(d);
  GuardedFifo fifo(d + "/01.dat");
  std::filesystem::create_symlink("/dev/zero", d + "/02.dat");
  std::filesystem::create_symlink("/proc/self/status", d + "/03.dat");
  for (int code = 1; code <= 3; ++code) {
    SCOPED_TRACE(code);
    ResultText r = Scan(Env::Default(), d, "x", GetParam(), {code});
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failure().error_number(), 75);
    EXPECT_EQ(r.failure().path(), DataFileName(d, code));
  }
  EXPECT_FALSE(fifo.rescued()) << "the scan waited for the FIFO";
}
#endif

// A data set copied from a system whose names ignore case: 01.DAT serves
// for 01.dat when there is no 01.dat, and the exact name wins.
TEST_P(ScanEdgesTest, NamesThatDifferOnlyInCase) {
  FakeEnv env;
  env.SetFile(FakePath("/d/01.DAT"), "one hit\r\n");
  env.SetFile(FakePath("/d/02.dat"), "two exact hit\r\n");
  env.SetFile(FakePath("/d/02.DAT"), "two upper hit\r\n");
  env.SetFile(FakePath("/d/03.Dat"), "three mixed hit\r\n");
  env.SetFile(FakePath("/d/03.DAT"), "three upper hit\r\n");  // first in byte order
  env.SetFile(FakePath("/d/04.data"), "not the name\r\n");
  ResultText r = Scan(&env, FakePath("/d"), "hit", GetParam(), {1, 2, 3});
  ASSERT_FALSE(r.failed()) << r.failure().ToString();
  EXPECT_EQ(r.text(), ResultOf({"one hit", "two exact hit", "three upper hit"}));

  r = Scan(&env, FakePath("/d"), "hit", GetParam(), {4});
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().error_number(), 63);
  EXPECT_EQ(r.failure().path(), FakePath("/d/04.dat"));

  // The file that stands in fails under its own name.
  env.SetFile(FakePath("/d/05.DAT"), "refused hit\r\n");
  env.FailOpen(FakePath("/d/05.DAT"), Reason::kAccessRefused);
  r = Scan(&env, FakePath("/d"), "hit", GetParam(), {5});
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().error_number(), 75);
  EXPECT_EQ(r.failure().path(), FakePath("/d/05.DAT"));

  // On the real file system too (on Windows its names ignore case anyway).
  TempFolder dir;
  dir.WriteFile("d/01.DAT", "real hit\r\n");
  r = Scan(Env::Default(), dir.path() + kSep + "d", "hit", GetParam());
  ASSERT_FALSE(r.failed()) << r.failure().ToString();
  EXPECT_EQ(r.text(), ResultOf({"real hit"}));
}

}  // namespace
}  // namespace tesora
