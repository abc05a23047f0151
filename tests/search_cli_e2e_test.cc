// End to end: the built tesora-search run on a data set written by the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/messages.h"
#include "cli/program_text.h"
#include "platform/env.h"
#include "platform/program.h"
#include "platform/status.h"
#include "platform/text_output.h"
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

// "***** 検索完了（ 2件）" in Shift-JIS.
const std::string kTwoHitsSjis = "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 2\x8c\x8f\x81\x6a";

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
    // The messages the programs write: English in the C locale on POSIX; on
    // Windows the language of the (Japanese) system, as here.
    SetMessageLanguage(PreferredLanguage());
  }
  ~SearchCliEndToEnd() override { SetMessageLanguage(UserLanguage::kEnglish); }

  ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(kProgram, args, dir_.path());
  }

#ifndef _WIN32
  ScopedEnvironment lc_all_{"LC_ALL", "C"};
#endif
  TempFolder dir_;
};

// Written to a file, the result is in the user's encoding: on Windows the
// console's code page, 932 here, with CR LF, which is the result text as the
// window holds it; on POSIX the locale's, UTF-8, with LF. --encoding picks
// another.
TEST_F(SearchCliEndToEnd, OutputToAFileInTheUsersEncoding) {
  const std::string utf8 = kTokyoUtf8 + "\n" + kOsakaUtf8 + "\n\n***** 検索完了（ 2件）\n";
  const std::string sjis = kTokyoSjis + "\r\n" + kOsakaSjis + "\r\n\r\n" + kTwoHitsSjis + "\r\n";
  ProgramRun r = Run({"--pref", "27,東京", "山田"});
  EXPECT_EQ(r.exit_code, 0);
#ifdef _WIN32
  EXPECT_EQ(r.out, sjis);
#else
  EXPECT_EQ(r.out, utf8);
#endif
  EXPECT_THAT(r.err, IsEmpty());

  std::string sjis_lf = sjis;
  for (size_t at; (at = sjis_lf.find("\r\n")) != std::string::npos;) sjis_lf.erase(at, 1);
  std::string utf8_crlf;
  for (char c : utf8) utf8_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const char* encoding : {"utf-8", "cp932"}) {
    SCOPED_TRACE(encoding);
    r = Run({"--encoding", encoding, "--pref", "27,東京", "山田"});
    EXPECT_EQ(r.exit_code, 0);
    const bool cp932 = std::string(encoding) == "cp932";
#ifdef _WIN32
    EXPECT_EQ(r.out, cp932 ? sjis : utf8_crlf);
#else
    EXPECT_EQ(r.out, cp932 ? sjis_lf : utf8);
#endif
  }
}

