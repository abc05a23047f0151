/*
 * Checks the match test against a table of chosen lines and words, a few word lists, and random
 * bytes. The random test works out its answer a second way, collecting all character starts before
 * comparing, and takes IsLeadByte as given. Text cases are written through Sjis, while cut or
 * straddling characters are spelled as bytes.
 */
#include "search/match.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/sjis.h"

namespace tesora {
namespace {

TEST(MatchTest, WordOccurs) {
  struct Case {
    const char* name;
    std::string line;
    std::string word;
    bool occurs;
  } cases[] = {
      {"at start", Sjis("東京都新宿区"), Sjis("東京"), true},
      {"at end", Sjis("東京都新宿区"), Sjis("新宿区"), true},
      {"overlapping words", Sjis("東京都"), Sjis("京都"), true},
      {"trail byte is not a boundary", Sjis("１"), "P", false},  // １ = 82 50
      {"trail byte, and the letter elsewhere", Sjis("１") + "P", "P", true},
      {"kanji straddling two characters", "\x88\x9f\x88\x9f", "\x9f\x88", false},
      {"half-width katakana are one byte", Sjis("ﾔﾏﾀﾞ"), Sjis("ﾀﾞ"), true},
      {"case differs", "Cafe SAKURA", "sakura", false},
      {"width differs", Sjis("ＳＡＫＵＲＡ"), "SAKURA", false},
      {"trailing blank must follow", "abc def", "abc ", true},
      {"trailing blank at line end", "xyz abc", "abc ", false},
      {"trailing blank before other char", "abcd", "abc ", false},
      {"full-width blank is a character", Sjis("佐藤　花子"), Sjis("　花子"), true},
      {"half-width blank differs from full-width", Sjis("佐藤　花子"), Sjis(" 花子"), false},
      {"word longer than line", "ab", "abc", false},
      {"word equals line", "abc", "abc", true},
      {"lead byte at line end", "a\x81", "\x81", true},
      {"after a truncated character", "\x81", "a", false},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const Case& c : cases) {
    EXPECT_EQ(WordOccurs(c.line, c.word), c.occurs) << c.name;
  }
}

TEST(MatchTest, LineMatchesEveryNonEmptyWord) {
  const std::string line = Sjis("佐藤花子　東京都新宿区西新宿２丁目 03-1234-5678");
  Words none;
  EXPECT_TRUE(LineMatches(line, none));
  // Empty entries between filled ones must be skipped without ending the list.
  Words w = {Sjis("新宿"), "", Sjis("佐藤"), "", "", "03-"};
  EXPECT_TRUE(LineMatches(line, w));
  w[5] = "06-";
  EXPECT_FALSE(LineMatches(line, w));
  Words twice = {Sjis("新宿"), Sjis("新宿")};  // a word given twice needs one occurrence
  EXPECT_TRUE(LineMatches(Sjis("新宿区"), twice));
}

// Any bytes at all: the boundaries are listed first, then the word is
// compared at each one that leaves room for it.
TEST(MatchTest, AgreesWithBoundaryListOnRandomBytes) {
  // The fixed seed repeats the same rounds on every run, so a reported round can be reproduced.
  std::mt19937 rng(99);
  // So few values make chance matches frequent, and the NUL shows that lengths decide, not
  // terminators.
  const char alphabet[] = {'\x81', '\x9f', '\xe0', '\xfc', '\x40', 'P', 'a', '\0', '\xff', '\x80'};
  for (int round = 0; round < 20000; ++round) {
    // Lines have 0 to 23 bytes and words 1 to 3, so some words outgrow their line. A word is never
    // empty: WordOccurs returns false for one, while the comparison below would match it.
    std::string line(rng() % 24, ' '), word(1 + rng() % 3, ' ');
    for (char& c : line) c = alphabet[rng() % sizeof alphabet];
    for (char& c : word) c = alphabet[rng() % sizeof alphabet];
    std::vector<size_t> boundaries;
    // For 81 9f 50 this lists 0 and 2, as 9f belongs to the character begun by 81.
    for (size_t i = 0; i < line.size();
         i += IsLeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1) {
      boundaries.push_back(i);
    }
    bool want = false;
    for (size_t b : boundaries) {
      if (b + word.size() <= line.size() && line.compare(b, word.size(), word) == 0) want = true;
    }
    ASSERT_EQ(WordOccurs(line, word), want) << "round " << round;
  }
}

}  // namespace
}  // namespace tesora
