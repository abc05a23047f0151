// The 47 prefectures in the order of their codes (JIS X 0401).
//
//   const Prefecture& p = PrefectureByCode(13);   // p.name "東京", p.suffix "都"
//   FullName(p);                                 // "東京都"
//   int code = PrefectureCodeByName("東京都");     // 13; 0 when unknown
//
// Names are UTF-8 here; convert with Sjis() where bytes of the data are needed.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "search/request.h"

namespace tesora {

struct Prefecture {
  int code;                 // 1..47
  std::string_view name;    // UTF-8, without the suffix: "東京", "北海道"
  std::string_view suffix;  // UTF-8: "都", "道", "府", "県"; empty for 北海道
};

// Index code - 1.
extern const std::array<Prefecture, kPrefectureCount> kPrefectures;

// code must be 1..47.
inline const Prefecture& PrefectureByCode(int code) {
  return kPrefectures[code - 1];
}

// The name with its suffix, in UTF-8: "東京都", "北海道".
std::string FullName(const Prefecture& p);

// The code of a prefecture named in UTF-8 with or without its suffix
// ("東京", "東京都", "北海道"); 0 when no prefecture has that name.
int PrefectureCodeByName(std::string_view utf8_name);

}  // namespace tesora
