// tesora-data: makes and checks the search window's data sets.
//
//   tesora-data import [options] SOURCE... DATASET   (import.h)
//   tesora-data check [--json] [DIR]                 (check.h)
//   tesora-data sample [options] DIR                 (sample.h)
//   tesora-data --help | --version

#include <iostream>
#include <string>
#include <vector>

#include "check.h"
#include "cli/messages.h"
#include "cli/program_text.h"
#include "import.h"
#include "messages.h"
#include "platform/env.h"
#include "platform/program.h"
#include "sample.h"

int main(int argc, char** argv) {
  using namespace tesora;
  std::vector<std::string> args = ProgramArguments(argc, argv);
  SetMessageLanguage(PreferredLanguage());
  const std::string command = args.empty() ? std::string() : args.front();
  if (!args.empty()) args.erase(args.begin());
  OutputSettings settings = data::MessageOutput(args);
  // JSON is UTF-8, wherever it goes.
  if (command == "check" && data::CheckWantsJson(args))
    settings.out_encoding = OutputEncoding::kUtf8;
  StandardStreams streams(settings);
  std::ostream& out = streams.out();
  std::ostream& err = streams.err();
  if (command.empty()) {
    data::msg::Write(err,
                     data::msg::MainUsage() + "Try 'tesora-data --help' for more information.\n");
    return 2;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    data::msg::Write(out, data::msg::MainHelp());
    return out ? 0 : 1;
  }
  if (command == "--version") {
    data::msg::Write(out, VersionText("tesora-data"));
    return out ? 0 : 1;
  }
  if (command == "import") return data::RunImport(args, out, err, Env::Default());
  if (command == "check") return data::RunCheck(args, out, err, Env::Default());
  if (command == "sample") {
    return data::RunSample(args, data::SampleCommand::kData, out, err, Env::Default());
  }
  data::msg::Write(err, data::msg::UnknownCommand(command));
  return 2;
}
