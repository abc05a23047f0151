// Program arguments and standard streams on Windows.

#include <windows.h>
// After windows.h, which it needs:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "platform/program.h"
#include "platform/utf.h"

namespace tesora {
namespace {

std::u16string_view View(const wchar_t* s) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(s), wcslen(s));
}

// Writes UTF-8 to a console as UTF-16, whatever its code page. A character
// cut by a flush waits for its remaining bytes; bytes that are not UTF-8
// show as U+FFFD.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_.push_back(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    std::u16string wide;
    size_t i = 0;
    while (i < pending_.size()) {
      char32_t c;
      const size_t start = i;
      if (NextUtf8(pending_, &i, &c)) {
        AppendUnit(c, &wide);
        continue;
      }
      // An incomplete character at the end may be completed by the next write.
      if (pending_.size() - start < 4 && CouldContinue(std::string_view(pending_).substr(start))) {
        break;
      }
      wide.push_back(u'\uFFFD');
      i = start + 1;
    }
    pending_.erase(0, i);
    const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(console_, p, left, &written, nullptr) || written == 0) return -1;
      p += written;
      left -= written;
    }
    return 0;
  }

 private:
  static void AppendUnit(char32_t c, std::u16string* out) {
    if (c < 0x10000) {
      out->push_back(static_cast<char16_t>(c));
    } else {
      out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // True when `tail` is the start of a multi-byte character.
  static bool CouldContinue(std::string_view tail) {
    const auto b0 = static_cast<unsigned char>(tail[0]);
    const size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
    if (need == 0 || tail.size() >= need) return false;
    for (size_t k = 1; k < tail.size(); ++k) {
      if ((static_cast<unsigned char>(tail[k]) & 0xC0) != 0x80) return false;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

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

struct StandardStreams::Impl {
  std::unique_ptr<ConsoleBuffer> out_buffer, err_buffer;
  std::unique_ptr<std::ostream> out_console, err_console;
};

StandardStreams::StandardStreams(OutputText text) : impl_(std::make_unique<Impl>()) {
  // Binary mode: the C runtime's text mode would write every LF as CR LF,
  // and the result text's CR LF as CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (text != OutputText::kUtf8) return;
  if (HANDLE h = ConsoleOf(STD_OUTPUT_HANDLE)) {
    impl_->out_buffer = std::make_unique<ConsoleBuffer>(h);
    impl_->out_console = std::make_unique<std::ostream>(impl_->out_buffer.get());
  }
  if (HANDLE h = ConsoleOf(STD_ERROR_HANDLE)) {
    impl_->err_buffer = std::make_unique<ConsoleBuffer>(h);
    impl_->err_console = std::make_unique<std::ostream>(impl_->err_buffer.get());
  }
}

StandardStreams::~StandardStreams() {
  if (impl_->out_console) impl_->out_console->flush();
  if (impl_->err_console) impl_->err_console->flush();
  std::cout.flush();
  std::cerr.flush();
}

std::ostream& StandardStreams::out() {
  return impl_->out_console ? *impl_->out_console : std::cout;
}

std::ostream& StandardStreams::err() {
  return impl_->err_console ? *impl_->err_console : std::cerr;
}

}  // namespace tesora
