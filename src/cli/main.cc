// tesora-search: the directory search from the command line (see search_cli.h).

#include <iostream>
#include <string>
#include <vector>

#include "cli/search_cli.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  // Unsynchronised streams hand a large write straight to the system, so the
  // result text leaves in one system call rather than in stdio's pieces.
  std::ios_base::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return tesora::RunSearchCli(args, std::cout, std::cerr, tesora::Env::Default());
}
