// Replays a folder of fuzz inputs through the fuzz target's comparison, so
// that every build checks the checked-in corpus without libFuzzer.
//
//   scan_corpus_replay fuzz/corpus/scan

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/testing/scan_diff.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_corpus_replay FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  // Only regular files directly in the folder are taken; the iterator does not descend into
  // subfolders.
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  // Directory iteration has no specified order, so sorting keeps the order of the reports the same
  // from run to run.
  std::sort(inputs.begin(), inputs.end());
  // An empty folder fails, since otherwise a run that compared nothing would end with "0 differ"
  // and status 0.
  if (inputs.empty()) {
    std::fprintf(stderr, "scan_corpus_replay: no input in %s\n", argv[1]);
    return 1;
  }
  int failed = 0;
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators skip no whitespace, so the comparison gets the file's exact bytes.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const std::string why =
        tesora::CompareDiffInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A non-empty string counts as a difference; the loop goes on, so one run reports every
    // differing input.
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n", path.string().c_str(), why.c_str());
      ++failed;
    }
  }
  std::printf("%zu inputs, %d differ\n", inputs.size(), failed);
  // The count itately is not the status: POSIX keeps only its low 8 bits, so 256 differences would
  // read as 0.
  return failed == 0 ? 0 : 1;
}
