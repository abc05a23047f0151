// UTF-8 and UTF-16, strictly by the Unicode standard: no overlong forms, no
// surrogates in UTF-8, nothing past U+10FFFF. One implementation for every
// platform, so that Linux and Windows refuse and accept the same input.
//
//   size_t i = 0;
//   char32_t c;
//   while (i < s.size() && NextUtf8(s, &i, &c)) ...   // false: ill-formed at s[i]
//   std::u16string wide;
//   if (Utf8ToUtf16("東京", &wide)) ...               // for a system's wide calls
//   std::string utf8 = Utf16ToUtf8(wide);             // a lone surrogate gives U+FFFD
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesora {

// Decodes the character at s[*i] and moves *i past it. Returns false, with *i
// unchanged, when the bytes there are not well-formed UTF-8 (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value
// past U+10FFFF).
bool NextUtf8(std::string_view s, size_t* i, char32_t* c);

// Appends the UTF-8 form of `c` (a Unicode scalar value) to *out.
void AppendUtf8(char32_t c, std::string* out);

// UTF-8 to UTF-16. Returns false when `utf8` is not well-formed.
bool Utf8ToUtf16(std::string_view utf8, std::u16string* out);

// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace tesora
