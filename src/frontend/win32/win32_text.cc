/*
 * Converts between CP932 bytes and wide strings by way of UTF-8, with a strict direction that
 * refuses and a lossy one built on it.
 */
#include "frontend/win32/win32_text.h"

#include "platform/sjis.h"
#include "platform/utf.h"

namespace tesora {
namespace {

// wchar_t is UTF-16 on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Copies nothing: the result is valid only as long as the characters behind `wide`.
std::u16string_view AsUtf16(std::wstring_view wide) {
  return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

bool IsHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

std::wstring WideFromSjis(std::string_view sjis) {
  std::u16string utf16;
  // The converter's UTF-8 is always well-formed.
  (void)Utf8ToUtf16(SjisToUtf8(sjis), &utf16);
  return std::wstring(utf16.begin(), utf16.end());
}

bool SjisFromWide(std::wstring_view wide, std::string* sjis) {
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // CP932 has nothing beyond U+FFFF
  }
  return Utf8ToSjis(Utf16ToUtf8(AsUtf16(wide)), sjis);
}

std::string SjisFromWideLossy(std::wstring_view wide) {
  std::string out;
  if (SjisFromWide(wide, &out)) return out;
  out.clear();
  for (size_t i = 0; i < wide.size();) {
    // A high surrogate takes the unit after it along, so a pair yields one '?', not two: "A", a
    // pair, "B" becomes "A?B".
    const size_t n = (IsHighSurrogate(wide[i]) && i + 1 < wide.size()) ? 2 : 1;
    std::string piece;
    out += SjisFromWide(wide.substr(i, n), &piece) ? piece : std::string("?");
    i += n;
  }
  return out;
}

}  // namespace tesora
