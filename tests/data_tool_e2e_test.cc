// End to end: data sets made by tesora-data import from exports, searched
// by tesora-search; tesora-data check on them; its messages in both
// languages; an import killed part-way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/program_text.h"
#include "platform/env.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "run_program.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace tesora {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

const std::string kData = TESORA_DATA_BIN;
const std::string kSearch = TESORA_SEARCH_BIN;
const std::string kMkdata = TESORA_MKDATA_BIN;
const std::string kSep(1, Env::kSeparator);

// "01.dat" .. "47.dat".
std::string DataFileBaseName(int code) {
  return std::string(1, static_cast<char>('0' + code / 10)) + static_cast<char>('0' + code % 10) +
         ".dat";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder, by name.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = Slurp(e.path().string());
  }
  return files;
}

// What follows "{1}" in the text of `id`, with `args` (the first of which,
// a path the program names in its own way, say, is left out).
std::string After(Msg id, std::initializer_list<std::string_view> args) {
  std::string_view text = Text(id);
  text.remove_prefix(text.find("{1}") + 3);
  return Format(text, args);
}

class DataToolEndToEnd : public ::testing::Test {
 protected:
  // The messages the program writes: English in the C locale on POSIX; on
  // Windows in the language of the (Japanese) system, as here.
  DataToolEndToEnd() { SetMessageLanguage(PreferredLanguage()); }
  ~DataToolEndToEnd() override { SetMessageLanguage(UserLanguage::kEnglish); }

