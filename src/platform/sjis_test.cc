#include "platform/sjis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utf.h"

namespace tesora {
namespace {

std::string Utf8Of(char32_t c) {
  std::string s;
  AppendUtf8(c, &s);
  return s;
}

TEST(SjisTest, ConvertsBothWays) {
  struct Case {
    const char* utf8;
    const char* sjis;
  } cases[] = {
      {"東京", "\x93\x8c\x8b\x9e"}, {"　", "\x81\x40"},  // full-width blank
      {"～", "\x81\x60"},                                // wave dash of CP932
      {"・", "\x81\x45"},           {"（）", "\x81\x69\x81\x6a"},
      {"ﾃｽﾄ", "\xc3\xbd\xc4"},                          // half-width katakana are one byte
      {"abc 123", "abc 123"},       {"①", "\x87\x40"},  // an NEC special character
      {"表", "\x95\x5c"},                               // a second byte of 0x5C
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Utf8ToSjis(c.utf8, &out)) << c.utf8;
    EXPECT_EQ(out, c.sjis) << c.utf8;
    EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8);
  }
}

TEST(SjisTest, RefusesWhatCp932LacksAndSaysWhere) {
  const struct {
    const char* utf8;
    size_t offset;
    bool ill_formed;
    char32_t code_point;
  } kCases[] = {
      {"\xF0\x9F\x98\x80", 0, false, 0x1F600},  // an emoji
      {"caf\xC3\xA9", 3, false, 0xE9},          // é
      {"\xC2\xA5", 0, false, 0xA5},             // ¥: no look-alike for the backslash
      {"a\xE2\x80\x8B", 1, false, 0x200B},      // zero width space, not dropped
      {"\xEF\xA1\xAF", 0, false, 0xF86F},       // only ICU's table has it
      {"ab\xFF", 2, true, 0},                   // not UTF-8
      {"\xE6\x9D", 0, true, 0},                 // cut short
      {"\xC0\xAF", 0, true, 0},                 // overlong '/'
      {"\xED\xA0\x80", 0, true, 0},             // a surrogate
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    SjisConversionError why;
    EXPECT_FALSE(Utf8ToSjis(c.utf8, &out, &why));
    EXPECT_EQ(why.offset, c.offset);
    EXPECT_EQ(why.ill_formed, c.ill_formed);
    EXPECT_EQ(why.code_point, c.code_point);
  }
  std::string out = "x";
  EXPECT_TRUE(Utf8ToSjis("", &out));
  EXPECT_EQ(out, "");
}

TEST(SjisTest, BytesThatAreNotCp932BecomeReplacementCharacters) {
  const struct {
    const char* sjis;
    const char* utf8;
  } kCases[] = {
      {"a\x81", "a\uFFFD"},        // a lead byte at the end
      {"\x81 b", "\uFFFD b"},      // before a byte that cannot follow it
      {"\x81\r\n", "\uFFFD\r\n"},  // line ends survive
      {"\x85\x40z", "\uFFFDz"},    // an unassigned pair is one character
      {"\x81\x7F", "\uFFFD\x7F"},  // 0x7F follows no lead byte
  };
  for (const auto& c : kCases) EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << c.sjis;
}

TEST(SjisTest, FindsTheFirstSequenceThatIsNoCharacter) {
  const struct {
    std::string sjis;
    size_t offset;
    size_t length;
  } kCases[] = {
      {"", std::string::npos, 0},
      {"abc \x93\x8c\x8b\x9e \xc3\xbd", std::string::npos, 0},  // ASCII, kanji, half-width kana
      {"\x80\xA0\xFD\xFE\xFF", std::string::npos, 0},           // single bytes Windows maps
      {"a\x81", 1, 1},                                          // a lead byte at the end
      {"\x93\x8c\x81 b", 2, 1},  // before a byte that cannot follow it
      {"\x81\r\n", 0, 1},
      {"ab\x85\x40z", 2, 2},  // an unassigned pair
      {"\x95\x5c\x81\x7F", 2, 1},
      {std::string("\x81\0", 2), 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sjis);
    size_t length = 0;
    EXPECT_EQ(FindNonSjis(c.sjis, &length), c.offset);
    if (c.offset != std::string::npos) {
      EXPECT_EQ(length, c.length);
    }
  }
}

// FindNonSjis finds nothing exactly where SjisToUtf8 gives no U+FFFD, for
// every byte and every pair of a lead byte and another byte, alone and after
// a character.
TEST(SjisTest, FindNonSjisAgreesWithTheConversion) {
  for (int b = 0; b < 0x100; ++b) {
    for (int t = -1; t < 0x100; ++t) {
      std::string s(1, static_cast<char>(b));
      if (t >= 0) s.push_back(static_cast<char>(t));
      for (const std::string& text : {s, "\x93\x8c" + s}) {
        const bool replaced = SjisToUtf8(text).find("\uFFFD") != std::string::npos;
        ASSERT_EQ(FindNonSjis(text) != std::string::npos, replaced) << b << " " << t;
      }
    }
  }
}

