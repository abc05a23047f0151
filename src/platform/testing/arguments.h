// Program arguments in tests, as ProgramArguments (platform/program.h) gives
// them to a program.
//
//   RunSearchCli({"--raw", AnsiArgument(sjis_word)}, out, err, &env);
#pragma once

#include <string>

namespace tesora {

// The argument that stands for the bytes `sjis` on the ANSI command line: the
// bytes themselves on POSIX; on Windows, whose command line is UTF-16 and
// reaches the program as UTF-8, their text (code page 932 being the system's).
std::string AnsiArgument(const std::string& sjis);

}  // namespace tesora
