// The Win32 window's edge for text: Shift-JIS (CP932) bytes <-> the UTF-16 of
// the system's wide calls, through the program's one converter
// (platform/sjis.h). Nothing else in the window sees a wide string.
//
//   std::wstring shown = WideFromSjis(bytes);     // bad bytes become U+FFFD
//   std::string bytes;
//   if (SjisFromWide(typed, &bytes)) ...           // false: a character CP932 lacks
//   std::string kept = SjisFromWideLossy(text);    // '?' for each such character
#pragma once

#include <string>
#include <string_view>

namespace tesora {

// The bytes as the code page shows them; a byte sequence that is not CP932
// is one U+FFFD.
std::wstring WideFromSjis(std::string_view sjis);

// The CP932 bytes of `wide`; false when it holds a character CP932 lacks (a
// surrogate without its partner among them). The JIS-style code points an
// input method types (U+301C WAVE DASH, U+2212 MINUS SIGN, ...) are taken as
// the CP932 character they stand for, as the converter takes them.
bool SjisFromWide(std::wstring_view wide, std::string* sjis);

// The CP932 bytes of `wide`, with '?' for each character CP932 lacks. Only
// the U+FFFD shown for bytes that were not CP932 can reach it: everything
// the user puts into a box has been converted before.
std::string SjisFromWideLossy(std::wstring_view wide);

}  // namespace tesora
