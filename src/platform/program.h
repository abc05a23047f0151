// What a command-line program gets from the system: its arguments, its
// standard output and error, the user's language and the system's versions.
//
//   int main(int argc, char** argv) {
//     std::vector<std::string> args = ProgramArguments(argc, argv);  // UTF-8
//     std::string folder;
//     if (!SystemBytes(args[0], &folder)) ...   // the name for Env and the files
//     StandardStreams streams(OutputSettings{});
//     streams.out() << "東京\n";                 // readable in the user's console and tools
//   }
//
// POSIX passes arguments through as bytes. Windows keeps the command line as
// UTF-16: the arguments come from it as UTF-8 (the ANSI argv of main turns
// every character outside the code page into '?' or a look-alike).
//
// Text written to the standard streams is UTF-8 with LF line ends; what
// reaches the user:
//   - a Windows console gets it as UTF-16 (WriteConsoleW), so that Japanese
//     shows whatever the console's code page;
//   - a file or a pipe gets it in an encoding: by default on Windows the
//     console's code page (932 on a Japanese system) with CR LF line ends,
//     which is what `type`, `more` and `findstr` read; on POSIX the locale's
//     encoding (LC_CTYPE; the C locale, which names none, as UTF-8) with LF;
//     or the encoding the program was asked for (OutputEncoding).
// A character the encoding lacks is written as its replacement ('?', or
// U+FFFD in UTF-8), as is a byte that is not UTF-8: nothing is dropped.
// Bytes (OutputText::kBytes) pass unchanged.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tesora {

// The arguments after the program's name. POSIX: argv as given. Windows: the
// wide command line, split as the C runtime splits it, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The bytes the system's file calls take for an argument `text` from
// ProgramArguments: on POSIX the same bytes; on Windows the text in the ANSI
// code page (what the ANSI command line holds; Shift-JIS on a Japanese
// system). Returns false when a character has no form in that code page:
// nothing is replaced by a look-alike, which could turn a character into a
// separator or a quote.
bool SystemBytes(std::string_view text, std::string* bytes);

// The text (UTF-8) of a name in the system's form, for a message: on POSIX
// the same bytes; on Windows the ANSI code page's bytes converted.
std::string SystemText(std::string_view bytes);

// The current folder as the user sees it (UTF-8), for a message: on Windows
// the wide name, which may hold characters the ANSI code page lacks ("Café").
std::string CurrentFolderText();

// The line end of text files and of text written to a file or a pipe:
// CR LF on Windows, LF on POSIX.
std::string_view SystemLineEnd();

// What a program writes to standard output.
enum class OutputText {
  kUtf8,   // UTF-8 text, written as described above
  kBytes,  // bytes to pass on unchanged, to a console too (which shows them
           // in its own code page)
};

// The encoding of text written to a file or a pipe.
enum class OutputEncoding {
  kSystem,  // Windows: the console's code page; POSIX: the locale's encoding
  kUtf8,
  kCp932,  // code page 932 (Shift-JIS), the data's own encoding
};

// The encoding a name on the command line asks for: "utf-8" (or "utf8"),
// "cp932" (or "shift_jis", "sjis"), letter case ignored. False for any other.
bool ParseOutputEncoding(std::string_view name, OutputEncoding* encoding);

// How the standard streams write.
struct OutputSettings {
  OutputText out = OutputText::kUtf8;
  OutputEncoding out_encoding = OutputEncoding::kSystem;  // for kUtf8
  OutputEncoding err_encoding = OutputEncoding::kSystem;  // standard error is text
};

// Standard output and standard error as C++ streams. Text written goes out at
// every flush; write a result in one piece and flush once. A character cut
// by a flush waits for its remaining bytes.
class StandardStreams {
 public:
  explicit StandardStreams(const OutputSettings& settings);
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::ostream& out();
  std::ostream& err();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The language the user reads messages in.
enum class UserLanguage { kEnglish, kJapanese };

// POSIX: the first of LC_ALL, LC_MESSAGES and LANG that is set decides, as
// gettext reads them (LANGUAGE first, unless the locale is C or POSIX): a
// name beginning with "ja" is Japanese, anything else English; none set is
// the C locale, English. Windows: Japanese when the user's interface
// language is Japanese or the ANSI code page is 932.
UserLanguage PreferredLanguage();

// The POSIX rule above on given values (nullptr or "" for a variable that is
// not set).
UserLanguage LanguageOfLocale(const char* lc_all, const char* lc_messages, const char* lang,
                              const char* language);

// The system's message for an errno, as a failure's detail: on POSIX in the
// user's locale where the system has it translated (and the locale's
// encoding is UTF-8), else in English.
std::string SystemErrorText(int os_errno);

// What --version adds about the system's pieces the program uses: on Linux
// the ICU version ("ICU 72.1"); empty on Windows, whose code page 932 is the
// system's own.
std::string LibraryVersions();

}  // namespace tesora
