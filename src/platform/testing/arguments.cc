/*
 * Converts on Windows only, so tests write one call for both.
 */
#include "platform/testing/arguments.h"

#include "platform/sjis.h"

namespace tesora {

std::string AnsiArgument(const std::string& sjis) {
#ifdef _WIN32
  return SjisToUtf8(sjis);
#else
  return sjis;
#endif
}

}  // namespace tesora
