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

#include "platform/status.h"

namespace tesora {

// "PROGRAM VERSION" (the project's version), then the system's pieces the
// program uses where there are any ("ICU 72.1" on Linux), one a line.
std::string VersionText(std::string_view program);

// `text` as lines of standard error, each after "PROGRAM: ", so that every
// line says where it comes from; a line end after the last.
std::string ErrorLines(std::string_view program, std::string_view text);

// A usage error: the problem (ErrorLines), the usage, and where to read more.
std::string UsageError(std::string_view program, std::string_view problem, std::string_view usage);

// A name for a command line the messages suggest: in double quotes when it
// is empty or holds a blank or a quote.
std::string CommandArgument(std::string_view text);

// Why the current folder cannot hold the window's data set, for a program
// that found no folder for it (AppDirFor), from what Env::CurrentFolder
// gave, naming the folder as the user sees it: a name the system's code
// page lacks, a path too long (give `instead`, such as "--data DIR"), or a
// folder the system would not name.
std::string CurrentFolderUnusableText(const Status& current_folder, std::string_view instead);

}  // namespace tesora
