#include "cli/program_text.h"

#include "cli/messages.h"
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
    if (end == std::string_view::npos || end + 1 == text.size()) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string UsageError(std::string_view program, std::string_view problem, std::string_view usage) {
  return ErrorLines(program, problem) + std::string(usage) + Format(Msg::kTryHelp, {program});
}

}  // namespace tesora