TEST_F(SearchCliEndToEnd, RawOutputIsTheResultTextByteForByte) {
  ProgramRun r =
      Run({"--raw", "--data", dir_.path() + kSep + "2026", "--all", AnsiArgument(kYamadaSjis)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kTokyoSjis + "\r\n" + kOsakaSjis + "\r\n\r\n" + kTwoHitsSjis + "\r\n");
  EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(SearchCliEndToEnd, RelativeDataFolder) {
  ProgramRun r = Run({"--data", "2026", "--pref", "13", "千代田"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, TextAsWritten(kTokyoUtf8 + "\n\n***** 検索完了（ 1件）\n"));
}

// With --raw the messages are Shift-JIS too: the refusal as the window's box
// holds it, with what to do.
TEST_F(SearchCliEndToEnd, RefusalInShiftJis) {
  ProgramRun r = Run({"--raw", AnsiArgument(kYamadaSjis)});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.out, IsEmpty());
  std::string want;
  Cp932Encoder(SystemLineEnd())
      ->Encode(ErrorLines("tesora-search", Text(Msg::kSearchNoPrefecture)), &want);
  EXPECT_EQ(r.err, want);
  if (MessageLanguage() == UserLanguage::kJapanese) {
    // "都道府県を選択していません" in Shift-JIS.
    EXPECT_THAT(r.err, StartsWith("tesora-search: \x93\x73\x93\xb9\x95\x7b\x8c\xa7\x82\xf0\x91"
                                  "\x49\x91\xf0\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1"));
  }
}

TEST_F(SearchCliEndToEnd, MissingFileFailsNamingIt) {
  std::filesystem::remove(dir_.path() + "/2026/27.dat");
  ProgramRun r = Run({"--pref", "13,27", "山田"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, IsEmpty());
  const std::string path = dir_.path() + kSep + "2026" + kSep + "27.dat";
  EXPECT_EQ(r.err,
            TextAsWritten(ErrorLines("tesora-search",
                                     StatusText(Status::Error(Reason::kNotFound, path)) + "\n" +
                                         Format(Msg::kSearchCheckDataSet, {"tesora-data check"}))));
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
      EXPECT_THAT(r.err,
                  StartsWith("tesora-search: " + data + pref + ".dat: access refused (75)\n"));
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

TEST_F(SearchCliEndToEnd, UsageHelpAndVersion) {
  ProgramRun usage = Run({});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_THAT(usage.out, IsEmpty());
  EXPECT_THAT(usage.err, HasSubstr(TextAsWritten(std::string(Text(Msg::kSearchUsage)))));

  ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, StartsWith(TextAsWritten(std::string(Text(Msg::kSearchUsage)))));
  EXPECT_THAT(help.err, IsEmpty());

  ProgramRun version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, TextAsWritten(VersionText("tesora-search")));
#ifndef _WIN32
  EXPECT_THAT(version.out, HasSubstr("\nICU "));
#endif
}

#ifndef _WIN32
// The language comes from the locale's variables: LANG=C is English, a
// Japanese locale Japanese (whether or not it is installed).
TEST_F(SearchCliEndToEnd, MessagesInTheLocalesLanguage) {
  struct Case {
    const char* lc_all;
    const char* lang;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, "C", "tesora-search: no prefecture selected: add --pref 東京"},
      {nullptr, "ja_JP.UTF-8", "tesora-search: 都道府県を選択していません（--pref 東京"},
      {"C", "ja_JP.UTF-8", "tesora-search: no prefecture selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ScopedEnvironment lc_all("LC_ALL", c.lc_all);
    ScopedEnvironment lang("LANG", c.lang);
    ScopedEnvironment messages("LC_MESSAGES", nullptr);
    ScopedEnvironment language("LANGUAGE", nullptr);
    ProgramRun r = Run({"山田"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, StartsWith(c.want));
  }
}
#endif

// A current folder whose name code page 932 lacks: on Windows it has no
// name for the system's file calls, so the window cannot use it, and the
// command says so, naming it as the user sees it; given with --data it is
// refused the same way. On POSIX, whose names are bytes, it is a folder
// like any other, for the window too.
TEST_F(SearchCliEndToEnd, FolderNameOutsideCodePage932) {
  const std::filesystem::path cafe = std::filesystem::path(dir_.path()) / u8"Café";
  std::filesystem::create_directories(cafe / "2026");
  std::filesystem::copy_file(std::filesystem::path(dir_.path()) / "2026" / "13.dat",
                             cafe / "2026" / "13.dat");
  const std::string cafe_text = dir_.path() + kSep + "Café";
  ProgramRun r = RunProgram(kProgram, {"--encoding", "utf-8", "--pref", "13", "山田"}, cafe_text);
  ProgramRun data =
      Run({"--encoding", "utf-8", "--data", "Café" + kSep + "2026", "--pref", "13", "山田"});
#ifdef _WIN32
  for (const ProgramRun& run : {r, data}) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.out, IsEmpty());
  }
  const std::string unusable = Format(Msg::kFolderNoSystemForm, {cafe_text});
  EXPECT_EQ(r.err, "tesora-search: " + unusable + "\r\n");
  EXPECT_EQ(data.err, "tesora-search: " +
                          Format(Msg::kFolderNoSystemForm, {"Café" + kSep + "2026"}) + "\r\n");
#else
  for (const ProgramRun& run : {r, data}) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, kTokyoUtf8 + "\n\n***** 検索完了（ 1件）\n");
  }
#endif
}

}  // namespace
}  // namespace tesora
