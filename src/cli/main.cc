// tesora-search: the directory search from the command line (see search_cli.h).

#include <iostream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/search_cli.h"
#include "platform/env.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  // Unsynchronised streams hand a large write straight to the system, so the
  // result text leaves in one system call rather than in stdio's pieces.
  std::ios_base::sync_with_stdio(false);
  const std::vector<std::string> args = tesora::ProgramArguments(argc, argv);
  tesora::SetMessageLanguage(tesora::PreferredLanguage());
  tesora::StandardStreams streams(tesora::SearchCliOutput(args));
  return tesora::RunSearchCli(args, streams.out(), streams.err(), tesora::Env::Default());
}
