// tesora-mkdata: the older name of `tesora-data sample`, which writes a
// synthetic data set (tools/data/sample.h); the same options and output.

#include <string>
#include <vector>

#include "cli/messages.h"
#include "platform/env.h"
#include "platform/program.h"
#include "sample.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = tesora::ProgramArguments(argc, argv);
  tesora::SetMessageLanguage(tesora::PreferredLanguage());
  tesora::StandardStreams streams(tesora::data::MessageOutput(args));
  return tesora::data::RunSample(args, tesora::data::SampleCommand::kMkdata, streams.out(),
                                 streams.err(), tesora::Env::Default());
}