  ProgramRun Data(const std::vector<std::string>& args) {
    return RunProgram(kData, args, dir_.path());
  }
  // The lines tesora-search --raw finds for the word (UTF-8) in one
  // prefecture, in Shift-JIS, the summary left off.
  std::vector<std::string> Found(int pref, const std::string& word) {
    const ProgramRun r = RunProgram(
        kSearch, {"--raw", "--pref", std::to_string(pref), "--", AnsiArgument(Sjis(word))},
        dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < r.out.size();) {
      const size_t end = r.out.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;  // the empty line before the summary
      lines.push_back(r.out.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
#ifndef _WIN32
  ScopedEnvironment lc_all_{"LC_ALL", "C"};
#endif
  TempFolder dir_;
};

TEST_F(DataToolEndToEnd, ExportsOfEveryKindRoundTripThroughTheSearch) {
  // Lines of 32767 and 32768 bytes once converted: 東京都 (6 bytes), the x's,
  // four more characters (8), the full-width blank before an empty field (2).
  const std::string fits = "東京都" + std::string(kMaxLineBytes - 16, 'x') + "ぴったり";
  const std::string over = "東京都" + std::string(kMaxLineBytes - 15, 'x') + "はみ出し";
  // UTF-8 with its byte-order mark, CR LF, a header, quoted fields. (The
  // summary reaches a file in the user's encoding: TextAsWritten.)
  dir_.WriteFile("utf8.csv",
                 "\xEF\xBB\xBF名前,住所\r\n"
                 "甲商店,東京都千代田区\r\n"
                 "乙商店,京都府京都市東京町\r\n"
                 "\"丙, 商店\",\"大阪府大阪市\r\n北区\"\r\n"
                 "丁商店,沖縄県〜那覇−\r\n"
                 "絵文字😀商店,東京都港区\r\n"
                 "戊商店,住所不明\r\n" +
                     fits + ",\r\n" + over + ",\r\n");
  // Code page 932 text with LF line ends, one record a line.
  dir_.WriteFile("sjis.txt", Sjis("己商店　北海道札幌市\n庚商店　東京都新宿区\n"));
  const ProgramRun made = Data({"import", "utf8.csv", "sjis.txt", "2026"});
  EXPECT_EQ(made.exit_code, 1) << made.err;  // some records left out, the set written
  EXPECT_THAT(made.out, HasSubstr(TextAsWritten("utf8.csv:7: U+1F600 😀")));
  EXPECT_THAT(made.out, HasSubstr(TextAsWritten(Format(Msg::kDataSummaryReason,
                                                       {Text(Msg::kDataLeftOutNoPrefecture), "1"}) +
                                                "\n    utf8.csv:8\n")));
  EXPECT_THAT(made.out,
              HasSubstr(TextAsWritten(
                  Format(Msg::kDataSummaryReason, {Text(Msg::kDataLeftOutTooLong), "1"}) +
                  "\n    utf8.csv:10: " + Format(Msg::kDataDetailLineBytes, {"32,768"}))));

  EXPECT_EQ(Found(13, "商店"), (std::vector<std::string>{Sjis("甲商店　東京都千代田区"),
                                                         Sjis("庚商店　東京都新宿区")}));
  EXPECT_EQ(Found(26, "商店"), std::vector<std::string>{Sjis("乙商店　京都府京都市東京町")});
  EXPECT_EQ(Found(27, "北区"), std::vector<std::string>{Sjis("丙, 商店　大阪府大阪市 北区")});
  EXPECT_EQ(Found(47, "那覇"), std::vector<std::string>{Sjis("丁商店　沖縄県～那覇－")});
  EXPECT_EQ(Found(1, "札幌"), std::vector<std::string>{Sjis("己商店　北海道札幌市")});
  EXPECT_EQ(Found(13, "ぴったり"), std::vector<std::string>{Sjis(fits + "　")});
  EXPECT_TRUE(Found(13, "はみ出し").empty());
  EXPECT_TRUE(Found(13, "絵文字").empty());

  // Every file of the set is what the window reads cleanly.
  const ProgramRun check = Data({"check", "2026"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(check.out.substr(0, check.out.find('\n') + 1),
            TextAsWritten(Format(Msg::kDataCheckClean, {"2026", "47"}) + "\n"));
  for (int code = 1; code <= 47; ++code) {
    const std::string bytes = Slurp(dir_.path() + kSep + "2026" + kSep + DataFileBaseName(code));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1A') << code;
  }
}

TEST_F(DataToolEndToEnd, CheckSaysWhatIsWrongAndFromWhere) {
  for (int code = 1; code <= 47; ++code) {
    dir_.WriteFile("2026" + kSep + DataFileBaseName(code), "ok\r\n");
  }
  dir_.WriteFile("2026" + kSep + "13.dat", "a\nb\nc\n");
  fs::remove(dir_.path() + kSep + "2026" + kSep + "47.dat");
  // The current folder's set by default, as the window would read it.
  ProgramRun r = Data({"check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out,
              HasSubstr(TextAsWritten(After(Msg::kDataCheckFailsWarns, {"", "45", "1", "1"}))));
  EXPECT_THAT(r.out, HasSubstr(TextAsWritten(Format(CountText(Msg::kDataFindingLfLineEnds, 3),
                                                    {"3",
                                                     "tesora-data import --replace "
                                                     "SOURCE 2026"}))));
  r = Data({"check", "--json", "2026"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\"kind\": \"lf-line-ends\""));
  EXPECT_THAT(r.out, HasSubstr("\"kind\": \"missing\""));
  r = Data({"check", "--bogus"});
  EXPECT_EQ(r.exit_code, 2);
}

// The commonest mistakes, as the user reads them in either language: the
// message says what to do next. On POSIX the locale's variables choose the
// language; on Windows the system's, which is Japanese here.
TEST_F(DataToolEndToEnd, CommonMistakesInBothLanguages) {
  dir_.WriteFile("a.txt", "東京都 x\n");
  for (int code = 1; code <= 47; ++code) {
    dir_.WriteFile("have" + kSep + DataFileBaseName(code), "ok\r\n");
  }
  dir_.WriteFile("have" + kSep + "13.dat", "a\nb\nc\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    bool on_out;                            // the text is the report on standard output
    std::function<std::string()> at_start;  // what the output begins with
  };
  const Case cases[] = {
      {"the data set is there already",
       {"import", "a.txt", "have"},
       2,
       false,
       [] {
         return "tesora-data: " + Format(Msg::kDataSetExists, {"have", "have.old"}) + "\n";
       }},
      {"no such source",
       {"import", "missing.csv", "new"},
       2,
       false,
       [] {
         return "tesora-data: " + Format(Msg::kDataCannotRead, {"missing.csv", ""}) +
                std::string(Text(Msg::kReasonNotFound));
       }},
      {"no data set named",
       {"import", "a.txt"},
       2,
       false,
       [] {
         return "tesora-data import: " + Format(Msg::kDataImportNeedsDataSet, {"2026"}) + "\n" +
                std::string(Text(Msg::kDataImportUsage)) +
                Format(Msg::kTryHelp, {"tesora-data import"});
       }},
      {"an option import does not have",
       {"import", "--bogus", "a.txt", "new"},
       2,
       false,
       [] { return "tesora-data import: " + Format(Msg::kUnknownOption, {"--bogus"}) + "\n"; }},
      {"no such command",
       {"imprt", "a.txt", "new"},
       2,
       false,
       [] {
         return "tesora-data: " + Format(Msg::kDataUnknownCommand, {"imprt"}) + "\n" +
                std::string(Text(Msg::kDataUsage));
       }},
      {"no data set to check",
       {"check", "none"},
       1,
       true,
       [] {
         return Format(Msg::kDataCheckNoFolder, {"none"}) + "\n" +
                Format(Msg::kDataCheckMakeIt, {"tesora-data import SOURCE none"}) + "\n";
       }},
      {"a file with LF line ends",
       {"check", "have"},
       1,
       true,
       [] {
         return Format(Msg::kDataCheckWarns, {"have", "46", "1"}) + "\n";
       }},
  };
#ifdef _WIN32
  const UserLanguage languages[] = {PreferredLanguage()};
#else
  const UserLanguage languages[] = {UserLanguage::kEnglish, UserLanguage::kJapanese};
  ScopedEnvironment lc_all("LC_ALL", nullptr);
  ScopedEnvironment messages("LC_MESSAGES", nullptr);
  ScopedEnvironment language("LANGUAGE", nullptr);
#endif
  for (const UserLanguage lang : languages) {
#ifndef _WIN32
    ScopedEnvironment locale("LANG", lang == UserLanguage::kJapanese ? "ja_JP.UTF-8" : "C");
#endif
    SetMessageLanguage(lang);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (lang == UserLanguage::kJapanese ? " (ja)" : " (en)"));
      const ProgramRun r = Data(c.args);
      EXPECT_EQ(r.exit_code, c.exit_code);
      EXPECT_THAT(c.on_out ? r.out : r.err, StartsWith(TextAsWritten(c.at_start())));
      if (!c.on_out) {
        EXPECT_EQ(r.out, "");
      }
    }
    // What to do about the LF line ends follows in the report.
    EXPECT_THAT(Data({"check", "have"}).out,
                HasSubstr(TextAsWritten("      " +
                                        Format(CountText(Msg::kDataFindingLfLineEnds, 3),
                                               {"3", "tesora-data import --replace SOURCE have"}) +
                                        "\n")));
  }
  EXPECT_FALSE(fs::exists(dir_.path() + kSep + "new"));
}

// --json is for scripts: UTF-8 and English, whatever the language and the
// place it goes to; --encoding gives the readable report in another
// encoding.
TEST_F(DataToolEndToEnd, JsonIsUtf8AndEnglishTheReportFollowsEncoding) {
  for (int code = 1; code <= 47; ++code) {
    dir_.WriteFile("2026" + kSep + DataFileBaseName(code), "ok\r\n");
  }
  dir_.WriteFile("2026" + kSep + "13.dat", "a\nb\n");
#ifndef _WIN32
  ScopedEnvironment lc_all("LC_ALL", nullptr);
  ScopedEnvironment lang("LANG", "ja_JP.UTF-8");
  SetMessageLanguage(UserLanguage::kJapanese);
#endif
  const ProgramRun json = Data({"check", "--json", "2026"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_THAT(json.out, HasSubstr("\"prefecture\": \"東京都\", \"name\": \"13.dat\""));
  EXPECT_THAT(json.out, HasSubstr("\"text\": \"its 2 line ends are line feeds (LF) alone"));

  const std::string finding = Format(CountText(Msg::kDataFindingLfLineEnds, 2),
                                     {"2", "tesora-data import --replace SOURCE 2026"});
  const ProgramRun cp932 = Data({"check", "--encoding", "cp932", "2026"});
  EXPECT_EQ(cp932.exit_code, 1);
  EXPECT_THAT(cp932.out, HasSubstr(Sjis(finding) + std::string(SystemLineEnd())));
  const ProgramRun utf8 = Data({"check", "--encoding=utf-8", "2026"});
  EXPECT_THAT(utf8.out, HasSubstr(finding + std::string(SystemLineEnd())));
}

// Usage, help and version, of the program and of each command.
TEST_F(DataToolEndToEnd, UsageHelpAndVersion) {
  const ProgramRun none = Data({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, TextAsWritten(std::string(Text(Msg::kDataUsage)) +
                                    Format(Msg::kTryHelp, {"tesora-data"})));
  const ProgramRun version = Data({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, TextAsWritten(VersionText("tesora-data")));
  const struct {
    std::vector<std::string> args;
    Msg usage;
  } helps[] = {
      {{"--help"}, Msg::kDataUsage},
      {{"import", "--help"}, Msg::kDataImportUsage},
      {{"check", "-h"}, Msg::kDataCheckUsage},
      {{"sample", "--help"}, Msg::kDataSampleUsage},
  };
  for (const auto& h : helps) {
    SCOPED_TRACE(h.args[0]);
    const ProgramRun r = Data(h.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, StartsWith(TextAsWritten(std::string(Text(h.usage)))));
    EXPECT_EQ(r.err, "");
  }
}

// The generator under its two names writes the same set, which checks clean.
TEST_F(DataToolEndToEnd, SampleIsTheGeneratorUnderItsOldNameToo) {
  ProgramRun r = Data({"sample", "--quiet", "--size", "256K", "--seed", "3", "a"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = RunProgram(kMkdata, {"--quiet", "--size", "256K", "--seed", "3", "b"}, dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Contents(dir_.path() + kSep + "a"), Contents(dir_.path() + kSep + "b"));
  EXPECT_EQ(Contents(dir_.path() + kSep + "a").size(), 47u);
  EXPECT_EQ(Data({"check", "a"}).exit_code, 0);
}

#ifndef _WIN32

class ImportStopped : public DataToolEndToEnd {
 protected:
  // A source of some tens of megabytes (a generated set's lines, one file)
  // and an old set made from a small one.
  void SetUp() override {
    ASSERT_EQ(Data({"sample", "--quiet", "--size", "48M", "--seed", "9", "gen"}).exit_code, 0);
    {
      std::ofstream all(dir_.path() + "/big.txt", std::ios::binary);
      for (int code = 1; code <= 47; ++code) {
        std::string bytes = Slurp(dir_.path() + "/gen/" + DataFileBaseName(code));
        bytes.pop_back();  // the end mark
        all << bytes;
      }
    }
    dir_.WriteFile("small.txt", "東京都 old\n");
    ASSERT_EQ(Data({"import", "--quiet", "small.txt", "2026"}).exit_code, 0);
    old_set_ = Contents(dir_.path() + "/2026");
  }

  // tesora-data import --replace big.txt 2026, not waited for; with
  // `file_limit` bytes (RLIMIT_FSIZE) as the most a file may grow to.
  pid_t Start(rlim_t file_limit = RLIM_INFINITY) {
    const pid_t pid = fork();
    if (pid == 0) {
      const struct rlimit limit = {file_limit, file_limit};
      // Past the limit a write fails (EFBIG) instead of ending the program.
      if (chdir(dir_.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
          signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
        _exit(127);
      }
      execl(kData.c_str(), kData.c_str(), "import", "--quiet", "--replace", "big.txt", "2026",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The folders imports build in that are there now.
  std::vector<std::string> ImportFolders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("2026.import-")) names.push_back(name);
    }
    return names;
  }

  std::map<std::string, std::string> old_set_;
};

// An import killed at any moment leaves at the data set's place either the
// old set, byte for byte, or the whole new one, with the old one kept.
TEST_F(ImportStopped, AKilledImportLeavesTheOldSetAsItWas) {
  // The new set whole, for comparing, and how long making it takes.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Data({"import", "--quiet", "big.txt", "new"}).exit_code, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  const auto new_set = Contents(dir_.path() + "/new");

  int old_kept = 0, new_placed = 0;
  // Kills from early to a little past the end of a whole run; should the
  // machine be slower now than when `took` was measured, rounds with longer
  // waits follow until a kill has come after the set took its place.
  const int kRounds = 12;
  for (int round = 0; round < kRounds || (new_placed == 0 && round < 3 * kRounds); ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(took * round / (kRounds - 2));
    kill(pid, SIGKILL);
    Wait(pid);
    const auto now = Contents(dir_.path() + "/2026");
    if (now == old_set_) {
      ++old_kept;
    } else {
      ASSERT_EQ(now, new_set) << "the data set is neither the old one nor the new one";
      ++new_placed;
      // The old set is kept, under its name or still in the import's folder.
      bool found = Contents(dir_.path() + "/2026.old") == old_set_;
      for (const std::string& f : ImportFolders()) {
        found = found || Contents(dir_.path() + "/" + f) == old_set_;
      }
      EXPECT_TRUE(found);
      // Back to the old set for the next round.
      fs::remove_all(dir_.path() + "/2026");
      fs::remove_all(dir_.path() + "/2026.old");
      fs::create_directory(dir_.path() + "/2026");
      for (const auto& [name, bytes] : old_set_) {
        std::ofstream(dir_.path() + "/2026/" + name, std::ios::binary) << bytes;
      }
    }
    for (const std::string& f : ImportFolders()) fs::remove_all(dir_.path() + "/" + f);
  }
  std::printf("kills: %d left the old set, %d the new one\n", old_kept, new_placed);
  // The kills fell both before and after the set took its place.
  EXPECT_GT(old_kept, 0);
  EXPECT_GT(new_placed, 0);
}

// Stopped with Ctrl+C (SIGINT) while it writes, the import removes what it
// built and leaves the old set.
TEST_F(ImportStopped, InterruptedItTidiesUp) {
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 2000 && ImportFolders().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 128 + SIGINT);
  EXPECT_EQ(Contents(dir_.path() + "/2026"), old_set_);
  EXPECT_TRUE(ImportFolders().empty());
  EXPECT_FALSE(fs::exists(dir_.path() + "/2026.old"));
}

// A disk that fills up (here: a limit on a file's size) fails the import
// with nothing changed and nothing left behind.
TEST_F(ImportStopped, AFullDiskChangesNothing) {
  const pid_t pid = Start(1 << 20);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 2);
  EXPECT_EQ(Contents(dir_.path() + "/2026"), old_set_);
  EXPECT_TRUE(ImportFolders().empty());
  EXPECT_FALSE(fs::exists(dir_.path() + "/2026.old"));
}

#endif

}  // namespace
}  // namespace tesora
