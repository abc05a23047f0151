// Reading a settings file at start-up, on the file system: a file of nothing
// but NUL bytes, which the line rules drop, so that no line ever ends or
// grows too long, next to a plain pass over the same file that reads it in
// the same 32768-byte blocks and runs memchr over each block.
//
//   build/bench/settings_bench [--benchmark_filter=...]
//
// The file is sparse (256 MiB of NULs by default, TESORA_BENCH_NUL_MIB to
// change it), so the figures are those of the page cache, not of a disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/text_file.h"
#include "settings/settings_file.h"

namespace tesora {
namespace {

class NoControls : public SettingsControls {
 public:
  std::string GetWord(int) override { return {}; }
  void SetWord(int, std::string_view) override {}
  int GetCheck(int) override { return 0; }
  Status SetCheck(int, int) override { return Status::Ok(); }
};

// A sparse file of NULs, made once for every benchmark of the run.
const std::string& NulFile() {
  static const std::string path = [] {
    const char* mib = std::getenv("TESORA_BENCH_NUL_MIB");
    const off_t size = static_cast<off_t>(mib != nullptr ? std::atoll(mib) : 256) << 20;
    std::string p = "/tmp/tesora-bench-nul-" + std::to_string(::getpid()) + ".ini";
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
    ::close(fd);
    // Read once, so that the first benchmark does not pay for filling the
    // page cache.
    std::string cmd = "cat '" + p + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::atexit([] { ::unlink(NulFile().c_str()); });
    return p;
  }();
  return path;
}

int64_t FileSize(const std::string& path) {
  std::unique_ptr<ReadableFile> f;
  if (!Env::Default()->OpenRead(path, &f).ok()) std::abort();
  return static_cast<int64_t>(f->Size());
}

// The start-up's read of the settings file: every byte is a NUL, so the
// reader goes through the whole file in search of the first line's end.
void BM_LoadSettingsOfNuls(benchmark::State& state) {
  const std::string& path = NulFile();
  TextFiles files(Env::Default());
  NoControls controls;
  for (auto _ : state) {
    Status s = LoadSettingsFile(path, &files, &controls);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_LoadSettingsOfNuls)->Unit(benchmark::kMillisecond);

// The baseline: the same file in the same blocks, memchr for a CR over each.
void BM_MemchrPass(benchmark::State& state) {
  const std::string& path = NulFile();
  std::vector<char> block(kBlockBytes);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t found = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
      found += std::memchr(block.data(), '\r', static_cast<size_t>(n)) != nullptr;
    }
    ::close(fd);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_MemchrPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesora

BENCHMARK_MAIN();
