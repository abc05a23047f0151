// tesora-mkdata: writes a synthetic telephone-directory data set, 01.dat ..
// 47.dat in Shift-JIS, for testing and measuring the search.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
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

#include "cli/messages.h"
#include "cli/program_text.h"
#include "generator.h"
#include "platform/cores.h"
#include "platform/program.h"

namespace {

using tesora::Format;
using tesora::Msg;
using tesora::mkdata::Options;
using tesora::mkdata::Plan;
using tesora::mkdata::PlantWord;

constexpr std::string_view kProgram = "tesora-mkdata";

// Standard error: UTF-8 text (names of folders and files may be Japanese).
std::ostream* g_err = nullptr;

void Say(const std::string& text) {
  *g_err << text;
  g_err->flush();
}

int BadUsage(const std::string& message) {
  Say(tesora::UsageError(kProgram, message, tesora::Text(Msg::kMkdataUsage)));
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
  Msg action = Msg::kMkdataCannotWrite;
  int error = 0;

  void Set(const std::string& p, Msg what, int err) {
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
    failure->Set(path, Msg::kMkdataCannotCreate, errno);
    return false;
  }
  // The generator hands over pieces of several MiB: write them unbuffered.
  std::setvbuf(f, nullptr, _IONBF, 0);
  bool ok = tesora::mkdata::GenerateFile(opt, file, [&](std::string_view bytes) {
    if (failure->failed.load(std::memory_order_relaxed)) return false;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      failure->Set(path, Msg::kMkdataCannotWrite, errno);
      return false;
    }
    written->fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
  });
  errno = 0;
  if (std::fclose(f) != 0 && ok) {
    failure->Set(path, Msg::kMkdataCannotWrite, errno);
    ok = false;
  }
  return ok;
}

double MegabytesPerSecond(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

// How the standard streams write: the last valid --encoding before any "--"
// (a bad one is reported by the parse).
tesora::OutputSettings OutputFor(const std::vector<std::string>& args) {
  tesora::OutputSettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    std::string_view value;
    if (arg.starts_with("--encoding=")) {
      value = arg.substr(std::string_view("--encoding=").size());
    } else if (arg == "--encoding" && i + 1 < args.size()) {
      value = args[++i];
    } else {
      continue;
    }
    tesora::OutputEncoding encoding;
    if (tesora::ParseOutputEncoding(value, &encoding)) {
      settings.out_encoding = encoding;
      settings.err_encoding = encoding;
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = tesora::ProgramArguments(argc, argv);
  tesora::SetMessageLanguage(tesora::PreferredLanguage());
  tesora::StandardStreams streams(OutputFor(args));
  g_err = &streams.err();
  Options opt;
  bool quiet = false;
  std::string outdir;
  bool have_outdir = false;
  bool options_done = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_outdir) return BadUsage(std::string(tesora::Text(Msg::kMkdataMoreThanOneOutdir)));
      outdir = std::string(arg);
      have_outdir = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      streams.out() << (arg == "--version" ? tesora::VersionText(kProgram)
                                           : std::string(tesora::Text(Msg::kMkdataUsage)) +
                                                 std::string(tesora::Text(Msg::kMkdataHelp)));
      streams.out().flush();
      return streams.out() ? 0 : 1;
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
    if (name != "--seed" && name != "--size" && name != "--plant" && name != "--encoding") {
      return BadUsage(Format(Msg::kUnknownOption, {arg}));
    }
    if (eq == std::string_view::npos) {
      if (i + 1 >= args.size()) return BadUsage(Format(Msg::kOptionNeedsValue, {name}));
      value = args[++i];
    }
    if (name == "--seed") {
      if (!ParseSeed(value, &opt.seed)) return BadUsage(Format(Msg::kMkdataBadSeed, {value}));
    } else if (name == "--size") {
      if (!tesora::mkdata::ParseSize(value, &opt.total_bytes)) {
        return BadUsage(Format(Msg::kMkdataBadSize, {value}));
      }
    } else if (name == "--encoding") {
      tesora::OutputEncoding encoding;
      if (!tesora::ParseOutputEncoding(value, &encoding)) {
        return BadUsage(Format(Msg::kBadEncoding, {value}));
      }
    } else {
      PlantWord plant;
      std::string error;
      if (!tesora::mkdata::ParsePlant(value, &plant, &error)) return BadUsage(error);
      opt.plants.push_back(std::move(plant));
    }
  }
  if (!have_outdir) return BadUsage(std::string(tesora::Text(Msg::kMkdataNoOutdir)));

  Plan plan;
  std::string error;
  if (!tesora::mkdata::MakePlan(opt, &plan, &error)) return BadUsage(error);

  const std::filesystem::path dir = PathFromUtf8(outdir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    const std::string why = ec ? ec.message() : std::string(tesora::Text(Msg::kMkdataFileInTheWay));
    Say(tesora::ErrorLines(kProgram, Format(Msg::kMkdataCannotMakeFolder, {outdir, why})));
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
    Say(tesora::ErrorLines(
        kProgram, Format(failure.action, {failure.path, tesora::SystemErrorText(failure.error)})));
    return 1;
  }
  if (!quiet) {
    const uint64_t bytes = written.load();
    char time[32];
    char speed[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    std::snprintf(speed, sizeof speed, "%.1f", MegabytesPerSecond(bytes, seconds));
    Say(tesora::ErrorLines(
        kProgram, Format(Msg::kMkdataDone, {std::to_string(bytes), std::to_string(order.size()),
                                            outdir, time, speed})));
  }
  return 0;
}
