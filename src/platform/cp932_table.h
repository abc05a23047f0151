// The code page 932 tables behind sjis.h, inside the platform layer only.
//
// Each platform fills them once from its own converter: ICU's windows-31j on
// Linux (icu_cp932.cc, with the corrections that make it agree with Windows),
// Windows' code page 932 on Windows (win32_cp932.cc). sjis.cc converts with
// them, the same way on every platform.
//
//   const Cp932Table& t = SystemCp932Table();
//   char16_t c = t.decode[0x88A0];          // kNone: not a character
//   uint16_t bytes = t.encode[u'東'];       // 0x938C; kNone: no CP932 form
#pragma once

#include <array>
#include <cstdint>

namespace tesora {

struct Cp932Table {
  static constexpr uint16_t kNone = 0xFFFF;

  // The character of each byte sequence: single bytes at 0x00..0xFF,
  // two-byte sequences at lead << 8 | trail. kNone where there is none (a
  // lead byte alone, an unassigned pair).
  std::array<char16_t, 0x10000> decode;
  // The bytes of each UTF-16 code unit: a single byte as 0x00..0xFF, a pair
  // as lead << 8 | trail (never below 0x8140). kNone where code page 932 has
  // no form for it.
  std::array<uint16_t, 0x10000> encode;

  Cp932Table() {
    decode.fill(kNone);
    encode.fill(kNone);
  }
};

// The platform's table, built on first use (thread-safe) and never freed.
// Implemented once per platform.
const Cp932Table& SystemCp932Table();

}  // namespace tesora
