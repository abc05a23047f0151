/*
 * Checks the message table and the functions that turn its entries into text. The table test walks
 * through the entries and compares their languages with the helpers Marks and Columns; the other
 * tests compare formatted texts, status texts, version lines and error lines with the strings
 * expected. SetMessageLanguage changes state that outlives a test, so a test that switches the
 * language belongs to the LanguageTest fixture, which sets English again at its end.
 */
#include "cli/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/program_text.h"
#include "platform/sjis.h"
#include "platform/status.h"
#include "platform/utf.h"
#include "tesora/config.h"
#include "window/search_command.h"

namespace tesora {
namespace {

using ::testing::StartsWith;

// The "{N}" marks of a text.
std::multiset<std::string> Marks(std::string_view text) {
  // A multiset ignores order but keeps repeats: "{2}{1}{2}" gives {1} once and {2} twice. A
  // translation may therefore move its marks, but not drop or double one.
  std::multiset<std::string> marks;
  // Adding on the left keeps a text shorter than three bytes, the empty one included, from
  // wrapping the unsigned size below zero.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}') {
      marks.insert(std::string(text.substr(i, 3)));
    }
  }
  return marks;
}

// The columns a line takes in a terminal: two for a full-width character.
size_t Columns(std::string_view line) {
  size_t columns = 0;
  size_t i = 0;
  char32_t c;
  while (i < line.size() && NextUtf8(line, &i, &c)) {
    // Characters below U+1100 and half-width katakana take one column, the others two: "a東" gives
    // 1 + 2 = 3.
    columns += c < 0x1100 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
  }
  return columns;
}

class LanguageTest : public ::testing::Test {
 protected:
  // The destructor runs even when an ASSERT has left the test's body early.
  ~LanguageTest() override { SetMessageLanguage(UserLanguage::kEnglish); }
};

// Every message has both texts, with the same marks (and so has the English
// form for a count of one, where there is one); each fits a Japanese
// console: code page 932 has every character, no half-width katakana stands
// for full-width text, and a text of several lines keeps to 80 columns.
TEST(MessageTableTest, EveryMessageInBothLanguages) {
  const auto table = MessageTable();
  // Together with the check of e.id below, this makes the number of each message its index in the
  // table.
  ASSERT_EQ(table.size(), static_cast<size_t>(Msg::kCount));
  for (size_t i = 0; i < table.size(); ++i) {
    const MessageEntry& e = table[i];
    SCOPED_TRACE(std::string(e.english.substr(0, 40)));
    EXPECT_EQ(static_cast<size_t>(e.id), i) << "out of its place in the table";
    EXPECT_FALSE(e.english.empty());
    EXPECT_FALSE(e.japanese.empty());
    EXPECT_EQ(Marks(e.english), Marks(e.japanese));
    EXPECT_EQ(e.english.ends_with('\n'), e.japanese.ends_with('\n'));
    // An empty english_one means that the message has no form for one; CountText then gives the
    // ordinary text.
    if (!e.english_one.empty()) {
      EXPECT_EQ(Marks(e.english_one), Marks(e.english));
      EXPECT_NE(e.english_one, e.english);
    }
    for (std::string_view text : {e.english, e.japanese, e.english_one}) {
      std::string sjis;
      EXPECT_TRUE(Utf8ToSjis(text, &sjis)) << text;
      size_t i8 = 0;
      char32_t c;
      while (i8 < text.size() && NextUtf8(text, &i8, &c)) {
        EXPECT_FALSE(c >= 0xFF61 && c <= 0xFF9F) << "half-width katakana in " << text;
      }
      // A text whose only line end is its last character is measured too.
      if (text.find('\n') == std::string_view::npos) continue;
      size_t start = 0;
      while (start < text.size()) {
        // After the last line end find gives npos, which min turns into the text's size, so a last
        // line without a line end is still measured; start then passes the size and ends the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        EXPECT_LE(Columns(line), 80u) << line;
        start = end + 1;
      }
    }
  }
}

