#include "platform/sjis.h"

#include <gtest/gtest.h>

namespace tesora {
namespace {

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
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Utf8ToSjis(c.utf8, &out)) << c.utf8;
    EXPECT_EQ(out, c.sjis) << c.utf8;
    EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8);
  }
}

TEST(SjisTest, RefusesWhatCp932Lacks) {
  std::string out;
  EXPECT_FALSE(Utf8ToSjis("\xF0\x9F\x98\x80", &out));  // an emoji
  EXPECT_FALSE(Utf8ToSjis("caf\xC3\xA9", &out));       // é
  EXPECT_FALSE(Utf8ToSjis("\xFF", &out));              // not UTF-8
  EXPECT_TRUE(Utf8ToSjis("", &out));
  EXPECT_EQ(out, "");
}

TEST(SjisTest, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(SjisToUtf8("a\x81"), "a\xEF\xBF\xBD");
}

TEST(SjisTest, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool want = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), want) << b;
  }
}

}  // namespace
}  // namespace tesora
