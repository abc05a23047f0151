// Program arguments and standard streams on POSIX: arguments as bytes, text
// in the locale's encoding.

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>
#include <unicode/uversion.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/program.h"
#include "platform/text_output.h"
#include "platform/utf.h"

namespace tesora {
namespace {

// Writes all of `bytes` to the file descriptor.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes: if it takes 4 of 10, the remaining 6 go round the
    // loop again. A signal that interrupts it before anything is written only causes a retry.
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, so that a descriptor that takes nothing cannot keep the
    // loop running for ever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The encoding of the locale's LC_CTYPE, as nl_langinfo names it; empty for
// a locale that is not installed.
std::string LocaleCodeset() {
  // The empty name selects the locale from the environment variables. It is a separate object, so
  // the process's own locale stays as it was.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "";
  // Copied into a string before freelocale, since the name belongs to the locale object.
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

// Changes ASCII letters only, whatever the locale: "utf-8" becomes "UTF-8", and digits and
// punctuation stay.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// An encoding ICU converts to, for a locale whose encoding is neither UTF-8
// nor Shift-JIS (EUC-JP, ISO-8859-1 ...); a character it lacks becomes '?'.
class IcuOutput : public TextEncoder {
 public:
  // Takes ownership of the converter, which the destructor closes.
  explicit IcuOutput(UConverter* converter) : converter_(converter) {}
  ~IcuOutput() override { ucnv_close(converter_); }
  void Encode(std::string_view utf8, std::string* out) override {
    std::string text;
    Utf8Encoder("\n")->Encode(utf8, &text);  // bytes that are not UTF-8 as U+FFFD
    std::u16string wide;
    if (!Utf8ToUtf16(text, &wide)) return;
    UErrorCode status = U_ZERO_ERROR;
    // A first pass without a buffer, only to learn the size: ICU reports U_BUFFER_OVERFLOW_ERROR
    // along with the number of bytes needed, so that status is the expected one here.
    const int32_t size = ucnv_fromUChars(converter_, nullptr, 0, wide.data(),
                                         static_cast<int32_t>(wide.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    // Must be cleared: ICU functions do nothing when handed a status that already holds a failure.
    status = U_ZERO_ERROR;
    ucnv_fromUChars(converter_, bytes.data(), size, wide.data(), static_cast<int32_t>(wide.size()),
                    &status);
    // The buffer has no room for a closing NUL, which ICU reports as a warning; U_SUCCESS accepts
    // warnings. On a real failure nothing is appended.
    if (U_SUCCESS(status)) out->append(bytes);
  }

 private:
  UConverter* converter_;
};

}  // namespace

std::unique_ptr<TextEncoder> CodesetEncoder(std::string_view name) {
  // The C locale names ASCII, which says nothing of the terminal; it is
  // taken as UTF-8, as a locale that is not installed is.
  const std::string codeset = Upper(std::string(name));
  if (codeset.empty() || codeset == "UTF-8" || codeset == "UTF8" || codeset == "ANSI_X3.4-1968" ||
      codeset == "ASCII") {
    return Utf8Encoder("\n");
  }
  if (codeset == "SHIFT_JIS" || codeset == "SJIS" || codeset == "CP932" ||
      codeset == "WINDOWS-31J") {
    return Cp932Encoder("\n");
  }
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(codeset.c_str(), &status);
  // An encoding name that ICU does not know falls back to UTF-8, so the caller gets an encoder in
  // every case.
  if (U_FAILURE(status) || converter == nullptr) return Utf8Encoder("\n");
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter, "?", 1, &status);
  return std::make_unique<IcuOutput>(converter);
}

std::unique_ptr<TextEncoder> SystemEncoder() {
  return CodesetEncoder(LocaleCodeset());
}

// Leaves out the program's name: argc 3 gives argv[1] and argv[2]. With argc 0 the range is empty
// instead of starting past its end.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool SystemBytes(std::string_view text, std::string* bytes) {
  bytes->assign(text);
  return true;
}

std::string SystemText(std::string_view bytes) {
  return std::string(bytes);
}

std::string CurrentFolderText() {
  // With a null buffer getcwd allocates one of the right size, which has to be released with free.
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return ".";
  std::string folder = cwd;
  std::free(cwd);
  return folder;
}

std::string_view SystemLineEnd() {
  return "\n";
}

UserLanguage PreferredLanguage() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                          std::getenv("LANGUAGE"));
}

std::string SystemErrorText(int os_errno) {
  locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::strerror(os_errno);
  const std::string codeset = Upper(nl_langinfo_l(CODESET, locale));
  // The locale's own message is used only when it is in UTF-8; otherwise the text comes from the
  // process's current locale. Either way it is copied before the locale is freed.
  std::string text = codeset == "UTF-8" ? strerror_l(os_errno, locale) : std::strerror(os_errno);
  freelocale(locale);
  return text;
}

std::string LibraryVersions() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return std::string("ICU ") + text;
}

// The streams hold plain pointers to the buffers. Members are destroyed in reverse order, so the
// buffers must stay declared first to outlive them.
struct StandardStreams::Impl {
  std::unique_ptr<EncodingBuffer> out_buffer, err_buffer;
  std::unique_ptr<std::ostream> out_text, err_text;
};

StandardStreams::StandardStreams(const OutputSettings& settings) : impl_(std::make_unique<Impl>()) {
  // For any other setting out_text stays null, and out() then hands out std::cout, past the
  // encoder.
  if (settings.out == OutputText::kUtf8) {
    impl_->out_buffer = std::make_unique<EncodingBuffer>(
        EncoderFor(settings.out_encoding), [](std::string_view b) { return WriteAll(1, b); });
    impl_->out_text = std::make_unique<std::ostream>(impl_->out_buffer.get());
  }
  impl_->err_buffer = std::make_unique<EncodingBuffer>(
      EncoderFor(settings.err_encoding), [](std::string_view b) { return WriteAll(2, b); });
  impl_->err_text = std::make_unique<std::ostream>(impl_->err_buffer.get());
}

// Flushes while the buffers still exist; std::cout is flushed in both cases.
StandardStreams::~StandardStreams() {
  if (impl_->out_text) impl_->out_text->flush();
  impl_->err_text->flush();
  std::cout.flush();
}

std::ostream& StandardStreams::out() {
  return impl_->out_text ? *impl_->out_text : std::cout;
}

std::ostream& StandardStreams::err() {
  return *impl_->err_text;
}

}  // namespace tesora
