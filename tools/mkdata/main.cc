// tesora-mkdata: the older name of `tesora-data sample`, which writes a
// synthetic data set (tools/data/sample.h); the same options and output.

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/program.h"
#include "sample.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = tesora::ProgramArguments(argc, argv);
  tesora::StandardStreams streams(tesora::OutputText::kUtf8);
  return tesora::data::RunSample(args, "tesora-mkdata", streams.out(), streams.err(),
                                 tesora::Env::Default());
}