// Where ICU's windows-31j and Windows' code page 932 differ, both platforms
// give what Windows gives.
TEST(SjisTest, WindowsFormsOfTheBytesIcuMapsOtherwise) {
  const struct {
    const char* sjis;
    char32_t code_point;
  } kCases[] = {
      {"\x1A", 0x1A},   {"\x1C", 0x1C},   {"\x7F", 0x7F},   {"\x80", 0x80},
      {"\xA0", 0xF8F0}, {"\xFD", 0xF8F1}, {"\xFE", 0xF8F2}, {"\xFF", 0xF8F3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sjis);
    EXPECT_EQ(SjisToUtf8(c.sjis), Utf8Of(c.code_point));
    std::string out;
    ASSERT_TRUE(Utf8ToSjis(Utf8Of(c.code_point), &out));
    EXPECT_EQ(out, c.sjis);
  }
  // The NEC and IBM duplicates read as one character, which is written in
  // Windows' preferred form.
  std::string out;
  EXPECT_EQ(SjisToUtf8("\x87\x90"), "≒");
  ASSERT_TRUE(Utf8ToSjis("≒", &out));
  EXPECT_EQ(out, "\x81\xE0");
  EXPECT_EQ(SjisToUtf8("\xED\x40"), "纊");
  ASSERT_TRUE(Utf8ToSjis("纊", &out));
  EXPECT_EQ(out, "\xFA\x5C");
}

// Every JIS-style alternative the conversion accepts on the way in, with its
// bytes; the way out gives code page 932's own character.
TEST(SjisTest, JisStyleAlternativesOnTheWayIn) {
  const struct {
    char32_t code_point;
    const char* bytes;
    char32_t shown_as;
  } kAccepted[] = {
      {0x00A2, "\x81\x91", 0xFFE0},  // ¢ ￠
      {0x00A3, "\x81\x92", 0xFFE1},  // £ ￡
      {0x00A6, "\xFA\x55", 0xFFE4},  // ¦ ￤
      {0x00AC, "\x81\xCA", 0xFFE2},  // ¬ ￢
      {0x2014, "\x81\x5C", 0x2015},  // — ―
      {0x2016, "\x81\x61", 0x2225},  // ‖ ∥
      {0x2212, "\x81\x7C", 0xFF0D},  // − －
      {0x301C, "\x81\x60", 0xFF5E},  // 〜 ～
  };
  ASSERT_EQ(SjisAlternatives().size(), std::size(kAccepted));
  for (size_t i = 0; i < std::size(kAccepted); ++i) {
    const auto& a = kAccepted[i];
    SCOPED_TRACE(Utf8Of(a.code_point));
    EXPECT_EQ(SjisAlternatives()[i].code_point, a.code_point);
    EXPECT_EQ(SjisAlternatives()[i].cp932_form, a.shown_as);
    EXPECT_STREQ(SjisAlternatives()[i].bytes, a.bytes);
    std::string out;
    ASSERT_TRUE(Utf8ToSjis(Utf8Of(a.code_point), &out));
    EXPECT_EQ(out, a.bytes);
    ASSERT_TRUE(Utf8ToSjis(Utf8Of(a.shown_as), &out));
    EXPECT_EQ(out, a.bytes);
    EXPECT_EQ(SjisToUtf8(a.bytes), Utf8Of(a.shown_as));
  }
  // An address as a Linux input method types it.
  std::string out;
  ASSERT_TRUE(Utf8ToSjis("２７−１２〜", &out));
  EXPECT_EQ(out, Sjis("２７－１２～"));
}

// The whole table: every single byte, every pair of a lead byte and any
// byte, every code point to U+FFFF. Both platforms' converters give exactly
// this (the digest of its text): Windows' code page 932, taken under Wine,
// and ICU's windows-31j with the corrections of the test above. Differences
// left between the two: none. On the way the Windows build evens out two
// things Wine does and Windows may not: Wine drops zero-width characters
// (U+200B, the variation selectors, U+FEFF ...) instead of refusing them, and
// refuses the single bytes 0xA0 and 0xFD..0xFF with MB_ERR_INVALID_CHARS;
// the table takes a mapping only when it converts back to the same bytes or
// character, so both give what Windows' own table says.
//
// TESORA_CP932_TABLE=FILE writes the table as text, to compare two builds.
TEST(SjisTest, EveryInputAndCodePointGivesTheSameTableOnEveryPlatform) {
  std::string table;
  auto hex = [](const std::string& bytes) {
    std::string h;
    char b[4];
    for (unsigned char c : bytes) {
      std::snprintf(b, sizeof b, "%02X", c);
      h += b;
    }
    return h;
  };
  auto lead = [](int b) { return IsLeadByte(static_cast<unsigned char>(b)); };
  for (int b = 0; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    table += hex(one) + " " + hex(SjisToUtf8(one)) + "\n";
    if (!lead(b)) continue;
    for (int t = 0; t < 0x100; ++t) {
      const std::string two = one + static_cast<char>(t);
      table += hex(two) + " " + hex(SjisToUtf8(two)) + "\n";
    }
  }
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string out;
    char u[16];
    std::snprintf(u, sizeof u, "U+%04X ", static_cast<unsigned>(c));
    table += u + (Utf8ToSjis(Utf8Of(c), &out) ? hex(out) : std::string("-")) + "\n";
  }
  if (const char* file = std::getenv("TESORA_CP932_TABLE")) {
    if (std::FILE* f = std::fopen(file, "wb")) {
      std::fwrite(table.data(), 1, table.size(), f);
      std::fclose(f);
    }
  }
  uint64_t digest = 14695981039346656037u;  // FNV-1a
  for (unsigned char c : table) digest = (digest ^ c) * 1099511628211u;
  EXPECT_EQ(digest, 11894611745721908297u) << "the table changed: " << digest;
}

TEST(SjisTest, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool want = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), want) << b;
  }
}

}  // namespace
}  // namespace tesora
