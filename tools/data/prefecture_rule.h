// The prefecture a line of an import is filed under.
//
//   PrefectureInFields({Sjis("山田商店"), Sjis("東京都港区芝1-2")});   // 13
//   PrefectureInFields({Sjis("〒600-0001 京都府京都市")});             // 26
//   PrefectureOfValue(Sjis("13")), PrefectureOfValue(Sjis("東京"));    // 13, 13
//
// Text is Shift-JIS (CP932) bytes, walked by characters as the search walks
// them (IsLeadByte), so that a name is never found from the middle of a
// character.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tesora::data {

// The first prefecture whose full name (北海道, 東京都, 京都府, 大阪府, a
// name ending in 県) begins one of `fields` or follows a blank (half-width
// or full-width) inside one, in reading order; where two names fit at one
// place, the longer. 0 when there is none. A name elsewhere is not taken:
// 京都 is not found in 東京都, nor 大阪府 in 東大阪府営住宅.
int PrefectureInFields(std::span<const std::string> fields);

// The prefecture a column names: a code 1 to 47 (half-width or full-width
// digits), a name with or without its suffix (東京, 東京都), or an address
// in which PrefectureInFields finds one; blanks around the value are
// ignored. 0 when it names none.
int PrefectureOfValue(std::string_view value);

}  // namespace tesora::data
