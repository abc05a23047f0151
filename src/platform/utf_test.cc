/*
 * Checks the UTF conversions three ways: every scalar value is encoded and decoded again, a list
 * of ill-formed sequences is refused at the byte where each starts, and text with one-, three- and
 * four-byte characters goes to UTF-16 and back.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tesora {
namespace {

TEST(UtfTest, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form: AppendUtf8 would write one, but NextUtf8 refuses it.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    AppendUtf8(c, &s);
    size_t i = 0;
    char32_t back = 0;
    ASSERT_TRUE(NextUtf8(s, &i, &back)) << static_cast<uint32_t>(c);
    ASSERT_EQ(static_cast<uint32_t>(back), static_cast<uint32_t>(c));
    ASSERT_EQ(i, s.size());
    ASSERT_EQ(s.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
  }
}

TEST(UtfTest, IllFormedUtf8IsRefusedWhereItStarts) {
  const char* kBad[] = {
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong '/'
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x80\x80\xAF",  // overlong
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // no such first byte
      "\xE6\x9D",          // cut short
      "\xE6\x41\x80",      // no continuation
      "\xFF",
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    // The a in front makes the bad bytes start at 1, so the check on i shows that it stayed there
    // and was not reset.
    const std::string s = std::string("a") + bad;
    size_t i = 1;
    char32_t c = 0;
    EXPECT_FALSE(NextUtf8(s, &i, &c));
    EXPECT_EQ(i, 1u);
    std::u16string wide;
    EXPECT_FALSE(Utf8ToUtf16(s, &wide));
  }
}

TEST(UtfTest, Utf16BothWays) {
  std::u16string wide;
  ASSERT_TRUE(Utf8ToUtf16("a東\xF0\x9F\x98\x80", &wide));
  EXPECT_EQ(wide, std::u16string(u"a東\U0001F600"));
  EXPECT_EQ(Utf16ToUtf8(wide), "a東\xF0\x9F\x98\x80");
  // A surrogate without its partner.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  // A low half with no high half before it is replaced too.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tesora
