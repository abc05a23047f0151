// tesora-mkdata: writes a synthetic telephone-directory data set, 01.dat ..
// 47.dat in Shift-JIS, for testing and measuring the search.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define TESORA_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define TESORA_ISATTY(fd) isatty(fd)
#endif

#include "generator.h"
#include "platform/cores.h"
#include "platform/program.h"

namespace {

using tesora::mkdata::Options;
using tesora::mkdata::Plan;
using tesora::mkdata::PlantWord;

constexpr char kUsage[] =
    "usage: tesora-mkdata [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr] [--quiet]\n"
    "                     OUTDIR\n";

constexpr char kHelp[] =
    "\n"
    "Writes a synthetic telephone-directory data set into OUTDIR (created when\n"
    "missing): the 47 files 01.dat .. 47.dat, one per prefecture in the order of\n"
    "JIS X 0401 (01 Hokkaido .. 13 Tokyo .. 47 Okinawa). Every line is one entry\n"
    "in Shift-JIS (CP932): a name, a full-width blank, an address with a real\n"
    "city of the prefecture, and a telephone number. Existing files are replaced.\n"
    "\n"
    "  --seed N            seed of the random choices (default 1); the same seed\n"
    "                      and options always give byte-identical files\n"
    "  --size SIZE         total size of the set (default 30M): bytes, or a number\n"
    "                      with K, M, G or T (binary units, K = 1024); each file\n"
    "                      gets a share in proportion to its prefecture's\n"
    "                      population and ends at the first line end past it\n"
    "  --plant WORD=COUNT  put WORD (UTF-8, written in Shift-JIS) on exactly COUNT\n"
    "                      lines of the whole set, inserted into the name or the\n"
    "                      address of lines spread over the files; repeatable, at\n"
    "                      most one planted word per line. The count of lines\n"
    "                      holding WORD is exact only when WORD does not occur in\n"
    "                      generated text anyway (choose characters the generator\n"
    "                      does not use). Each occurrence adds WORD's bytes to the\n"
    "                      size; nothing else changes.\n"
    "  --cr                end lines with CR alone instead of CR LF\n"
    "  --quiet, -q         no progress and no summary\n"
    "  --help, -h          this text\n"
    "\n"
    "Progress (percent and MB/s, MB = 1,000,000 bytes) goes to standard error\n"
    "when it is a terminal and SIZE is at least 256M. Files are made in parallel,\n"
    "one thread per core; the output does not depend on the number of threads.\n"
    "\n"
    "Exit status: 0 done, 1 a file or folder could not be written, 2 bad usage.\n";

// Standard error: UTF-8 text (names of folders and files may be Japanese).
std::ostream* g_err = nullptr;

void Say(const std::string& text) {
  *g_err << text;
  g_err->flush();
}

int BadUsage(const std::string& message) {
  if (!message.empty()) Say("tesora-mkdata: " + message + "\n");
  Say(std::string(kUsage) + "Try 'tesora-mkdata --help' for more.\n");
  return 2;
}

// A path from a UTF-8 name (as ProgramArguments gives it), and back: on
// Windows the file system's names are UTF-16, and the narrow forms would go
// through the ANSI code page.
std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

bool ParseSeed(std::string_view text, uint64_t* seed) {
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, *seed);
  return ec == std::errc() && end == last && !text.empty();
}

// The first failure of any worker; the others stop when one is set.
struct Failure {
  std::mutex mutex;
  std::atomic<bool> failed{false};
  std::string path;
  std::string action;
  int error = 0;

  void Set(const std::string& p, const char* what, int err) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed.load()) return;
    path = p;
    action = what;
    error = err;
    failed.store(true);
  }
};

// Writes one file; false on failure (recorded in *failure).
bool WriteFile(const Options& opt, const tesora::mkdata::FilePlan& file,
               const std::filesystem::path& dir, std::atomic<uint64_t>* written, Failure* failure) {
  const std::filesystem::path name = dir / tesora::DataFileBaseName(file.code);
  const std::string path = Utf8Name(name);
#ifdef _WIN32
  std::FILE* f = _wfopen(name.c_str(), L"wb");
#else
  std::FILE* f = std::fopen(name.c_str(), "wb");
#endif
  if (f == nullptr) {
    failure->Set(path, "cannot create", errno);
    return false;
  }
  // The generator hands over pieces of several MiB: write them unbuffered.
  std::setvbuf(f, nullptr, _IONBF, 0);
  bool ok = tesora::mkdata::GenerateFile(opt, file, [&](std::string_view bytes) {
    if (failure->failed.load(std::memory_order_relaxed)) return false;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      failure->Set(path, "cannot write", errno);
      return false;
    }
    written->fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
  });
  errno = 0;
  if (std::fclose(f) != 0 && ok) {
    failure->Set(path, "cannot write", errno);
    ok = false;
  }
  return ok;
}

