/*
 * Checks the search command from its arguments to its exit status and the text on both streams.
 * Run calls RunSearchCli with a fake environment and two string streams, so the tests need neither
 * real data files nor a separate process. The fixture writes a small data set in Shift-JIS, and
 * tables of cases state the status and the output expected for each list of arguments. Several
 * later tests change the fake files or the current folder before they call Run, to reach limits
 * and failures. The expected messages are English unless a test switches the language, and such a
 * test has to switch it back.
 */
#include "cli/search_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/program_text.h"
#include "platform/sjis.h"
#include "platform/testing/arguments.h"
#include "platform/testing/fake_env.h"
#include "search/scan.h"
#include "window/main_form.h"

namespace tesora {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;

// The data set below the current folder /app, in UTF-8 (written as Shift-JIS).
const std::string kTokyo1 = "東京都千代田区丸の内 山田商店 03-1111-2222";
// Of the fixture's lines only this one holds 田中, so a search for that word has exactly one hit.
const std::string kTokyo2 = "東京都港区芝 田中医院 03-3333-4444";
// The line begins with "-x", which the parser takes for an option unless "--" stands before it.
const std::string kTokyo3 = "-x 東京都新宿区 記号商会 03-5555-0000";
// It shares 山田 with the first Tokyo line, so a search of both files also shows the order in which
// their hits are printed.
const std::string kOsaka1 = "大阪府大阪市北区 山田工務店 06-1111-2222";
// 東京 matches here as well as in the default data set, so the printed line tells which folder was
// read.
const std::string kOther = "東京都 別データ 03-9999-9999";  // in /data, for --data

// The Shift-JIS bytes of 田中, and of the summary "***** 検索完了（ 1件）".
const std::string kTanakaSjis = "\x93\x63\x92\x86";
// The blank before the 1 also ends the escape \x69; a digit directly after it would be read as
// part of the escape.
const std::string kOneHitSjis = "***** \x8c\x9f\x8d\xf5\x8a\xae\x97\xb9\x81\x69 1\x8c\x8f\x81\x6a";

// The result text as printed without --raw.
std::string Utf8Result(const std::vector<std::string>& lines, int hits) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // The single blank before the number fits the one-digit counts of these tests. With no hits the
  // text begins with the empty line.
  return text + "\n***** 検索完了（ " + std::to_string(hits) + "件）\n";
}

const std::string kUsageLine = "Usage: tesora-search [--data DIR]";
// The refusals are compared as a whole with Eq, because no usage text follows them, unlike bad
// usage.
const std::string kNoWords =
    "tesora-search: no search word: every word is empty; give at least one non-empty word\n";
const std::string kNoPrefecture =
    "tesora-search: no prefecture selected: add --pref 東京 (names or codes 1 to 47, separated "
    "by commas) or --all\n";

// What standard error holds when a data file fails: the failure, then the
// command that looks the data set over.
std::string FileFailure(const std::string& failure,
                        const std::string& check = "tesora-data check") {
  // The failure and the hint are two lines of one message, and each gets the program's name. The
  // hint carries a folder only when --data was given, which is what `check` is for.
  return "tesora-search: " + failure + "\ntesora-search: check the data set with: " + check + "\n";
}

// GoogleTest makes a new fixture object for each test, so a test may remove or replace files
// without any effect on the next one.
class SearchCliTest : public ::testing::Test {
 protected:
  SearchCliTest() {
    // The default data folder is derived from the current folder, so this has to agree with the
    // /app/2026 paths below.
    env_.SetCurrentFolder(FakePath("/app"));
    // Every prefecture has a file, so that --all can succeed; most are empty.
    for (int code = 1; code <= kPrefectureCount; ++code) {
      env_.SetFile(DataFileName(FakePath("/app/2026"), code), "");
    }
    // These calls come after the loop, which would otherwise replace the files of 13 and 27 with
    // empty ones.
    SetData(FakePath("/app/2026/13.dat"), {kTokyo1, kTokyo2, kTokyo3});
    SetData(FakePath("/app/2026/27.dat"), {kOsaka1});
    // This folder holds a file for code 13 alone, so a search in it that ticks another prefecture
    // fails.
    SetData(FakePath("/data/13.dat"), {kOther});
  }

  // Writes the lines in Shift-JIS, each followed by CR LF, and the end mark.
  void SetData(const std::string& path, const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines) data += Sjis(line) + "\r\n";
    // The end mark is optional: other tests write their files without 0x1A and still get their
    // lines.
    env_.SetFile(path, data + "\x1a");
  }

  // Runs the command and returns its exit status, leaving the text in out_ and err_. Both are
  // emptied first, so after several calls in one test they hold the output of the last call alone.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunSearchCli(args, out_, err_, &env_);
  }

  // Changes to the files and the current folder last for all calls of Run within one test.
  FakeEnv env_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// One run of the command as data. The exit status is written as a plain number, so a changed
