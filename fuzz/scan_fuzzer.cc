// libFuzzer target: the fast scan must give the simple scan's results for
// the case made of every input (search/testing/scan_diff.h); it aborts where not.

#include <cstddef>
#include <cstdint>

#include "search/testing/scan_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesora::CheckDiffInput(data, size);
  return 0;
}
