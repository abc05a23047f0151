// Shift-JIS (CP932) <-> UTF-8 conversion, for the edges of the program only:
// the toolkit boundary, the command line and the data generator. Everything
// else keeps Shift-JIS bytes as they are.
//
//   std::string sjis;
//   if (!Utf8ToSjis("東京", &sjis)) ...        // a character CP932 lacks
//   std::string utf8 = SjisToUtf8(sjis);      // never fails; bad bytes become U+FFFD
//
// The conversion is Windows' code page 932 on every platform: on Windows the
// system's own tables, on Linux ICU's windows-31j tables corrected where they
// differ from Windows (control codes, 0x80, 0xA0, 0xFD..0xFF, U+F86F). There
// is no best-fit mapping: a character CP932 lacks is refused, never replaced
// by a look-alike. On the way in, and only there, the JIS-style forms of
// eight characters that input methods and other systems produce are taken as
// the CP932 character they stand for (SjisAlternatives()); the way out always
// gives CP932's own form.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tesora {

// Why a UTF-8 text has no CP932 form: where and what the first obstacle is.
struct SjisConversionError {
  size_t offset = 0;        // byte offset of the obstacle in the UTF-8 input
  bool ill_formed = false;  // true: the bytes there are not UTF-8
  char32_t code_point = 0;  // otherwise: the character CP932 lacks
};

// Converts UTF-8 to CP932. Returns false (and leaves *out unspecified) when
// the input is not valid UTF-8 or holds a character CP932 cannot represent;
// *error, when given, then says where and why.
bool Utf8ToSjis(std::string_view utf8, std::string* out, SjisConversionError* error = nullptr);

// Converts CP932 to UTF-8. Byte sequences that are not CP932 become U+FFFD:
// a lead byte with a byte that may follow one is one unassigned character;
// a lead byte before any other byte, or at the end, is one on its own.
std::string SjisToUtf8(std::string_view sjis);

// Where `sjis` holds the first byte sequence that is no CP932 character, the
// ones SjisToUtf8 turns into U+FFFD (an unassigned pair, a lead byte before
// a byte that cannot follow it or at the end): its offset, and in *length
// its bytes (2 for a pair, else 1). std::string_view::npos when every
// character is CP932's.
size_t FindNonSjis(std::string_view sjis, size_t* length = nullptr);

// The CP932 bytes of a UTF-8 literal known to convert; aborts otherwise.
// For the program's own fixed texts written in the source as UTF-8.
std::string Sjis(std::string_view utf8);

// A character accepted on the way into CP932 in place of the CP932 character
// it stands for: the JIS X 0208 form of a character whose code page 932 form
// is another code point (U+301C WAVE DASH for U+FF5E FULLWIDTH TILDE, 0x8160).
struct SjisAlternative {
  char32_t code_point;  // the accepted character
  char32_t cp932_form;  // the character CP932 maps to the same bytes
  const char* bytes;    // those bytes
};

// Every accepted alternative, in code point order.
std::span<const SjisAlternative> SjisAlternatives();

// True for a byte that begins a two-byte Shift-JIS character: 0x81..0x9F and
// 0xE0..0xFC. These ranges are fixed and do not depend on any code page.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace tesora
