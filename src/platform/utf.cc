/*
 * Converts between UTF-8 and UTF-16 one character at a time. Utf8ToUtf16 walks its input with
 * NextUtf8 and gives up at the first ill-formed sequence, while Utf16ToUtf8 writes through
 * AppendUtf8 and replaces a lone surrogate, so it has no failure to report. The range tests in
 * NextUtf8 keep ill-formed input out; AppendUtf8 tests nothing.
 */
#include "platform/utf.h"

namespace tesora {

bool NextUtf8(std::string_view s, size_t* i, char32_t* c) {
  const size_t n = s.size();
  size_t p = *i;
  if (p >= n) return false;
  const auto b0 = static_cast<unsigned char>(s[p]);
  if (b0 < 0x80) {
    *c = b0;
    *i = p + 1;
    return true;
  }
  // The length from the first byte, and the range the second byte must lie
  // in (which excludes overlong forms, surrogates and values past U+10FFFF).
  size_t length;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  // Tested before the loop reads s[p + k]; p < n holds here, so n - p cannot wrap.
  if (n - p < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[p + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    // Each further byte adds six bits: E6 9D B1 goes 6, 19D, 6771.
    value = (value << 6) | (b & 0x3Fu);
  }
  *c = value;
  *i = p + length;
  return true;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool Utf8ToUtf16(std::string_view utf8, std::u16string* out) {
  out->clear();
  // Enough for any input: a character takes at most as many units as it had bytes.
  out->reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    // On failure *out keeps the characters decoded so far.
    if (!NextUtf8(utf8, &i, &c)) return false;
    if (c < 0x10000) {
      out->push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves F600: the upper ten bits, 3D, give D83D and the lower ten, 200, give DE00.
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes a unit is the most needed; a pair gives four for its two.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

}  // namespace tesora
