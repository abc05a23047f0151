#include "platform/sjis.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tesora {
namespace {

// The CP932 converter. ICU converters are not thread-safe, so each thread
// opens its own; the converter is created on first use.
UConverter* Cp932() {
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  thread_local std::unique_ptr<UConverter, Closer> conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-31j", &err);
    if (U_FAILURE(err)) {
      std::fprintf(stderr, "tesora: the windows-31j converter is missing: %s\n", u_errorName(err));
      std::abort();
    }
    return std::unique_ptr<UConverter, Closer>(c);
  }();
  return conv.get();
}

UConverter* Utf8() {
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  thread_local std::unique_ptr<UConverter, Closer> conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("UTF-8", &err);
    if (U_FAILURE(err)) std::abort();
    return std::unique_ptr<UConverter, Closer>(c);
  }();
  return conv.get();
}

// Replaces every byte sequence that is not CP932 with U+FFFD. (ICU's own
// substitution gives U+001A for this converter, which would read as the end
// mark of a text file.)
void ReplaceWithFffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar fffd = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

}  // namespace

bool Utf8ToSjis(std::string_view utf8, std::string* out) {
  UConverter* from = Utf8();
  UConverter* to = Cp932();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_reset(from);
  ucnv_reset(to);
  out->assign(utf8.size() + 16, '\0');
  UChar pivot[1024];
  UChar* ps = pivot;
  UChar* pt = pivot;
  const char* src = utf8.data();
  char* dst = out->data();
  err = U_ZERO_ERROR;
  ucnv_convertEx(to, from, &dst, out->data() + out->size(), &src, utf8.data() + utf8.size(), pivot,
                 &ps, &pt, pivot + 1024, true, true, &err);
  if (U_FAILURE(err)) return false;
  out->resize(static_cast<size_t>(dst - out->data()));
  return true;
}

std::string SjisToUtf8(std::string_view sjis) {
  UConverter* from = Cp932();
  UConverter* to = Utf8();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(from, ReplaceWithFffd, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  ucnv_reset(from);
  ucnv_reset(to);
  // A CP932 byte gives at most 3 UTF-8 bytes (U+FFFD for a bad byte).
  std::string out(sjis.size() * 3 + 16, '\0');
  UChar pivot[1024];
  UChar* ps = pivot;
  UChar* pt = pivot;
  const char* src = sjis.data();
  char* dst = out.data();
  err = U_ZERO_ERROR;
  ucnv_convertEx(to, from, &dst, out.data() + out.size(), &src, sjis.data() + sjis.size(), pivot,
                 &ps, &pt, pivot + 1024, true, true, &err);
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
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

}  // namespace tesora
