/*
 * Builds data file names in steps, each function wrapping the one before: 7 gives "07", then
 * "07.dat", then the folder, separator and that.
 */
#include "search/request.h"

#include "platform/env.h"

namespace tesora {

std::string CodeDigits(int code) {
  return {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
}

std::string DataFileBaseName(int code) {
  return CodeDigits(code) + ".dat";
}

std::string DataFileName(std::string_view data_folder, int code) {
  std::string name(data_folder);
  name.push_back(Env::kSeparator);
  name.append(DataFileBaseName(code));
  return name;
}

}  // namespace tesora
