// tesora-data sample (and tesora-mkdata, its older name): a synthetic data
// set of a given size, for trying and measuring the search
// (tools/mkdata/generator.h makes its lines).
//
//   tesora-data sample [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr] [--quiet]
//                      [--encoding ENC] OUTDIR
//   int status = RunSample(args, SampleCommand::kData, out, err, Env::Default());
//
// Its texts are the generator's in the command-line programs' table
// (cli/messages.h), in the user's language; --encoding ENC says how the
// messages are written to a file or a pipe (MessageOutput).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/program.h"

namespace tesora::data {

// The name the command is run under.
enum class SampleCommand {
  kData,    // tesora-data sample
  kMkdata,  // tesora-mkdata
};

int RunSample(const std::vector<std::string>& args, SampleCommand command, std::ostream& out,
              std::ostream& err, Env* env);

// How the standard streams write for the arguments of a command: the last
// valid --encoding ENC (or --encoding=ENC) before a "--" gives the encoding
// of what goes to a file or a pipe; a bad one the command reports itself.
OutputSettings MessageOutput(const std::vector<std::string>& args);

}  // namespace tesora::data