TEST_F(LanguageTest, TextAndFormatFollowTheLanguage) {
  EXPECT_EQ(Format(Msg::kUnknownOption, {"--x"}), "unknown option '--x'");
  SetMessageLanguage(UserLanguage::kJapanese);
  EXPECT_EQ(Format(Msg::kUnknownOption, {"--x"}), "不明なオプションです: '--x'");
  // The search's refusals start with the window's own words.
  EXPECT_THAT(std::string(Text(Msg::kSearchNoWords)),
              StartsWith(std::string(RefusalText(SearchRefusal::kNoWords))));
  EXPECT_THAT(std::string(Text(Msg::kSearchNoPrefecture)),
              StartsWith(std::string(RefusalText(SearchRefusal::kNoPrefecture))));
}

TEST_F(LanguageTest, CountTextHasAFormForOneInEnglishOnly) {
  EXPECT_EQ(Format(CountText(Msg::kDataRecords, 1), {"1"}), "1 record");
  EXPECT_EQ(Format(CountText(Msg::kDataRecords, 0), {"0"}), "0 records");
  EXPECT_EQ(Format(CountText(Msg::kDataRecords, 2), {"2"}), "2 records");
  // A message without a form for one falls back to its ordinary text.
  EXPECT_EQ(CountText(Msg::kUnknownOption, 1), Text(Msg::kUnknownOption));
  EXPECT_EQ(Text(Msg::kDataRecords, UserLanguage::kJapanese), "{1} 件のレコード");
  SetMessageLanguage(UserLanguage::kJapanese);
  EXPECT_EQ(CountText(Msg::kDataRecords, 1), "{1} 件のレコード");
  EXPECT_EQ(CountText(Msg::kDataRecords, 1, UserLanguage::kEnglish), "{1} record");
  EXPECT_EQ(CountDigits(0), "0");
  EXPECT_EQ(CountDigits(999), "999");
  EXPECT_EQ(CountDigits(1234567), "1,234,567");
}

TEST(FormatTest, MarksAndBraces) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Two values are given, so {3} has none and becomes empty. In "{{1}}" just the inner mark is
  // replaced, which leaves "{a}"; braces that do not form a mark stay as they are.
  const Case cases[] = {
      {"{1} and {2}", "a and b"},         {"{2}{1}{2}", "bab"}, {"{3} is missing", " is missing"},
      {"{} {0} {x} {1", "{} {0} {x} {1"}, {"{{1}}", "{a}"},     {"end {", "end {"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.text, {"a", "b"}), c.want) << c.text;
}

TEST_F(LanguageTest, StatusInBothLanguages) {
  const Status missing = Status::Error(Reason::kNotFound, "/d/2026/13.dat");
  const Status memory = Status::Error(Reason::kOutOfMemory);
  EXPECT_EQ(StatusText(missing), missing.ToString());
  EXPECT_EQ(StatusText(memory), "out of memory (7)");
  SetMessageLanguage(UserLanguage::kJapanese);
  EXPECT_EQ(StatusText(missing), "/d/2026/13.dat: 見つかりません (63)");
  EXPECT_EQ(StatusText(memory), "メモリーが足りません (7)");
}

// The English reasons are Status's own, so that a message reads as
// Status::ToString does.
TEST(MessageTableTest, EnglishReasonsAreStatusReasons) {
  // Without a name the text is the reason and its number alone, such as "out of memory (7)".
  for (Reason r :
       {Reason::kInvalidArgument, Reason::kOverflow, Reason::kOutOfMemory, Reason::kLineTooLong,
        Reason::kWrongMode, Reason::kChannelInUse, Reason::kPastEnd, Reason::kBadName,
        Reason::kChannelNotOpen, Reason::kNotFound, Reason::kAccessRefused, Reason::kSystem}) {
    EXPECT_EQ(StatusText(Status::Error(r)),
              std::string(ReasonText(r)) + " (" + std::to_string(ErrorNumber(r)) + ")");
  }
}

TEST(ProgramTextTest, VersionAndErrorLines) {
  const std::string version = VersionText("tesora-x");
  EXPECT_THAT(version, StartsWith(std::string("tesora-x ") + kVersion + "\n"));
#ifndef _WIN32
  EXPECT_THAT(version, ::testing::HasSubstr("\nICU "));
#endif
  EXPECT_EQ(ErrorLines("p", "one"), "p: one\n");
  EXPECT_EQ(ErrorLines("p", "one\ntwo"), "p: one\np: two\n");
  EXPECT_EQ(ErrorLines("p", "one\n"), "p: one\n");
}

}  // namespace
}  // namespace tesora
