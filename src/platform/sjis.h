// Shift-JIS (CP932) <-> UTF-8 conversion, for the edges of the program only:
// the toolkit boundary, the command line and the data generator. Everything
// else keeps Shift-JIS bytes as they are.
//
//   std::string sjis;
//   if (!Utf8ToSjis("東京", &sjis)) ...        // a character CP932 lacks
//   std::string utf8 = SjisToUtf8(sjis);      // never fails; bad bytes become U+FFFD
#pragma once

#include <string>
#include <string_view>

namespace tesora {

// Converts UTF-8 to CP932. Returns false (and leaves *out unspecified) when
// the input is not valid UTF-8 or holds a character CP932 cannot represent.
bool Utf8ToSjis(std::string_view utf8, std::string* out);

// Converts CP932 to UTF-8. Byte sequences that are not CP932 become U+FFFD.
std::string SjisToUtf8(std::string_view sjis);

// The CP932 bytes of a UTF-8 literal known to convert; aborts otherwise.
// For the program's own fixed texts written in the source as UTF-8.
std::string Sjis(std::string_view utf8);

// True for a byte that begins a two-byte Shift-JIS character: 0x81..0x9F and
// 0xE0..0xFC. These ranges are fixed and do not depend on any code page.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace tesora