// kCliExit constant fails the tests, and the matchers let a case compare a stream exactly or by
// its parts.
struct Case {
  std::string name;
  std::vector<std::string> args;
  int exit;
  Matcher<std::string> out;
  Matcher<std::string> err;
};

// GoogleTest finds this function through the namespace of Case, so it has to stay in the same one.
// Without it a failure would show the case as raw bytes instead of by its name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The result becomes part of the test's name, so a case's name must not be empty, must be made of
// letters and digits, and must be unique within its table.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

class SearchCliCaseTest : public SearchCliTest, public ::testing::WithParamInterface<Case> {};

// One body serves all four tables. Each case states both streams, so stray text on the other
// stream fails it too.
TEST_P(SearchCliCaseTest, ExitAndOutput) {
  const Case& c = GetParam();
  EXPECT_EQ(Run(c.args), c.exit);
  EXPECT_THAT(out_.str(), c.out);
  EXPECT_THAT(err_.str(), c.err);
}

// The problem has to come first and the usage has to be there as well. As the problem is matched
// as a prefix, a case may give just its start: "too many words: 7" also matches the longer message
// with the limit.
Matcher<std::string> UsageSays(const std::string& problem) {
  return AllOf(StartsWith("tesora-search: " + problem), HasSubstr(kUsageLine), HasSubstr("--help"));
}

