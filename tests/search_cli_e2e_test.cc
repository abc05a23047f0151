// End to end: the built tesora-search run on a data set written by the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#ifndef _WIN32
#include "platform/testing/real_files.h"
#endif
#include "run_program.h"

namespace tesora {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kProgram = TESORA_SEARCH_BIN;

// Two entries, in Shift-JIS bytes:
//   東京都千代田区 山田商店 03-1111-2222
//   大阪府大阪市 山田工務店 06-1111-2222
const std::string kTokyoSjis =
    "\x93\x8c\x8b\x9e\x93\x73\x90\xe7\x91\xe3\x93\x63\x8b\xe6 \x8e\x52\x93\x63\x8f\xa4\x93\x58 "
    "03-1111-2222";
const std::string kOsakaSjis =
    "\x91\xe5\x8d\xe3\x95\x7b\x91\xe5\x8d\xe3\x8e\x73 \x8e\x52\x93\x63\x8d\x48\x96\xb1\x93\x58 "
    "06-1111-2222";
const std::string kTokyoUtf8 = "東京都千代田区 山田商店 03-1111-2222";
const std::string kOsakaUtf8 = "大阪府大阪市 山田工務店 06-1111-2222";
const std::string kYamadaSjis = "\x8e\x52\x93\x63";  // 山田
const std::string kSep(1, Env::kSeparator);

class SearchCliEndToEnd : public ::testing::Test {
 protected:
  // The data set in the folder "2026" below the test's folder: every
  // prefecture has a file, 13 and 27 with one entry each (CR LF and an end
  // mark), the others empty.
  SearchCliEndToEnd() {
    for (int code = 1; code <= 47; ++code) {
      std::string name = std::string("2026/") + static_cast<char>('0' + code / 10) +
                         static_cast<char>('0' + code % 10) + ".dat";
      dir_.WriteFile(name, "");
    }
    dir_.WriteFile("2026/13.dat", kTokyoSjis + "\r\n\x1a");
    dir_.WriteFile("2026/27.dat", "\r\n" + kOsakaSjis + "\r\n");
  }

  ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(kProgram, args, dir_.path());
  }

  TempFolder dir_;
};

TEST_F(SearchCliEndToEnd, DefaultFolderAndUtf8Output) {
  ProgramRun r = Run({"--pref", "27,東京", "山田"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kTokyoUtf8 + "\n" + kOsakaUtf8 + "\n\n***** 検索完了（ 2件）\n");
  EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(SearchCliEndToEnd, RawOutputIsTheResultTextByteForByte) {
  ProgramRun r =
      Run({"--raw", "--data", dir_.path() + kSep + "2026", "--all", AnsiArgument(kYamadaSjis)});
  EXPECT_EQ(r.exit_code, 0);
  // "***** 検索完了（ 2件）" in Shift-JIS.
  EXPECT_EQ(r.out,
            kTokyoSjis + "\r\n" + kOsakaSjis +
                "\r\n\r\n***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 2\x8c\x8f\x81\x6a\r\n");
  EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(SearchCliEndToEnd, RelativeDataFolder) {
  ProgramRun r = Run({"--data", "2026", "--pref", "13", "千代田"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kTokyoUtf8 + "\n\n***** 検索完了（ 1件）\n");
}

TEST_F(SearchCliEndToEnd, RefusalInShiftJis) {
  ProgramRun r = Run({"--raw", AnsiArgument(kYamadaSjis)});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.out, IsEmpty());
  // "都道府県を選択していません" in Shift-JIS.
  EXPECT_EQ(
      r.err,
      "tesora-search: \x93\x73\x93\xb9\x95\x7b\x8c\xa7\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4"
      "\x82\xa2\x82\xdc\x82\xb9\x82\xf1\n");
}

TEST_F(SearchCliEndToEnd, MissingFileFailsNamingIt) {
  std::filesystem::remove(dir_.path() + "/2026/27.dat");
  ProgramRun r = Run({"--pref", "13,27", "山田"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err,
            "tesora-search: " + dir_.path() + kSep + "2026" + kSep + "27.dat: not found (63)\n");
}

#ifndef _WIN32
// A data file that is no regular file fails as an unreadable one does:
// exit 1, with the file, the reason and its number. A FIFO once made the
// search wait for ever, /dev/zero read as an empty file.
TEST_F(SearchCliEndToEnd, DataFilesThatAreNoRegularFilesFail) {
  const std::string data = dir_.path() + "/2026/";
  std::filesystem::remove(data + "13.dat");
  std::filesystem::remove(data + "27.dat");
  GuardedFifo fifo(data + "13.dat");
  std::filesystem::create_symlink("/dev/zero", data + "27.dat");
  for (const char* pref : {"13", "27"}) {
    SCOPED_TRACE(pref);
    for (const char* threads : {"1", "4"}) {
      ProgramRun r = Run({"--pref", pref, "--threads", threads, "山田"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_THAT(r.out, IsEmpty());
      EXPECT_EQ(r.err, "tesora-search: " + data + pref + ".dat: access refused (75)\n");
    }
  }
  EXPECT_FALSE(fifo.rescued()) << "the search waited for the FIFO";
}

// A data file of a gigabyte that holds nothing but NULs (here a sparse one):
// the search holds no more than a few chunks of it at once, on one thread
// as on several. Before, one thread held all of it (1028 MiB).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(SearchCliEndToEnd, AFileOfNulsIsNotHeldInMemory) {
  dir_.WriteFile("2026/13.dat", "");
  std::filesystem::resize_file(dir_.path() + "/2026/13.dat", uintmax_t{1} << 30);
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(threads);
    ProgramRun r = Run({"--pref", "13", "--threads", threads, "山田"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("（ 0件）"));
    EXPECT_LT(r.peak_rss_kib, 64 * 1024);
  }
}
#endif
#endif  // _WIN32

TEST_F(SearchCliEndToEnd, UsageAndHelp) {
  ProgramRun usage = Run({});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_THAT(usage.out, IsEmpty());
  EXPECT_THAT(usage.err, HasSubstr("Usage: tesora-search"));

  ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: tesora-search"));
  EXPECT_THAT(help.err, IsEmpty());
}

}  // namespace
}  // namespace tesora
