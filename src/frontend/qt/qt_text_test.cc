/*
 * Checks the CP932 conversions in both directions against literal cases, including characters
 * CP932 lacks and bytes that decode to no character.
 */
#include "frontend/qt/qt_text.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/qt/testing/qt_test_support.h"
#include "platform/sjis.h"

namespace tesora {
namespace {

using testing::U;

TEST(QtTextTest, BytesThatAreNotShiftJisShowAsReplacementCharacters) {
  // The literal is split because a "b" straight after \x40 would be read as another hex digit. The
  // two bytes 0x85 0x40 give one U+FFFD, not two.
  EXPECT_EQ(FromSjis("a\x85\x40"
                     "b"),
            U("a\uFFFDb"));
  EXPECT_EQ(FromSjis(Sjis("東京")), U("東京"));
  EXPECT_EQ(FromSjis("\x87\x90"), U("≒"));  // the NEC duplicate of 0x81 0xE0
}

TEST(QtTextTest, HoldsInSjisForCharactersWithACp932Form) {
  const struct {
    const char* utf8;
    bool holds;
  } kCases[] =
      {
          {"東京都", true},      {"abc 123", true}, {"ｱｲｳ", true},  {"\t", true},
          {"①≒∵", true},         {"é", false},      {"😀", false},   {"¥", false},
          {"\uFFFD", false},     {"€", false},      {"a😀b", false}, {"", true},
          {"２７−１２〜", true},  // the JIS-style minus and wave dash an input method types
      };
  for (const auto& c : kCases) EXPECT_EQ(HoldsInSjis(U(c.utf8)), c.holds) << c.utf8;
}

TEST(QtTextTest, SjisLengthCountsBytes) {
  const struct {
    const char* utf8;
    size_t bytes;
  } kCases[] = {
      {"", 0}, {"abc", 3}, {"東京", 4}, {"ｱ", 1}, {"a\uFFFDb", 3}, {"東\uFFFD", 3}, {"😀", 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(SjisLength(U(c.utf8)), c.bytes) << c.utf8;
}

TEST(QtTextTest, LossyConversionMarksWhatCp932Lacks) {
  std::string out;
  EXPECT_TRUE(ToSjis(U("東京"), &out));
  EXPECT_EQ(out, Sjis("東京"));
  EXPECT_FALSE(ToSjis(U("a\uFFFD"), &out));
  EXPECT_EQ(ToSjisLossy(U("a\uFFFD東")), "a?" + Sjis("東"));
  // ≒ is written as 0x81 0xE0, so text read from 0x87 0x90 does not return to its original bytes.
  EXPECT_EQ(ToSjisLossy(U("≒")), "\x81\xE0");
}

}  // namespace
}  // namespace tesora