double MegabytesPerSecond(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = tesora::ProgramArguments(argc, argv);
  tesora::StandardStreams streams(tesora::OutputSettings{});
  g_err = &streams.err();
  Options opt;
  bool quiet = false;
  std::string outdir;
  bool have_outdir = false;
  bool options_done = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_outdir) return BadUsage("more than one OUTDIR");
      outdir = std::string(arg);
      have_outdir = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      streams.out() << kUsage << kHelp;
      streams.out().flush();
      return 0;
    }
    if (arg == "--cr") {
      opt.lone_cr = true;
      continue;
    }
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
      continue;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string_view name = arg;
    std::string_view value;
    const size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--seed" && name != "--size" && name != "--plant") {
      return BadUsage("unknown option " + std::string(arg));
    }
    if (eq == std::string_view::npos) {
      if (i + 1 >= args.size()) return BadUsage(std::string(name) + " needs a value");
      value = args[++i];
    }
    if (name == "--seed") {
      if (!ParseSeed(value, &opt.seed)) return BadUsage("bad seed: " + std::string(value));
    } else if (name == "--size") {
      if (!tesora::mkdata::ParseSize(value, &opt.total_bytes)) {
        return BadUsage("bad size: " + std::string(value));
      }
    } else {
      PlantWord plant;
      std::string error;
      if (!tesora::mkdata::ParsePlant(value, &plant, &error)) return BadUsage(error);
      opt.plants.push_back(std::move(plant));
    }
  }
  if (!have_outdir) return BadUsage("OUTDIR is missing");

  Plan plan;
  std::string error;
  if (!tesora::mkdata::MakePlan(opt, &plan, &error)) return BadUsage(error);

  const std::filesystem::path dir = PathFromUtf8(outdir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    Say("tesora-mkdata: cannot create the folder " + outdir + ": " +
        (ec ? ec.message() : std::string("a file of that name is in the way")) + "\n");
    return 1;
  }

  // Largest files first, so that the last ones to finish are small.
  std::vector<const tesora::mkdata::FilePlan*> order;
  for (const auto& f : plan.files) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->target > b->target; });

  // The cores this process may run on, as the search counts them: the
  // affinity mask, which taskset and container limits narrow.
  const unsigned cores = static_cast<unsigned>(tesora::AvailableCores());
  const unsigned thread_count = std::min<unsigned>(cores, tesora::kPrefectureCount);
  std::atomic<size_t> next_file{0};
  std::atomic<uint64_t> written{0};
  std::atomic<unsigned> running{thread_count};
  Failure failure;

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&] {
      for (size_t k; !failure.failed.load() && (k = next_file.fetch_add(1)) < order.size();) {
        if (!WriteFile(opt, *order[k], dir, &written, &failure)) break;
      }
      running.fetch_sub(1);
    });
  }

  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const bool progress = !quiet && opt.total_bytes >= (uint64_t{256} << 20) && TESORA_ISATTY(2) != 0;
  if (progress) {
    while (running.load() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const uint64_t done = written.load();
      const double percent =
          std::min(100.0, 100.0 * static_cast<double>(done) / static_cast<double>(opt.total_bytes));
      std::fprintf(stderr, "\r%5.1f%%  %8.1f MB/s ", percent, MegabytesPerSecond(done, elapsed()));
      std::fflush(stderr);
    }
    std::fputs("\r                        \r", stderr);
  }
  for (std::thread& t : threads) t.join();
  const double seconds = elapsed();

  if (failure.failed.load()) {
    Say("tesora-mkdata: " + failure.action + " " + failure.path + ": " +
        std::strerror(failure.error) + "\n");
    return 1;
  }
  if (!quiet) {
    const uint64_t bytes = written.load();
    char figures[128];
    std::snprintf(figures, sizeof figures, ", %.2f s, %.1f MB/s\n", seconds,
                  MegabytesPerSecond(bytes, seconds));
    Say("tesora-mkdata: " + std::to_string(bytes) + " bytes in " + std::to_string(order.size()) +
        " files in " + outdir + figures);
  }
  return 0;
}
