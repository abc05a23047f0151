// tesora-search: the directory search from the command line.
//
//   tesora-search [--data DIR] (--pref LIST | --all) [--raw] [--count] [--threads N]
//                 [--encoding ENC] [--] WORD...
//
//   std::vector<std::string> args = {"--pref", "13", "東京"};
//   int status = RunSearchCli(args, std::cout, std::cerr, Env::Default());
//
// The command does what the window's search button does, without a window:
// the words fill the six boxes in order, --pref and --all tick the boxes,
// the same two refusals apply (no word, no prefecture), and the result text
// of the scan is printed. The nationwide search is not confirmed. --count
// prints the number of matching lines of each prefecture instead, without the
// window's limit (kMaxHits); --threads sets how many threads the scan uses.
//
// Text: the words arrive as UTF-8 and are converted to Shift-JIS (CP932),
// and the result and the messages are written as UTF-8 text with LF line
// ends, which the standard streams (platform/program.h) pass on in the
// user's encoding; --encoding picks the encoding for a file or a pipe. With
// --raw the words are Shift-JIS bytes as given and the result text is
// written unchanged, byte for byte what the window's result area holds, and
// the messages in Shift-JIS. `args` come from ProgramArguments
// (platform/program.h): on Windows that is UTF-8 from the wide command line,
// and --raw words and folder names are taken in the ANSI code page, as the
// ANSI command line and the file calls have them. Messages are in the
// language of cli/messages.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/program.h"

namespace tesora {

// Exit statuses of tesora-search.
inline constexpr int kCliExitOk = 0;      // the scan completed or reached the limit; --help
inline constexpr int kCliExitFailed = 1;  // a data file or the data folder failed, or the output
                                          // could not be written
inline constexpr int kCliExitUsage = 2;   // bad usage, a word without a Shift-JIS form, a refusal

// Runs tesora-search. `args` are the arguments after the program's name.
// The result text goes to `out` in one write; messages go to `err`.
// `env` gives the current folder (for the default data folder) and the files.
// Returns one of the exit statuses above.
int RunSearchCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 Env* env);

// How `args` ask the standard streams to write: with --raw the result is
// bytes to pass on unchanged (Shift-JIS) and the messages Shift-JIS text;
// --encoding names the encoding of text written to a file or a pipe.
OutputSettings SearchCliOutput(const std::vector<std::string>& args);

// The text of --help, in UTF-8, in the message language.
std::string SearchCliHelp();

}  // namespace tesora
