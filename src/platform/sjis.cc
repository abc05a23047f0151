#include "platform/sjis.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp932_table.h"
#include "platform/utf.h"

namespace tesora {
namespace {

// JIS X 0208 (as Shift_JIS and EUC-JP map it) and code page 932 give these
// characters different code points; input methods and text from other
// systems use the JIS forms. U+00A6 is the one JIS X 0212 form that the
// converters' fallback tables give for a CP932 character (0xFA55).
constexpr SjisAlternative kAlternatives[] = {
    {0x00A2, 0xFFE0, "\x81\x91"},  // ¢ for ￠
    {0x00A3, 0xFFE1, "\x81\x92"},  // £ for ￡
    {0x00A6, 0xFFE4, "\xFA\x55"},  // ¦ for ￤
    {0x00AC, 0xFFE2, "\x81\xCA"},  // ¬ for ￢
    {0x2014, 0x2015, "\x81\x5C"},  // — (em dash) for ― (horizontal bar)
    {0x2016, 0x2225, "\x81\x61"},  // ‖ for ∥
    {0x2212, 0xFF0D, "\x81\x7C"},  // − (minus sign) for －
    {0x301C, 0xFF5E, "\x81\x60"},  // 〜 (wave dash) for ～
};

// A byte that may follow a lead byte in CP932.
constexpr bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The bytes of code point `c` (alternatives included) at *o, which moves
// past them; false when there are none.
inline bool EncodeOne(const Cp932Table& t, char32_t c, char** o) {
  const uint16_t bytes = c > 0xFFFF ? Cp932Table::kNone : t.encode[c];
  if (bytes == Cp932Table::kNone) {
    for (const SjisAlternative& a : kAlternatives) {
      if (a.code_point == c) {
        *(*o)++ = a.bytes[0];
        *(*o)++ = a.bytes[1];
        return true;
      }
    }
    return false;
  }
  if (bytes > 0xFF) *(*o)++ = static_cast<char>(bytes >> 8);
  *(*o)++ = static_cast<char>(bytes & 0xFF);
  return true;
}

// The character at sjis[i] and its length in bytes; kNone when the bytes
// there are no CP932 character (SjisToUtf8 and FindNonSjis agree on which).
char16_t DecodeAt(const Cp932Table& t, std::string_view sjis, size_t i, size_t* length) {
  const auto b = static_cast<unsigned char>(sjis[i]);
  if (!IsLeadByte(b)) {
    *length = 1;
    return t.decode[b];
  }
  if (i + 1 < sjis.size() && IsTrailByte(static_cast<unsigned char>(sjis[i + 1]))) {
    *length = 2;
    return t.decode[b << 8 | static_cast<unsigned char>(sjis[i + 1])];
  }
  *length = 1;
  return Cp932Table::kNone;
}

}  // namespace

bool Utf8ToSjis(std::string_view utf8, std::string* out, SjisConversionError* error) {
  const Cp932Table& t = SystemCp932Table();
  // A character never takes more bytes in CP932 than in UTF-8 (two for one
  // of two, three or four bytes; one for ASCII), so the output fits.
  out->resize(utf8.size());
  char* const first = out->data();
  char* o = first;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    const unsigned char b = s[i];
    char32_t c;
    if (b < 0x80) {
      c = b;
      ++i;
    } else if (((b >= 0xE1 && b <= 0xEC) || b >= 0xEE) && b <= 0xEF && n - i >= 3 &&
               (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      // Three bytes whose every continuation is well-formed (not after
      // 0xE0 or 0xED), as kana and kanji are: decoded here, without a call.
      c = static_cast<char32_t>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    } else if (!NextUtf8(utf8, &i, &c)) {
      if (error != nullptr) *error = {start, true, 0};
      return false;
    }
    if (!EncodeOne(t, c, &o)) {
      if (error != nullptr) *error = {start, false, c};
      return false;
    }
  }
  out->resize(static_cast<size_t>(o - first));
  return true;
}

std::string SjisToUtf8(std::string_view sjis) {
  const Cp932Table& t = SystemCp932Table();
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 2);
  for (size_t i = 0; i < sjis.size();) {
    size_t length;
    const char16_t c = DecodeAt(t, sjis, i, &length);
    AppendUtf8(c == Cp932Table::kNone ? 0xFFFD : c, &out);
    i += length;
  }
  return out;
}

size_t FindNonSjis(std::string_view sjis, size_t* length) {
  const Cp932Table& t = SystemCp932Table();
  const size_t n = sjis.size();
  for (size_t i = 0; i < n;) {
    // Every byte below 0x80 is a character of its own.
    if (static_cast<unsigned char>(sjis[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    if (DecodeAt(t, sjis, i, &len) == Cp932Table::kNone) {
      if (length != nullptr) *length = len;
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

std::string Sjis(std::string_view utf8) {
  std::string out;
  if (!Utf8ToSjis(utf8, &out)) {
    std::fprintf(stderr, "tesora: text has no CP932 form: %.*s\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::abort();
  }
  return out;
}

std::span<const SjisAlternative> SjisAlternatives() {
  return kAlternatives;
}

}  // namespace tesora
