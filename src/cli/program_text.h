// What every command-line program says the same way: its version, its
// messages on standard error, and a usage error.
//
//   if (arg == "--version") out << VersionText("tesora-search");
//   err << ErrorLines("tesora-search", Format(Msg::kSearchNoWords));
//   err << UsageError("tesora-search", Format(Msg::kUnknownOption, {arg}),
//                     Text(Msg::kSearchUsage));
#pragma once

#include <string>
#include <string_view>

namespace tesora {

// "PROGRAM VERSION" (the project's version), then the system's pieces the
// program uses where there are any ("ICU 72.1" on Linux), one a line.
std::string VersionText(std::string_view program);

// `text` as lines of standard error, each after "PROGRAM: ", so that every
// line says where it comes from; a line end after the last.
std::string ErrorLines(std::string_view program, std::string_view text);

// A usage error: the problem (ErrorLines), the usage, and where to read more.
std::string UsageError(std::string_view program, std::string_view problem, std::string_view usage);

}  // namespace tesora
