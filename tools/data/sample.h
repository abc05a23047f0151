// tesora-data sample (and tesora-mkdata, its older name): a synthetic data
// set of a given size, for trying and measuring the search
// (tools/mkdata/generator.h makes its lines).
//
//   tesora-data sample [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr] [--quiet] DIR
//   int status = RunSample(args, "tesora-data sample", out, err, Env::Default());
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace tesora::data {

// `program` is how the messages name the command.
int RunSample(const std::vector<std::string>& args, std::string_view program, std::ostream& out,
              std::ostream& err, Env* env);

}  // namespace tesora::data
