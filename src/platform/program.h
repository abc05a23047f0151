// What a command-line program gets from the system: its arguments, and its
// standard output and error.
//
//   int main(int argc, char** argv) {
//     std::vector<std::string> args = ProgramArguments(argc, argv);  // UTF-8
//     std::string folder;
//     if (!SystemBytes(args[0], &folder)) ...   // the name for Env and the files
//     StandardStreams streams(OutputText::kUtf8);
//     streams.out() << "東京\n";                 // shows as 東京 in any console
//   }
//
// POSIX passes arguments and output through as bytes. Windows keeps the
// command line as UTF-16: the arguments come from it as UTF-8 (the ANSI
// argv of main turns every character outside the code page into '?' or a
// look-alike), and the standard streams are in binary mode (no CR added in
// front of LF) with UTF-8 text written to a console as UTF-16, so that
// Japanese shows whatever the console's code page.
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

// What a program writes to its standard streams.
enum class OutputText {
  kUtf8,   // UTF-8 text: a Windows console gets it as UTF-16
  kBytes,  // bytes to pass on unchanged, to a console too (which shows them
           // in its own code page)
};

// Standard output and standard error as C++ streams. Text written goes out at
// every flush; write a result in one piece and flush once.
class StandardStreams {
 public:
  explicit StandardStreams(OutputText text);
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::ostream& out();
  std::ostream& err();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tesora
