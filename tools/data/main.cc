// tesora-data: makes and checks the search window's data sets.
//
//   tesora-data import [options] SOURCE... DATASET   (import.h)
//   tesora-data check [--json] [DIR]                 (check.h)
//   tesora-data sample [options] DIR                 (sample.h)

#include <iostream>
#include <string>
#include <vector>

#include "check.h"
#include "import.h"
#include "messages.h"
#include "platform/env.h"
#include "platform/program.h"
#include "sample.h"

int main(int argc, char** argv) {
  using namespace tesora;
  std::vector<std::string> args = ProgramArguments(argc, argv);
  StandardStreams streams(OutputText::kUtf8);
  std::ostream& out = streams.out();
  std::ostream& err = streams.err();
  if (args.empty()) {
    data::msg::Write(err,
                     data::msg::MainUsage() + "Try 'tesora-data --help' for more information.\n");
    return 2;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    data::msg::Write(out, data::msg::MainHelp());
    return 0;
  }
  if (command == "import") return data::RunImport(args, out, err, Env::Default());
  if (command == "check") return data::RunCheck(args, out, err, Env::Default());
  if (command == "sample")
    return data::RunSample(args, "tesora-data sample", out, err, Env::Default());
  data::msg::Write(err, data::msg::UnknownCommand(command));
  return 2;
}
