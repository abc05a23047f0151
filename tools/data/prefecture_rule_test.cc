#include "prefecture_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sjis.h"
#include "search/prefectures.h"

namespace tesora::data {
namespace {

int InFields(const std::vector<std::string>& utf8) {
  std::vector<std::string> sjis;
  for (const std::string& f : utf8) sjis.push_back(Sjis(f));
  return PrefectureInFields(sjis);
}

TEST(PrefectureRuleTest, TheFirstFullNameAtAFieldStartOrAfterABlank) {
  const struct {
    std::vector<std::string> fields;
    int code;
  } kCases[] = {
      {{"山田商店", "東京都港区芝1-2"}, 13},
      {{"東京都港区"}, 13},
      {{"京都府京都市"}, 26},
      {{"山田　東京都港区"}, 13},         // plain lines: after a full-width blank
      {{"〒600-0001 京都府京都市"}, 26},  // after a half-width blank
      {{"東京都京都府"}, 13},             // the first one
      {{"大阪府", "東京都"}, 27},         // the first field first
      {{"北海道札幌市"}, 1},
      {{"鹿児島県", ""}, 46},
      {{"東京港区", "京都市"}, 0},  // no suffix, no prefecture
      {{"新東京都"}, 0},            // not at a field start
      {{"東大阪府営住宅"}, 0},
      {{"北海道"}, 1},
      {{""}, 0},
      {{}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields.empty() ? "(none)" : c.fields[0]);
    EXPECT_EQ(InFields(c.fields), c.code);
  }
  // Every prefecture's full name is found.
  for (const Prefecture& p : kPrefectures) EXPECT_EQ(InFields({FullName(p) + "1"}), p.code);
}

TEST(PrefectureRuleTest, NeverFromTheMiddleOfACharacter) {
  // A lead byte takes the byte after it, as the search walks text: the 0x20
  // of 0x82 0x20 is no blank.
  const std::string bytes = "\x82\x20" + Sjis("東京都");
  EXPECT_EQ(PrefectureInFields(std::vector<std::string>{bytes}), 0);
}

TEST(PrefectureRuleTest, AValueNamesAPrefecture) {
  const struct {
    std::string utf8;
    int code;
  } kCases[] = {
      {"13", 13},
      {"1", 1},
      {"01", 1},
      {"47", 47},
      {"１３", 13},
      {" 13 ", 13},
      {"　東京　", 13},
      {"東京", 13},
      {"東京都", 13},
      {"北海道", 1},
      {"大阪府大阪市", 27},
      {"0", 0},
      {"48", 0},
      {"013", 0},
      {"東京県", 0},
      {"", 0},
      {"x", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(PrefectureOfValue(Sjis(c.utf8)), c.code);
  }
}

}  // namespace
}  // namespace tesora::data
