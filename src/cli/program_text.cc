/*
 * Builds the texts that the command-line programs share and returns them as strings; writing them
 * is left to the caller. UsageError joins ErrorLines, the usage and a closing hint, and the text
 * on the current folder chooses its message by the status.
 */
#include "cli/program_text.h"

#include <cerrno>

#include "cli/messages.h"
#include "platform/current_folder.h"
#include "platform/program.h"
#include "tesora/config.h"

namespace tesora {

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += kVersion;
  text += '\n';
  if (const std::string libraries = LibraryVersions(); !libraries.empty()) {
    text += libraries;
    text += '\n';
  }
  return text;
}

std::string ErrorLines(std::string_view program, std::string_view text) {
  std::string lines;
  while (true) {
    const size_t end = text.find('\n');
    lines += program;
    lines += ": ";
    lines += text.substr(0, end);
    lines += '\n';
    // A final line end closes the last line and opens no empty one: "one\n" gives one line, and an
    // empty text still gives one.
    if (end == std::string_view::npos || end + 1 == text.size()) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string UsageError(std::string_view program, std::string_view problem, std::string_view usage) {
  return ErrorLines(program, problem) + std::string(usage) + Format(Msg::kTryHelp, {program});
}

std::string CommandArgument(std::string_view text) {
  if (!text.empty() && text.find_first_of(" \t\"'") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string CurrentFolderUnusableText(const Status& s, std::string_view instead) {
  if (!s.ok() && s.reason() == Reason::kBadName && s.os_errno() == EILSEQ) {
    return Format(Msg::kFolderNoSystemForm, {CurrentFolderText()});
  }
  // An ok status passes by this test: the folder then has a name, and its length is the trouble.
  if (!s.ok() && s.os_errno() != ENAMETOOLONG) {
    return Format(Msg::kCurrentFolderFailed, {StatusText(s)});
  }
  return Format(Msg::kCurrentFolderTooLong,
                {CurrentFolderText(), std::to_string(kMaxAppDirBytes), instead});
}

}  // namespace tesora
