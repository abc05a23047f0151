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
#include "platform/env.h"
#include "platform/program.h"
#include "report.h"
#include "sample.h"
#include "tesora/config.h"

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
    data::Write(err, std::string(Text(Msg::kDataUsage)) + Format(Msg::kTryHelp, {data::kProgram}));
    return 2;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    // The paragraph on text for the platform it runs on.
#ifdef _WIN32
    constexpr Msg kHelpText = Msg::kDataHelpTextWindows;
#else
    constexpr Msg kHelpText = Msg::kDataHelpTextPosix;
#endif
    data::Write(out, std::string(Text(Msg::kDataUsage)) +
                         Format(Msg::kDataHelp, {kDataFolder, Text(kHelpText)}));
    return out ? 0 : 1;
  }
  if (command == "--version") {
    data::Write(out, VersionText(data::kProgram));
    return out ? 0 : 1;
  }
  if (command == "import") return data::RunImport(args, out, err, Env::Default());
  if (command == "check") return data::RunCheck(args, out, err, Env::Default());
  if (command == "sample") {
    return data::RunSample(args, data::SampleCommand::kData, out, err, Env::Default());
  }
  data::Write(err, ErrorLines(data::kProgram, Format(Msg::kDataUnknownCommand, {command})) +
                       std::string(Text(Msg::kDataUsage)) +
                       Format(Msg::kTryHelp, {data::kProgram}));
  return 2;
}
