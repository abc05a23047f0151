// Program arguments and standard streams on Windows.

#include <windows.h>
// After windows.h, which it needs:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/program.h"
#include "platform/text_output.h"
#include "platform/utf.h"

namespace tesora {
namespace {

std::u16string_view View(const wchar_t* s) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(s), wcslen(s));
}

// UTF-16 of UTF-8 text in which a byte that is not UTF-8 stands for U+FFFD.
std::u16string Utf16Replacing(std::string_view utf8) {
  std::string text;
  Utf8Encoder("\n")->Encode(utf8, &text);
  std::u16string wide;
  (void)Utf8ToUtf16(text, &wide);  // well-formed now
  return wide;
}

// Writes UTF-8 to a console as UTF-16, whatever its code page; bytes that
// are not UTF-8 show as U+FFFD.
class ConsoleBuffer : public Utf8Buffer {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { Finish(); }

 protected:
  bool Put(std::string_view utf8) override {
    const std::u16string wide = Utf16Replacing(utf8);
    const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(console_, p, left, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }

 private:
  HANDLE console_;
};

// A code page of the system's other than 932 and UTF-8 (a console set to
// 437 or 1252): the system's conversion without best fit, so that a
// character the code page lacks becomes its default character ('?') rather
// than a look-alike.
class CodePageOutput : public TextEncoder {
 public:
  explicit CodePageOutput(UINT code_page) : code_page_(code_page) {}
  void Encode(std::string_view utf8, std::string* out) override {
    std::string text;
    Utf8Encoder("\r\n")->Encode(utf8, &text);
    std::u16string wide;
    if (!Utf8ToUtf16(text, &wide) || wide.empty()) return;
    const auto* w = reinterpret_cast<const wchar_t*>(wide.data());
    const int n = static_cast<int>(wide.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int size = WideCharToMultiByte(code_page_, flags, w, n, nullptr, 0, nullptr, nullptr);
    if (size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
      flags = 0;  // code pages such as 54936 take no flags
      size = WideCharToMultiByte(code_page_, flags, w, n, nullptr, 0, nullptr, nullptr);
    }
    if (size <= 0) return;
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(size));
    WideCharToMultiByte(code_page_, flags, w, n, out->data() + at, size, nullptr, nullptr);
  }

 private:
  UINT code_page_;
};

// Writes all of `bytes` to a standard handle (a file or a pipe).
bool WriteAll(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The console behind a standard handle; nullptr when it is a file or a pipe.
HANDLE ConsoleOf(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
  return h;
}

}  // namespace

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Utf16ToUtf8(View(wide[i])));
  LocalFree(wide);
  return args;
}

bool SystemBytes(std::string_view text, std::string* bytes) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) return false;
  bytes->clear();
  if (wide.empty()) return true;
  const auto* w = reinterpret_cast<const wchar_t*>(wide.data());
  const int n = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, n, nullptr, 0, nullptr, &used_default);
  if (size <= 0 || used_default) return false;
  bytes->resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, n, bytes->data(), size, nullptr,
                      &used_default);
  if (used_default) return false;
  // The bytes must read back as the same text: a converter may also drop a
  // character it cannot represent (Wine drops zero-width ones) instead of
  // refusing it.
  std::wstring back(static_cast<size_t>(n) + 1, L'\0');
  const int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes->data(), size,
                                      back.data(), static_cast<int>(back.size()));
  return got == n && back.compare(0, static_cast<size_t>(n), w, static_cast<size_t>(n)) == 0;
}

std::string SystemText(std::string_view bytes) {
  if (bytes.empty()) return "";
  const int n = static_cast<int>(bytes.size());
  std::wstring wide(static_cast<size_t>(n), L'\0');
  const int got = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, wide.data(), n);
  if (got <= 0) return std::string(bytes);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()),
                                         static_cast<size_t>(got)));
}

std::string CurrentFolderText() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return ".";
  std::wstring folder(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, folder.data());
  if (n == 0 || n >= size) return ".";
  folder.resize(n);
  return Utf16ToUtf8(View(folder.c_str()));
}

std::string_view SystemLineEnd() {
  return "\r\n";
}

UserLanguage PreferredLanguage() {
  const bool japanese =
      PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE || GetACP() == 932;
  return japanese ? UserLanguage::kJapanese : UserLanguage::kEnglish;
}

std::string SystemErrorText(int os_errno) {
  return std::strerror(os_errno);
}

std::string LibraryVersions() {
  return "";
}

std::unique_ptr<TextEncoder> SystemEncoder() {
  // The console's code page, which `type` and `more` read a file in; a
  // program without a console takes the OEM code page, a new console's.
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();
  if (code_page == 932) return Cp932Encoder("\r\n");
  if (code_page == CP_UTF8) return Utf8Encoder("\r\n");
  return std::make_unique<CodePageOutput>(code_page);
}

struct StandardStreams::Impl {
  std::unique_ptr<std::streambuf> out_buffer, err_buffer;
  std::unique_ptr<std::ostream> out_text, err_text;
};

namespace {

// The buffer of text for one standard handle: the console's, or one that
// writes in the encoding.
std::unique_ptr<std::streambuf> TextBuffer(DWORD which, OutputEncoding encoding) {
  if (HANDLE h = ConsoleOf(which)) return std::make_unique<ConsoleBuffer>(h);
  return std::make_unique<EncodingBuffer>(
      EncoderFor(encoding), [which](std::string_view b) { return WriteAll(which, b); });
}

}  // namespace

StandardStreams::StandardStreams(const OutputSettings& settings) : impl_(std::make_unique<Impl>()) {
  // Binary mode for the bytes that go through the C runtime: its text mode
  // would write every LF as CR LF, and the result text's CR LF as CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (settings.out == OutputText::kUtf8) {
    impl_->out_buffer = TextBuffer(STD_OUTPUT_HANDLE, settings.out_encoding);
    impl_->out_text = std::make_unique<std::ostream>(impl_->out_buffer.get());
  }
  impl_->err_buffer = TextBuffer(STD_ERROR_HANDLE, settings.err_encoding);
  impl_->err_text = std::make_unique<std::ostream>(impl_->err_buffer.get());
}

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
