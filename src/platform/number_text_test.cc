/*
 * Runs NumberMentions over a table of texts, plain ASCII as well as Japanese in UTF-8 and
 * Shift-JIS, and compares each count with the expected one.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tesora {
namespace {

TEST(NumberTextTest, NumberMentionsCountsTheNumberStandingAlone) {
  const struct {
    std::string_view text;
    // Unsigned and 64 bits wide so that the last row can hold UINT64_MAX, whose 20 digits exactly
    // fill NumberMentions' buffer.
    uint64_t n;
    int mentions;
  } kCases[] = {
      {"1000", 1000, 1},
      {"最大1000件です", 1000, 1},
      {"\x8d\xc5\x91\xe5"
       "1000"
       "\x8c\x8f",
       1000, 1},  // 最大1000件 in Shift-JIS
      {"10000", 1000, 0},
      {"21000", 1000, 0},
      {"1000 and 1000, then 1000.", 1000, 3},
      {"100", 1000, 0},
      {"", 1000, 0},
      {"a0b 10 0", 0, 2},
      {"18446744073709551615", UINT64_MAX, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberMentions(c.text, c.n), c.mentions);
  }
}

}  // namespace
}  // namespace tesora
