// The code page 932 table on Linux: ICU's windows-31j converter, corrected
// to what Windows' own code page 932 does.

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/cp932_table.h"
#include "platform/sjis.h"

namespace tesora {
namespace {

struct Closer {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, Closer> OpenWindows31j() {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, Closer> c(ucnv_open("windows-31j", &err));
  if (U_FAILURE(err)) {
    std::fprintf(stderr, "tesora: the windows-31j converter is missing: %s\n", u_errorName(err));
    std::abort();
  }
  err = U_ZERO_ERROR;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return c;
}

// The one character `n` bytes decode to; Cp932Table::kNone when they are not
// exactly one character.
char16_t DecodeBytes(UConverter* c, const char* bytes, int32_t n) {
  UErrorCode err = U_ZERO_ERROR;
  UChar out[4];
  ucnv_resetToUnicode(c);
  const int32_t got = ucnv_toUChars(c, out, 4, bytes, n, &err);
  return U_SUCCESS(err) && got == 1 ? out[0] : Cp932Table::kNone;
}

Cp932Table* Build() {
  auto* t = new Cp932Table;
  auto conv = OpenWindows31j();
  UConverter* c = conv.get();

  for (int b = 0; b < 0x100; ++b) {
    if (IsLeadByte(static_cast<unsigned char>(b))) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
        t->decode[b << 8 | trail] = DecodeBytes(c, pair, 2);
      }
    } else {
      const char one = static_cast<char>(b);
      t->decode[b] = DecodeBytes(c, &one, 1);
    }
  }

  // The whole Basic Multilingual Plane in one call: each output byte's
  // offset names the code unit it came from, and the stop callback is
  // replaced by skipping, so that a code point without a form gives no byte.
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
  ucnv_resetFromUnicode(c);
  std::unique_ptr<UChar[]> units(new UChar[0x10000]);
  int32_t count = 0;
  for (int32_t u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates are no characters
    units[count++] = static_cast<UChar>(u);
  }
  const int32_t capacity = count * 2;
  std::unique_ptr<char[]> bytes(new char[capacity]);
  std::unique_ptr<int32_t[]> offsets(new int32_t[capacity]);
  char* target = bytes.get();
  const UChar* source = units.get();
  err = U_ZERO_ERROR;
  ucnv_fromUnicode(c, &target, bytes.get() + capacity, &source, units.get() + count, offsets.get(),
                   true, &err);
  if (U_FAILURE(err)) {
    std::fprintf(stderr, "tesora: building the CP932 table failed: %s\n", u_errorName(err));
    std::abort();
  }
  const int32_t produced = static_cast<int32_t>(target - bytes.get());
  for (int32_t k = 0; k < produced;) {
    const UChar u = units[offsets[k]];
    const auto b0 = static_cast<unsigned char>(bytes[k]);
    if (k + 1 < produced && offsets[k + 1] == offsets[k]) {
      t->encode[u] = static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(bytes[k + 1]));
      k += 2;
    } else {
      t->encode[u] = b0;
      k += 1;
    }
  }

  // Where ICU's windows-31j differs from Windows' code page 932:
  // - ICU swaps three control codes (0x1A <-> U+001C, 0x1C <-> U+007F,
  //   0x7F <-> U+001A), which Windows maps to themselves;
  // - Windows maps 0x80 to U+0080 and 0xA0, 0xFD, 0xFE, 0xFF to the private
  //   use characters U+F8F0..U+F8F3, both ways; ICU has none of them;
  // - ICU alone maps U+F86F (a private use character) to 0x8782.
  constexpr struct {
    int byte;
    char16_t unit;
  } kSingles[] = {
      {0x1A, 0x001A}, {0x1C, 0x001C}, {0x7F, 0x007F}, {0x80, 0x0080},
      {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
  };
  for (const auto& s : kSingles) {
    t->decode[s.byte] = s.unit;
    t->encode[s.unit] = static_cast<uint16_t>(s.byte);
  }
  t->encode[0xF86F] = Cp932Table::kNone;
  return t;
}

}  // namespace

const Cp932Table& SystemCp932Table() {
  static const Cp932Table* table = Build();
  return *table;
}

}  // namespace tesora
