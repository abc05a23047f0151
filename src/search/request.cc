#include "search/request.h"

#include "platform/env.h"

namespace tesora {

std::string DataFileName(std::string_view data_folder, int code) {
  std::string name(data_folder);
  name.push_back(Env::kSeparator);
  name.push_back(static_cast<char>('0' + code / 10));
  name.push_back(static_cast<char>('0' + code % 10));
  name.append(".dat");
  return name;
}

}  // namespace tesora
