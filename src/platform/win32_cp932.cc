// The code page 932 table on Windows: the system's own code page, asked one
// character at a time, strictly (MB_ERR_INVALID_CHARS, WC_NO_BEST_FIT_CHARS).

#include <windows.h>

#include <cstring>

#include "platform/cp932_table.h"
#include "platform/sjis.h"

namespace tesora {
namespace {

constexpr UINT kCodePage = 932;

// The bytes of one UTF-16 unit without best fit; 0 bytes when there is none.
int EncodeUnit(wchar_t unit, char* bytes) {
  BOOL used_default = FALSE;
  const int got = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, 4, nullptr,
                                      &used_default);
  return used_default || got < 1 || got > 2 ? 0 : got;
}

char16_t DecodeBytes(const char* bytes, int n) {
  wchar_t out[4];
  int got = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, n, out, 4);
  if (got == 1) return static_cast<char16_t>(out[0]);
  // Wine refuses a few of the table's own single bytes (0xA0, 0xFD..0xFF)
  // with MB_ERR_INVALID_CHARS; a mapping counts when it converts back to the
  // same bytes.
  got = MultiByteToWideChar(kCodePage, 0, bytes, n, out, 4);
  char back[4];
  if (got != 1 || EncodeUnit(out[0], back) != n || std::memcmp(back, bytes, n) != 0) {
    return Cp932Table::kNone;
  }
  return static_cast<char16_t>(out[0]);
}

Cp932Table* Build() {
  auto* t = new Cp932Table;
  for (int b = 0; b < 0x100; ++b) {
    if (IsLeadByte(static_cast<unsigned char>(b))) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
        t->decode[b << 8 | trail] = DecodeBytes(pair, 2);
      }
    } else {
      const char one = static_cast<char>(b);
      t->decode[b] = DecodeBytes(&one, 1);
    }
  }
  for (int u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates are no characters
    char bytes[4];
    const int got = EncodeUnit(static_cast<wchar_t>(u), bytes);
    if (got == 0) continue;
    const uint16_t value = got == 1
                               ? static_cast<unsigned char>(bytes[0])
                               : static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                                       static_cast<unsigned char>(bytes[1]));
    // Only a form that reads back as the same character: this keeps out
    // any approximation the flags let through, and characters a converter
    // drops instead of refusing (Wine drops zero-width ones) give no bytes
    // at all and so none here.
    if (t->decode[value] != static_cast<char16_t>(u)) continue;
    t->encode[u] = value;
  }
  return t;
}

}  // namespace

const Cp932Table& SystemCp932Table() {
  static const Cp932Table* table = Build();
  return *table;
}

}  // namespace tesora
