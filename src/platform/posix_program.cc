// Program arguments and standard streams on POSIX: bytes as they are.

#include <iostream>

#include "platform/program.h"

namespace tesora {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool SystemBytes(std::string_view text, std::string* bytes) {
  bytes->assign(text);
  return true;
}

struct StandardStreams::Impl {};

StandardStreams::StandardStreams(OutputText /*text*/) : impl_(std::make_unique<Impl>()) {}
StandardStreams::~StandardStreams() = default;

std::ostream& StandardStreams::out() {
  return std::cout;
}

std::ostream& StandardStreams::err() {
  return std::cerr;
}

}  // namespace tesora
