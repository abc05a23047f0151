// Running a built program in a test: its exit status and both output streams.
//
//   ProgramRun r = RunProgram("/build/src/cli/tesora-search", {"--help"}, "/tmp/x");
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_THAT(r.out, HasSubstr("Usage"));
//   RunProgram(search, {"--raw", "--all", AnsiArgument(sjis_word)}, dir.path());
#pragma once

#include <string>
#include <vector>

#include "platform/testing/arguments.h"
#include "platform/testing/temp_folder.h"

namespace tesora {

struct ProgramRun {
  int exit_code = -1;  // the program's exit status; -1 when it did not exit normally
  std::string out;     // everything written to standard output, byte for byte
  std::string err;     // everything written to standard error
  // The most memory the program held at once, in KiB (POSIX; 0 elsewhere).
  long peak_rss_kib = 0;
};

// Runs `program` with `args` (the arguments after its name) in the folder
// `cwd`, with standard input empty, and waits for it to end. POSIX passes the
// arguments as they are; Windows takes them as UTF-8 text for the wide
// command line, quoted as the C runtime splits it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);

// What a program writes to a file for the UTF-8 text `utf8` (LF line ends)
// by default: on Windows in the console's code page, which is 932 where the
// tests run, with CR LF; on POSIX, in the UTF-8 or C locale of the tests, as
// it is.
std::string TextAsWritten(const std::string& utf8);

// Sets an environment variable for the programs the test starts, and puts
// the old value back when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace tesora