// These cases end in ParseArgs, before a word is converted or a file is read. Seven empty words
// are too many because arguments are counted, not their text. "0", "48" and "-1" are whole numbers
// outside 1 to 47; "13x" stops being a number at the x, is looked up as a name and is not found.
// "13," has an empty item after its comma. "1025" is one above kMaxThreads. Parsing stops at the
// first fault, so in "--x --help" the help is never reached.
INSTANTIATE_TEST_SUITE_P(
    BadUsage, SearchCliCaseTest,
    ::testing::Values(
        Case{"NoArguments", {}, 2, IsEmpty(), UsageSays("no word given")},
        Case{"OnlyOptions", {"--pref", "13"}, 2, IsEmpty(), UsageSays("no word given")},
        Case{"NothingAfterSeparator",
             {"--pref", "13", "--"},
             2,
             IsEmpty(),
             UsageSays("no word given")},
        Case{"SevenWords",
             {"--pref", "13", "a", "b", "c", "d", "e", "f", "g"},
             2,
             IsEmpty(),
             UsageSays("too many words: 7 given, at most 6")},
        Case{"SevenEmptyWords",
             {"--pref", "13", "", "", "", "", "", "", ""},
             2,
             IsEmpty(),
             UsageSays("too many words: 7")},
        Case{"UnknownOption",
             {"--pref", "13", "--colour", "a"},
             2,
             IsEmpty(),
             UsageSays("unknown option '--colour'")},
        Case{"DashWordWithoutSeparator",
             {"--pref", "13", "-x"},
             2,
             IsEmpty(),
             UsageSays("unknown option '-x'")},
        Case{"PrefWithoutValue",
             {"東京", "--pref"},
             2,
             IsEmpty(),
             UsageSays("option '--pref' needs a value")},
        Case{"DataWithoutValue",
             {"--pref", "13", "東京", "--data"},
             2,
             IsEmpty(),
             UsageSays("option '--data' needs a value")},
        Case{"EmptyData",
             {"--data", "", "--pref", "13", "東京"},
             2,
             IsEmpty(),
             UsageSays("option '--data' needs a folder")},
        Case{"FlagWithValue",
             {"--raw=1", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("option '--raw' takes no value")},
        Case{"PrefCodeZero",
             {"--pref", "0", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '0'")},
        Case{"PrefCode48",
             {"--pref", "48", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '48'")},
        Case{"PrefNegative",
             {"--pref", "-1", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '-1'")},
        Case{"PrefNumberWithTail",
             {"--pref", "13x", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '13x'")},
        Case{"PrefWrongSuffix",
             {"--pref", "東京府", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '東京府'")},
        Case{"PrefBadItemInList",
             {"--pref", "13,京", "a"},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '京'")},
        Case{"PrefTrailingComma",
             {"--pref", "13,", "a"},
             2,
             IsEmpty(),
             UsageSays("an empty item in --pref '13,'")},
        Case{"PrefEmptyAfterEquals",
             {"--pref=", "a"},
             2,
             IsEmpty(),
             UsageSays("an empty item in --pref ''")},
        // Bad usage is reported before the refusals: here every word is empty too.
        Case{"BadPrefBeforeNoWords",
             {"--pref", "99", ""},
             2,
             IsEmpty(),
             UsageSays("--pref: no prefecture '99'")},
        Case{"UnknownOptionBeforeHelp",
             {"--x", "--help"},
             2,
             IsEmpty(),
             UsageSays("unknown option '--x'")},
        Case{"ThreadsZero",
             {"--threads", "0", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("--threads: '0' is not a number of threads from 1 to 1024")},
        Case{"ThreadsTooMany",
             {"--threads=1025", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("--threads: '1025' is not")},
        Case{"ThreadsNotANumber",
             {"--threads", "two", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("--threads: 'two' is not")},
        Case{"ThreadsWithTail",
             {"--threads", "2x", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("--threads: '2x' is not")},
        Case{"ThreadsWithoutValue",
             {"--pref", "13", "a", "--threads"},
             2,
             IsEmpty(),
             UsageSays("option '--threads' needs a value")},
        Case{"CountWithValue",
             {"--count=yes", "--pref", "13", "a"},
             2,
             IsEmpty(),
             UsageSays("option '--count' takes no value")}),
    CaseName);

// An empty argument counts as a word for ParseArgs, so these cases pass it and are stopped by
// RefusalOf. In "", "", 東京 the third box holds a word, which leaves only the prefecture to
// complain about. The raw cases expect the same text as the others because RunSearchCli does not
// encode its messages itself.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SearchCliCaseTest,
    ::testing::Values(
        // The word check comes first: with no word and no prefecture only it is shown.
        Case{"NoWordsNoPrefecture", {"", ""}, 2, IsEmpty(), Eq(kNoWords)},
        Case{"NoWordsWithPrefecture", {"--pref", "13", ""}, 2, IsEmpty(), Eq(kNoWords)},
        Case{"SixEmptyWords", {"--all", "", "", "", "", "", ""}, 2, IsEmpty(), Eq(kNoWords)},
        Case{"NoPrefecture", {"東京"}, 2, IsEmpty(), Eq(kNoPrefecture)},
        Case{"NoPrefectureAfterEmptyBoxes", {"", "", "東京"}, 2, IsEmpty(), Eq(kNoPrefecture)},
        // With --raw too: the standard streams write them in Shift-JIS.
        Case{"NoWordsRaw", {"--raw", "--pref", "13", ""}, 2, IsEmpty(), Eq(kNoWords)},
        Case{"NoPrefectureRaw",
             {"--raw", AnsiArgument(kTanakaSjis)},
             2,
             IsEmpty(),
             Eq(kNoPrefecture)}),
    CaseName);

// Words are numbered by their box from 1, empty ones included, so "café" after two empty words is
// word 3. Code points are printed with at least four hexadecimal digits: é is padded to U+00E9,
// while the emoji needs five. Bytes that are not UTF-8 get a message of their own: kTanakaSjis
// starts with 0x93, which cannot begin a UTF-8 character, hence offset 0.
INSTANTIATE_TEST_SUITE_P(
    Conversion, SearchCliCaseTest,
    ::testing::Values(
        Case{"Emoji",
             {"--pref", "13", "東京", "田中😀"},
             2,
             IsEmpty(),
             Eq("tesora-search: word 2 \"田中😀\" holds U+1F600, which Shift-JIS (CP932) "
                "cannot represent\n")},
        // CP932 has no form for the Korean syllable and the accented letter.
        Case{"Hangul",
             {"--pref", "13", "한"},
             2,
             IsEmpty(),
             AllOf(HasSubstr("word 1 "), HasSubstr("U+D55C"))},
        Case{"AccentedLetter",
             {"--pref", "13", "", "", "café"},
             2,
             IsEmpty(),
             AllOf(HasSubstr("word 3 "), HasSubstr("U+00E9"))},
        // Shift-JIS bytes without --raw are not UTF-8.
        Case{"ShiftJisWithoutRaw",
             {"--pref", "13", kTanakaSjis},
             2,
             IsEmpty(),
             Eq("tesora-search: word 1 is not valid UTF-8 (byte 0x93 at offset 0); give "
                "Shift-JIS words with --raw\n")},
        // The words are converted before the refusals are checked.
        Case{"ConversionBeforeNoPrefecture", {"😀"}, 2, IsEmpty(), HasSubstr("U+1F600")}),
    CaseName);

// Searches that succeed, with or without hits: no hit still gives status 0 and a summary. "013" is
// read as decimal 13. A line must hold every word, so adding 商店 to 山田 leaves the first Tokyo line
// alone. The order of the --pref items is lost because they only set flags. "03-" occurs in all
// three Tokyo lines and the file of 01 is empty, so the raw count is 0 + 3 = 3. --help ends
// parsing, so neither words nor files matter after it.
INSTANTIATE_TEST_SUITE_P(
    Searches, SearchCliCaseTest,
    ::testing::Values(
        Case{"PrefCode", {"--pref", "13", "田中"}, 0, Eq(Utf8Result({kTokyo2}, 1)), IsEmpty()},
        Case{"PrefCodeWithZero",
             {"--pref", "013", "田中"},
             0,
             Eq(Utf8Result({kTokyo2}, 1)),
             IsEmpty()},
        Case{"PrefName", {"--pref", "東京", "田中"}, 0, Eq(Utf8Result({kTokyo2}, 1)), IsEmpty()},
        Case{"PrefNameWithSuffix",
             {"--pref", "東京都", "田中"},
             0,
             Eq(Utf8Result({kTokyo2}, 1)),
             IsEmpty()},
        Case{"PrefAfterEquals", {"--pref=13", "田中"}, 0, Eq(Utf8Result({kTokyo2}, 1)), IsEmpty()},
        // The files are read in code order whatever order the list gives.
        Case{"PrefListInCodeOrder",
             {"--pref", "27,13", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        Case{"PrefListWithBlanks",
             {"--pref", " 27 , 東京 ", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        Case{"PrefRepeated",
             {"--pref", "大阪府", "--pref", "13", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        Case{"PrefOnlyTheOther",
             {"--pref", "27", "山田"},
             0,
             Eq(Utf8Result({kOsaka1}, 1)),
             IsEmpty()},
        Case{"All", {"--all", "山田"}, 0, Eq(Utf8Result({kTokyo1, kOsaka1}, 2)), IsEmpty()},
        Case{"AllWithPref",
             {"--pref", "27", "--all", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        Case{"OptionsAfterWords",
             {"山田", "--pref", "13"},
             0,
             Eq(Utf8Result({kTokyo1}, 1)),
             IsEmpty()},
        Case{"WordsInAnyOrder",
             {"--pref", "13,27", "商店", "山田"},
             0,
             Eq(Utf8Result({kTokyo1}, 1)),
             IsEmpty()},
        Case{"EmptyBoxesBeforeWord",
             {"--pref", "13", "", "", "", "田中"},
             0,
             Eq(Utf8Result({kTokyo2}, 1)),
             IsEmpty()},
        Case{"SixWords",
             {"--pref", "13", "東京", "港区", "田中", "医院", "03", "4444"},
             0,
             Eq(Utf8Result({kTokyo2}, 1)),
             IsEmpty()},
        Case{"NoMatch", {"--pref", "13", "大阪"}, 0, Eq("\n***** 検索完了（ 0件）\n"), IsEmpty()},
        // A blank is a word like any other, not an empty box.
        Case{"BlankWord", {"--pref", "27", " "}, 0, Eq(Utf8Result({kOsaka1}, 1)), IsEmpty()},
        Case{"SeparatorBeforeDashWord",
             {"--pref", "13", "--", "-x"},
             0,
             Eq(Utf8Result({kTokyo3}, 1)),
             IsEmpty()},
        Case{"OptionAfterSeparatorIsAWord",
             {"--pref", "13", "--", "--all"},
             0,
             Eq("\n***** 検索完了（ 0件）\n"),
             IsEmpty()},
        Case{"LoneDashIsAWord", {"--pref", "27", "-"}, 0, Eq(Utf8Result({kOsaka1}, 1)), IsEmpty()},
        Case{"DataFolder",
             {"--data", FakePath("/data"), "--pref", "13", "東京"},
             0,
             Eq(Utf8Result({kOther}, 1)),
             IsEmpty()},
        Case{"DataFolderTrailingSeparator",
             {"--data=" + FakePath("/data/"), "--pref", "13", "東京"},
             0,
             Eq(Utf8Result({kOther}, 1)),
             IsEmpty()},
        Case{"LastDataCounts",
             {"--data", FakePath("/nowhere"), "--data", FakePath("/data"), "--pref", "13", "東京"},
             0,
             Eq(Utf8Result({kOther}, 1)),
             IsEmpty()},
        // The result text unchanged: Shift-JIS, CR LF, the empty line, the summary.
        Case{"Raw",
             {"--raw", "--pref", "13", AnsiArgument(kTanakaSjis)},
             0,
             Eq(Sjis(kTokyo2) + "\r\n\r\n" + kOneHitSjis + "\r\n"),
             IsEmpty()},
        Case{"RawAsciiWord",
             {"--pref", "13", "--raw", "3333"},
             0,
             Eq("\x93\x8c\x8b\x9e\x93\x73\x8d\x60\x8b\xe6\x8e\xc5\x20\x93\x63\x92\x86\x88\xe3"
                "\x89\x40\x20"
                "03-3333-4444\r\n\r\n" +
                kOneHitSjis + "\r\n"),
             IsEmpty()},
        // The thread count changes nothing in the result.
        Case{"OneThread",
             {"--threads", "1", "--pref", "13,27", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        Case{"ThreeThreads",
             {"--threads=3", "--all", "山田"},
             0,
             Eq(Utf8Result({kTokyo1, kOsaka1}, 2)),
             IsEmpty()},
        // --count: a line per prefecture read, in code order, and the sum.
        Case{"Count",
             {"--count", "--pref", "27,13", "山田"},
             0,
             Eq("13\t東京都\t1\n27\t大阪府\t1\ntotal\t2\n"),
             IsEmpty()},
        Case{"CountNoMatch",
             {"--pref", "13", "--count", "大阪"},
             0,
             Eq("13\t東京都\t0\ntotal\t0\n"),
             IsEmpty()},
        Case{"CountRaw",
             {"--count", "--raw", "--pref", "1,13", "03-"},
             0,
             Eq("01\t\x96\x6b\x8a\x43\x93\xb9\t0\r\n13\t\x93\x8c\x8b\x9e\x93\x73\t3\r\n"
                "total\t3\r\n"),
             IsEmpty()},
        Case{"CountAll",
             {"--all", "--count", "--threads", "2", "東京"},
             0,
             AllOf(StartsWith("01\t北海道\t0\n02\t青森県\t0\n"), HasSubstr("\n13\t東京都\t3\n"),
                   EndsWith("\n47\t沖縄県\t0\ntotal\t3\n")),
             IsEmpty()},
        Case{"Help", {"--help"}, 0, AllOf(StartsWith(kUsageLine), HasSubstr("--raw")), IsEmpty()},
        Case{"HelpAfterOtherArguments",
             {"--pref", "13", "a", "-h"},
             0,
             StartsWith(kUsageLine),
             IsEmpty()}),
    CaseName);

TEST_F(SearchCliTest, HelpNamesTheDefaultDataFolderAndEveryOption) {
  std::string help = SearchCliHelp();
  // SearchCliHelp fills kDataFolder into the text, so this check fails when that constant changes,
  // as do the fixture's paths.
  EXPECT_THAT(help, HasSubstr("\"2026\" below the current folder"));
  for (const char* option :
       {"--data DIR", "--pref LIST", "--all", "--raw", "--count", "--threads N", "--help", "--"}) {
    EXPECT_THAT(help, HasSubstr(option));
  }
}

TEST_F(SearchCliTest, UnconvertibleDataBytesBecomeReplacementCharacters) {
  // 0x85 0x40 is no CP932 character; the line is printed with U+FFFD in its place.
  env_.SetFile(FakePath("/app/2026/01.dat"), "abc \x85\x40 def\r\n");
  // Bytes without a character are no error in the data, unlike in a word of the command line,
  // where they would end the run with status 2.
  EXPECT_EQ(Run({"--pref", "1", "abc"}), 0);
  // EF BF BD is U+FFFD in UTF-8: the two bytes together give one replacement character, not two.
  EXPECT_EQ(out_.str(), "abc \xEF\xBF\xBD def\n\n***** 検索完了（ 1件）\n");
  EXPECT_EQ(Run({"--raw", "--pref", "1", "abc"}), 0);
  // The raw path does no conversion, so the same two bytes come out as they are in the file.
  EXPECT_THAT(out_.str(), StartsWith("abc \x85\x40 def\r\n\r\n"));
}

TEST_F(SearchCliTest, ALineEndingInAFirstByteEndsInAReplacementCharacter) {
  // 0x81 begins a two-byte character; at the end of a line it has no second
  // byte, and the line end after it is kept.
  env_.SetFile(FakePath("/app/2026/01.dat"), "abc \x81\r\nabc\r\n");
  EXPECT_EQ(Run({"--pref", "1", "abc"}), 0);
  // If 0x81 took the line end as its second byte, the two lines would run together. They stay
  // apart, and as both hold "abc" the summary counts 2.
  EXPECT_EQ(out_.str(), "abc \xEF\xBF\xBD\nabc\n\n***** 検索完了（ 2件）\n");
}

TEST_F(SearchCliTest, LoneLineFeedInALineIsKept) {
  // A lone LF does not end a line of the data, so it stays inside the hit.
  env_.SetFile(FakePath("/app/2026/01.dat"), "one\ntwo\r\n");
  // The word stands after the LF, yet the hit begins at "one": the scan matches and prints the
  // whole line up to its CR LF.
  EXPECT_EQ(Run({"--pref", "1", "two"}), 0);
  EXPECT_EQ(out_.str(), "one\ntwo\n\n***** 検索完了（ 1件）\n");
  EXPECT_EQ(Run({"--raw", "--pref", "1", "two"}), 0);
  // Only the end of the hit is CR LF in raw output; the LF inside it is not changed.
  EXPECT_EQ(out_.str(), "one\ntwo\r\n\r\n" + kOneHitSjis + "\r\n");
}

TEST_F(SearchCliTest, LimitReachedIsSuccess) {
  std::string data;
  // The lines run from "hit 0" to "hit 1000", one more than the limit of 1000, so "hit 999" is the
  // last one printed.
  for (int i = 0; i < 1001; ++i) data += "hit " + std::to_string(i) + "\r\n";
  env_.SetFile(FakePath("/app/2026/01.dat"), data);
  // The limit is no failure: the status is 0, the summary line says that it was reached, and
  // standard error stays empty.
  EXPECT_EQ(Run({"--all", "hit"}), 0);
  EXPECT_THAT(out_.str(), AllOf(StartsWith("hit 0\nhit 1\n"),
                                EndsWith("hit 999\n\n***** 検索限度（1000件）に達しました\n")));
  EXPECT_THAT(err_.str(), IsEmpty());
}

TEST_F(SearchCliTest, MissingFileFailsWithNothingOnStandardOutput) {
  // An ASSERT, because with the file still in place the run would succeed and the checks below
  // would say nothing about a missing file.
  ASSERT_TRUE(env_.Remove(FakePath("/app/2026/27.dat")).ok());
  // File 13 matches first; its lines must not be printed.
  EXPECT_EQ(Run({"--pref", "13,27", "山田"}), 1);
  // The result is gathered in memory and printed only after the scan has succeeded, so hits found
  // before the failure never reach the stream.
  EXPECT_THAT(out_.str(), IsEmpty());
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/27.dat") + ": not found (63)"));
  // The same in raw mode, and for a nationwide search.
  EXPECT_EQ(Run({"--raw", "--all", "x"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  // Every other prefecture has a file from the fixture, so the nationwide search also names 27 as
  // the missing one.
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/27.dat") + ": not found (63)"));
}

TEST_F(SearchCliTest, ReadAndOpenFailuresNameTheFileReasonAndNumber) {
  env_.FailReadAfter(FakePath("/app/2026/13.dat"), 10);
  EXPECT_EQ(Run({"--pref", "13", "山田"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  // This failure ends with the system's own words after the number 99. The refused open further
  // down has a reason of its own, number 75, and nothing follows it.
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/13.dat") +
                                    ": operating system refused (99): Input/output error"));

  env_.FailOpen(FakePath("/app/2026/27.dat"), Reason::kAccessRefused);
  EXPECT_EQ(Run({"--pref", "27", "山田"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/27.dat") + ": access refused (75)"));
}

TEST_F(SearchCliTest, CountHasNoLimit) {
  std::string data;
  // 1500 lines are well above the 1000 at which a search without --count stops.
  for (int i = 0; i < 1500; ++i) data += "hit " + std::to_string(i) + "\r\n";
  env_.SetFile(FakePath("/app/2026/01.dat"), data);
  EXPECT_EQ(Run({"--count", "--pref", "1,13", "hit"}), 0);
  // A prefecture that was read without a match keeps its line with 0, and the total is 1500 + 0.
  EXPECT_EQ(out_.str(), "01\t北海道\t1500\n13\t東京都\t0\ntotal\t1500\n");
}

TEST_F(SearchCliTest, CountFailsAsTheSearchFails) {
  ASSERT_TRUE(env_.Remove(FakePath("/app/2026/27.dat")).ok());
  // --count has a sink of its own, HitCounts, so its failure path needs its own check: 13 has a
  // match, but no partial table may be printed.
  EXPECT_EQ(Run({"--count", "--pref", "13,27", "山田"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/27.dat") + ": not found (63)"));
  // This puts the removed file back, now with a line the scan refuses, so the second run fails for
  // its length and not for a missing file.
  env_.SetFile(FakePath("/app/2026/27.dat"), std::string(32768, 'a') + "\r\n");
  EXPECT_EQ(Run({"--count", "--pref", "27", "a"}), 1);
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/27.dat") + ": line too long (15)"));
}

TEST_F(SearchCliTest, CountRefusesLikeTheSearch) {
  // The words and flags are checked before --count is looked at, so the refusals are the same as
  // in a search.
  EXPECT_EQ(Run({"--count", "--pref", "13", ""}), 2);
  EXPECT_EQ(err_.str(), kNoWords);
  EXPECT_EQ(Run({"--count", "東京"}), 2);
  EXPECT_EQ(err_.str(), kNoPrefecture);
}

TEST_F(SearchCliTest, LineTooLongFails) {
  // The single line has 32768 bytes before its CR LF. The word "a" occurs in it, yet the line is
  // refused and not reported as a hit.
  env_.SetFile(FakePath("/app/2026/01.dat"), std::string(32768, 'a') + "\r\n");
  EXPECT_EQ(Run({"--pref", "1", "a"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/app/2026/01.dat") + ": line too long (15)"));
}

TEST_F(SearchCliTest, MissingDataFolderFails) {
  // Both files are missing, and the message names 02, the first in code order.
  EXPECT_EQ(Run({"--data", FakePath("/nowhere"), "--pref", "2,13", "a"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  // The suggested command repeats the folder given with --data. No quotes are expected around it,
  // as CommandArgument adds them just for an empty name, a blank or a quote.
  EXPECT_EQ(err_.str(), FileFailure(FakePath("/nowhere/02.dat") + ": not found (63)",
                                    "tesora-data check " + FakePath("/nowhere")));
}

TEST_F(SearchCliTest, DefaultDataFolderIsBelowTheCurrentFolder) {
  // The root's name already ends in a separator, which makes it the edge case for joining the
  // current folder and the data folder.
  env_.SetCurrentFolder(FakePath("/"));
  SetData(FakePath("/2026/05.dat"), {"root data"});
  EXPECT_EQ(Run({"--pref", "5", "root"}), 0);
  EXPECT_EQ(out_.str(), Utf8Result({"root data"}, 1));
}

TEST_F(SearchCliTest, CurrentFolderIsOnlyAskedForTheDefault) {
  env_.FailCurrentFolder(true);
  // Without --data the command has to derive the data folder from the current folder, so this run
  // fails although the data files are there.
  EXPECT_EQ(Run({"--pref", "13", "田中"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  // The number 99 shows that the reason from the system is passed on. The message ends in one line
  // end and holds no empty line.
  EXPECT_THAT(err_.str(), AllOf(StartsWith("tesora-search: "), HasSubstr("(99)"), EndsWith("\n"),
                                Not(HasSubstr("\n\n"))));
  // --data skips the current folder altogether, so the same environment now gives a result.
  EXPECT_EQ(Run({"--data", FakePath("/data"), "--pref", "13", "東京"}), 0);
  EXPECT_EQ(out_.str(), Utf8Result({kOther}, 1));
  // The refusals come before the folder is needed.
  EXPECT_EQ(Run({"東京"}), 2);
  EXPECT_EQ(err_.str(), kNoPrefecture);
}

// The errors a user meets most, in both languages: each says what to do next.
TEST_F(SearchCliTest, CommonErrorsInBothLanguages) {
  // Only the case with --pref 27 needs the missing file; the other cases end before any file is
  // read.
  ASSERT_TRUE(env_.Remove(FakePath("/app/2026/27.dat")).ok());
  const std::string missing = FakePath("/app/2026/27.dat");
  struct ErrorCase {
    std::vector<std::string> args;
    int exit;
    std::string english;  // the start of standard error
    std::string japanese;
  };
  const ErrorCase cases[] = {
      {{"山田"},
       2,
       kNoPrefecture,
       "tesora-search: 都道府県を選択していません（--pref 東京 のように都道府県の名前か 1～47 "
       "の番号をコンマで区切って付けるか、--all を付けてください）\n"},
      {{"--pref", "27", "山田"},
       1,
       FileFailure(missing + ": not found (63)"),
       "tesora-search: " + missing +
           ": 見つかりません (63)\ntesora-search: データセットは次のコマンドで確かめられます: "
           "tesora-data check\n"},
      {{"--pref", "13", "--colour", "山田"},
       2,
       "tesora-search: unknown option '--colour'\nUsage: tesora-search",
       "tesora-search: 不明なオプションです: '--colour'\n使い方: tesora-search"},
      {{"--pref", "13"},
       2,
       "tesora-search: no word given (1 to 6 words, \"\" for an empty box)\n",
       "tesora-search: 語がありません（1～6 個。空の欄は \"\"）\n"},
      {{"--pref", "13", "😀"},
       2,
       "tesora-search: word 1 \"😀\" holds U+1F600, which Shift-JIS (CP932) cannot represent\n",
       "tesora-search: 1 番目の語「😀」の U+1F600 は、Shift-JIS（CP932）で表せない文字です\n"},
  };
  for (const ErrorCase& c : cases) {
    // back() needs at least one argument, so a case with an empty list cannot go into this table.
    SCOPED_TRACE(c.args.back());
    for (UserLanguage language : {UserLanguage::kEnglish, UserLanguage::kJapanese}) {
      // Messages are looked up when they are made, so a switch between two runs is enough and the
      // environment can stay the same.
      SetMessageLanguage(language);
      EXPECT_EQ(Run(c.args), c.exit);
      EXPECT_THAT(out_.str(), IsEmpty());
      // Only the start is compared, so the cases of bad usage need not repeat the usage text that
      // follows the problem.
      EXPECT_THAT(err_.str(),
                  StartsWith(language == UserLanguage::kEnglish ? c.english : c.japanese));
    }
  }
  // SearchCliTest does not restore the language itself. An ASSERT placed inside the loop could
  // leave the test before this line and let later tests run in Japanese.
  SetMessageLanguage(UserLanguage::kEnglish);
}

TEST_F(SearchCliTest, VersionAndEncoding) {
  // --version ends parsing at once, so the missing word and prefecture are not reported.
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.str(), VersionText("tesora-search"));
  // The name of the encoding is checked while the arguments are parsed, so a bad one is a usage
  // error with status 2 and no search is run.
  EXPECT_EQ(Run({"--encoding", "latin-1", "--pref", "13", "田中"}), 2);
  EXPECT_THAT(err_.str(), UsageSays("--encoding: 'latin-1' is not an encoding"));
  // An accepted encoding changes nothing in out_: RunSearchCli still writes UTF-8, and the
  // encoding is handed to the standard streams through SearchCliOutput.
  EXPECT_EQ(Run({"--encoding=UTF-8", "--pref", "13", "田中"}), 0);
  EXPECT_EQ(out_.str(), Utf8Result({kTokyo2}, 1));
}

// SearchCliOutput only parses the arguments and ignores whether that succeeded, so these cases
// need no environment, and some of them name no prefecture.
TEST(SearchCliOutputTest, RawAndEncoding) {
  struct OutputCase {
    std::vector<std::string> args;
    OutputText out;
    OutputEncoding out_encoding, err_encoding;
  };
  constexpr auto kSystem = OutputEncoding::kSystem;
  constexpr auto kUtf8 = OutputEncoding::kUtf8;
  constexpr auto kCp932 = OutputEncoding::kCp932;
  // --raw makes the result bytes and the messages CP932. --encoding is applied after it and sets
  // both encodings, so with the two together the messages follow --encoding while the result stays
  // bytes. After "--" the text "--raw" is a word and the defaults remain.
  const OutputCase cases[] = {
      {{"--pref", "13", "a"}, OutputText::kUtf8, kSystem, kSystem},
      {{"--raw", "--pref", "13", "a"}, OutputText::kBytes, kSystem, kCp932},
      {{"--encoding", "cp932", "a"}, OutputText::kUtf8, kCp932, kCp932},
      {{"--raw", "--encoding=utf8", "a"}, OutputText::kBytes, kUtf8, kUtf8},
      {{"--", "--raw"}, OutputText::kUtf8, kSystem, kSystem},  // a word
  };
  for (const OutputCase& c : cases) {
    const OutputSettings got = SearchCliOutput(c.args);
    EXPECT_EQ(got.out, c.out) << c.args[0];
    EXPECT_EQ(got.out_encoding, c.out_encoding) << c.args[0];
    EXPECT_EQ(got.err_encoding, c.err_encoding) << c.args[0];
  }
}

// A current folder too long for the window's folder is refused as the
// window refuses it, naming it.
TEST_F(SearchCliTest, CurrentFolderTheWindowCannotUse) {
  // The name alone has kMaxAppDirBytes characters, so with the separator before it the path is
  // over the limit: 246 + 1 = 247 bytes.
  const std::string folder = FakePath("/" + std::string(kMaxAppDirBytes, 'x'));
  env_.SetCurrentFolder(folder);
  EXPECT_EQ(Run({"--pref", "13", "田中"}), 1);
  EXPECT_THAT(out_.str(), IsEmpty());
  // The number in the message comes from kMaxAppDirBytes, so this text has to change along with
  // that constant. The message must also offer --data as the way out.
  EXPECT_THAT(err_.str(), AllOf(StartsWith("tesora-search: the current folder "),
                                HasSubstr("longer than 246 bytes"), HasSubstr("--data")));
  // With --data the length of the current folder plays no part, so the same long folder does no
  // harm.
  EXPECT_EQ(Run({"--data", FakePath("/data"), "--pref", "13", "東京"}), 0);
}

TEST_F(SearchCliTest, UnwritableOutputFails) {
  std::ostringstream closed;
  // With badbit set, writes to the stream fail, and WriteAll sees that when it tests the stream
  // after the flush.
  closed.setstate(std::ios::badbit);
  // RunSearchCli is called directly because Run would write to out_. The search itself succeeds,
  // so status 1 comes from the output alone.
  EXPECT_EQ(RunSearchCli({"--pref", "13", "田中"}, closed, err_, &env_), 1);
  EXPECT_EQ(err_.str(), "tesora-search: cannot write the result to standard output\n");
}

TEST_F(SearchCliTest, SameArgumentsGiveTheSameOutput) {
  ASSERT_EQ(Run({"--pref", "13,27", "山田"}), 0);
  // The copy is needed because the next Run empties out_.
  std::string first = out_.str();
  // Without --threads the scan may use one thread per core, so equal output here also means that
  // the order of the hits does not hang on their timing.
  ASSERT_EQ(Run({"--pref", "13,27", "山田"}), 0);
  EXPECT_EQ(out_.str(), first);
}

}  // namespace
}  // namespace tesora
