#include "sample.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "generator.h"
#include "messages.h"
#include "platform/cores.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "terminal.h"

namespace tesora::data {
namespace {

using mkdata::Options;
using mkdata::Plan;
using mkdata::PlantWord;

// A path from a UTF-8 name (as ProgramArguments gives it): on Windows the
// file system's names are UTF-16, and the narrow forms would go through the
// ANSI code page.
std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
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
  std::string file;
  Status status;

  void Set(const std::string& f, const Status& s) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed.load()) return;
    file = f;
    status = s;
    failed.store(true);
  }
};

// Writes one file, ended by its end mark as every file the program writes;
// false on failure (recorded in *failure).
bool WriteFile(Env* env, const Options& opt, const mkdata::FilePlan& plan, const std::string& dir,
               const std::string& shown_dir, std::atomic<uint64_t>* written, Failure* failure) {
  const std::string name = DataFileBaseName(plan.code);
  const std::string shown = shown_dir + Env::kSeparator + name;
  std::unique_ptr<WritableFile> f;
  if (Status s = env->OpenWrite(dir + Env::kSeparator + name, &f); !s.ok()) {
    failure->Set(shown, s);
    return false;
  }
  bool ok = mkdata::GenerateFile(opt, plan, [&](std::string_view bytes) {
    if (failure->failed.load(std::memory_order_relaxed)) return false;
    if (Status s = f->Append(bytes); !s.ok()) {
      failure->Set(shown, s);
      return false;
    }
    written->fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
  });
  if (ok) {
    Status s = f->Append(std::string_view(&kEndMark, 1));
    if (s.ok()) s = f->Close();
    if (!s.ok()) {
      failure->Set(shown, s);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int RunSample(const std::vector<std::string>& args, std::string_view program, std::ostream& out,
              std::ostream& err, Env* env) {
  auto usage = [&](const std::string& problem) {
    msg::Write(err, msg::SampleUsageError(program, problem));
    return 2;
  };
  Options opt;
  bool quiet = false;
  std::string outdir;
  bool have_outdir = false;
  bool options_done = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_outdir) return usage(msg::SampleMoreThanOneFolder());
      outdir = std::string(arg);
      have_outdir = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      msg::Write(out, msg::SampleHelp(program));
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
      return usage(msg::UnknownOption(arg));
    }
    if (eq == std::string_view::npos) {
      if (i + 1 >= args.size()) return usage(msg::OptionNeedsValue(name));
      value = args[++i];
    }
    if (name == "--seed") {
      if (!ParseSeed(value, &opt.seed)) return usage(msg::SampleBadSeed(value));
    } else if (name == "--size") {
      if (!mkdata::ParseSize(value, &opt.total_bytes)) return usage(msg::SampleBadSize(value));
    } else {
      PlantWord plant;
      std::string error;
      if (!mkdata::ParsePlant(value, &plant, &error)) return usage(error);
      opt.plants.push_back(std::move(plant));
    }
  }
  if (!have_outdir) return usage(msg::SampleNeedsFolder());

  Plan plan;
  std::string error;
  if (!mkdata::MakePlan(opt, &plan, &error)) return usage(error);

  std::string dir;
  if (!SystemBytes(outdir, &dir)) return usage(msg::NoSystemForm(outdir));
  while (dir.size() > 1 && Env::EndsInSeparator(dir)) dir.pop_back();
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(outdir), ec);
  if (ec || !std::filesystem::is_directory(PathFromUtf8(outdir), ec)) {
    msg::Write(err, msg::SampleFailure(program, msg::SampleCannotMakeFolder(
                                                    outdir, ec ? ec.message() : std::string())));
    return 1;
  }

  // Largest files first, so that the last ones to finish are small.
  std::vector<const mkdata::FilePlan*> order;
  for (const auto& f : plan.files) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->target > b->target; });

  // The cores this process may run on, as the search counts them: the
  // affinity mask, which taskset and container limits narrow.
  const unsigned cores = static_cast<unsigned>(AvailableCores());
  const unsigned thread_count = std::min<unsigned>(cores, kPrefectureCount);
  std::atomic<size_t> next_file{0};
  std::atomic<uint64_t> written{0};
  std::atomic<unsigned> running{thread_count};
  Failure failure;

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&] {
      for (size_t k; !failure.failed.load() && (k = next_file.fetch_add(1)) < order.size();) {
        if (!WriteFile(env, opt, *order[k], dir, outdir, &written, &failure)) break;
      }
      running.fetch_sub(1);
    });
  }
  // Progress for large sets, on a terminal.
  const bool show = !quiet && opt.total_bytes >= (uint64_t{256} << 20) && StandardErrorIsTerminal();
  Progress progress(err, opt.total_bytes, show, std::chrono::milliseconds(0));
  while (show && running.load() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    progress.Update(written.load());
  }
  progress.Clear();
  for (std::thread& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (failure.failed.load()) {
    msg::Write(err,
               msg::SampleFailure(program, msg::SampleCannotWrite(failure.file, failure.status)));
    return 1;
  }
  if (!quiet) {
    msg::Write(err, msg::SampleDone(program, written.load(), order.size(), outdir, seconds));
  }
  return 0;
}

}  // namespace tesora::data
