/*
 * Makes a folder of generated data files, for two programs that differ in their names and usage
 * texts. RunSample reads the arguments, has a plan made, creates the folder and starts workers
 * that take files from a shared counter, while its own thread draws the progress. The workers
 * share the byte count and a Failure, whose flag stops them all. MessageOutput reads the same
 * arguments separately, for the encoding of the streams. The result is 0 when done, 1 when
 * something failed and 2 for wrong usage.
 */
#include "sample.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/messages.h"
#include "cli/program_text.h"
#include "generator.h"
#include "platform/cores.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "report.h"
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

// Accepts plain decimal digits that fit 64 bits: from_chars takes no leading blank or plus and,
// for an unsigned type, no minus. Comparing end with last refuses "12x", which would otherwise
// pass as 12.
bool ParseSeed(std::string_view text, uint64_t* seed) {
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, *seed);
  return ec == std::errc() && end == last && !text.empty();
}

// The first failure of any worker; the others stop when one is set.
struct Failure {
  // Guards the fields below while workers compete to set them. Workers poll the atomic flag
  // without the lock; the details are read after the threads are joined.
  std::mutex mutex;
  std::atomic<bool> failed{false};
  std::string file;
  Msg action = Msg::kMkdataCannotWrite;
  Status status;

  void Set(const std::string& f, Msg what, const Status& s) {
    std::lock_guard<std::mutex> lock(mutex);
    // Later failures are dropped, so the message tells the first one recorded, and not one that
    // came while the others were stopping.
    if (failed.load()) return;
    file = f;
    action = what;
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
  // Opens by the system's bytes of the path, while messages use the folder as the user typed it.
  if (Status s = env->OpenWrite(dir + Env::kSeparator + name, &f); !s.ok()) {
    failure->Set(shown, Msg::kMkdataCannotCreate, s);
    return false;
  }
  bool ok = mkdata::GenerateFile(opt, plan, [&](std::string_view bytes) {
    // Another worker's failure ends this file too, so that a large one is not written on for
    // nothing. Relaxed order is enough, since no other data is read on the strength of the flag.
    if (failure->failed.load(std::memory_order_relaxed)) return false;
    if (Status s = f->Append(bytes); !s.ok()) {
      failure->Set(shown, Msg::kMkdataCannotWrite, s);
      return false;
    }
    written->fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
  });
  if (ok) {
    Status s = f->Append(std::string_view(&kEndMark, 1));
    // The result of Close counts as much as that of a write, as a system may report a failed write
    // only then.
    if (s.ok()) s = f->Close();
    if (!s.ok()) {
      failure->Set(shown, Msg::kMkdataCannotWrite, s);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

// Picks the encoding without reporting anything: a bad value is passed over here and refused by
// RunSample, whose message then goes out in the default encoding or the last valid one. Arguments
// after "--" are not options and end the search.
OutputSettings MessageOutput(const std::vector<std::string>& args) {
  OutputSettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") break;
    std::string_view value;
    if (arg.starts_with("--encoding=")) {
      value = arg.substr(std::string_view("--encoding=").size());
    } else if (arg == "--encoding" && i + 1 < args.size()) {
      // Steps over the value, so that it is not looked at as an option itself.
      value = args[++i];
    } else {
      continue;
    }
    OutputEncoding encoding;
    if (ParseOutputEncoding(value, &encoding)) {
      settings.out_encoding = encoding;
      settings.err_encoding = encoding;
    }
  }
  return settings;
}

int RunSample(const std::vector<std::string>& args, SampleCommand command, std::ostream& out,
              std::ostream& err, Env* env) {
  // How the messages name the command, and its usage.
  const bool mkdata = command == SampleCommand::kMkdata;
  const std::string_view program = mkdata ? "tesora-mkdata" : "tesora-data";
  const std::string_view usage_name = mkdata ? "tesora-mkdata" : "tesora-data sample";
  const Msg usage_text = mkdata ? Msg::kMkdataUsage : Msg::kDataSampleUsage;
  auto usage = [&](const std::string& problem) {
    Write(err, UsageError(usage_name, problem, Text(usage_text)));
    return 2;
  };
  Options opt;
  bool quiet = false;
  std::string outdir;
  bool have_outdir = false;
  bool options_done = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // An empty argument and a lone "-" count as the folder, as does everything after "--", which
    // allows a folder name that starts with a dash.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_outdir) return usage(std::string(Text(Msg::kMkdataMoreThanOneOutdir)));
      outdir = std::string(arg);
      have_outdir = true;
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      Write(out, arg == "--version"
                     ? VersionText(program)
                     : std::string(Text(usage_text)) + std::string(Text(Msg::kMkdataHelp)));
      // Tests the stream after the write, so help or a version that could not be written is a
      // failure for the calling script.
      return out ? 0 : 1;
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
    // Splits at the first equals sign, so a value may contain others: "--plant=a=b" has the value
    // "a=b".
    const size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Comes before the value is fetched, so an unknown option at the end of the line is called
    // unknown and not short of a value.
    if (name != "--seed" && name != "--size" && name != "--plant" && name != "--encoding") {
      return usage(Format(Msg::kUnknownOption, {arg}));
    }
    if (eq == std::string_view::npos) {
      if (i + 1 >= args.size()) return usage(Format(Msg::kOptionNeedsValue, {name}));
      value = args[++i];
    }
    if (name == "--seed") {
      if (!ParseSeed(value, &opt.seed)) return usage(Format(Msg::kMkdataBadSeed, {value}));
    } else if (name == "--size") {
      if (!mkdata::ParseSize(value, &opt.total_bytes)) {
        return usage(Format(Msg::kMkdataBadSize, {value}));
      }
    } else if (name == "--encoding") {
      // The streams were set up from it (MessageOutput); here it is checked.
      OutputEncoding encoding;
      if (!ParseOutputEncoding(value, &encoding)) return usage(Format(Msg::kBadEncoding, {value}));
    } else {
      PlantWord plant;
      std::string error;
      if (!mkdata::ParsePlant(value, &plant, &error)) return usage(error);
      opt.plants.push_back(std::move(plant));
    }
  }
  if (!have_outdir) return usage(std::string(Text(Msg::kMkdataNoOutdir)));

  Plan plan;
  std::string error;
  // Planned before the folder is created, so options that cannot be met leave the disk untouched.
  if (!mkdata::MakePlan(opt, &plan, &error)) return usage(error);

  std::string dir;
  if (!SystemBytes(outdir, &dir)) {
    return usage(Format(Msg::kMkdataCannotMakeFolder, {outdir, Text(Msg::kReasonBadName)}));
  }
  while (dir.size() > 1 && EndsInSeparator(dir)) dir.pop_back();
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(outdir), ec);
  // An existing folder is no error to create_directories. The second test catches a path that is
  // there but is not a folder, in which case ec may be clear and the reason comes from the message
  // table.
  if (ec || !std::filesystem::is_directory(PathFromUtf8(outdir), ec)) {
    const std::string why = ec ? ec.message() : std::string(Text(Msg::kMkdataFileInTheWay));
    Write(err, ErrorLines(program, Format(Msg::kMkdataCannotMakeFolder, {outdir, why})));
    return 1;
  }

  // Largest files first, so that the last ones to finish are small.
  std::vector<const mkdata::FilePlan*> order;
  // Holds pointers into plan.files, so the plan must stay unchanged until the workers are joined.
  for (const auto& f : plan.files) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->target > b->target; });

  // The cores this process may run on, as the search counts them: the
  // affinity mask, which taskset and container limits narrow.
  const unsigned cores = static_cast<unsigned>(AvailableCores());
  // A file is written by one worker, so more threads than prefectures would find nothing to do.
  const unsigned thread_count = std::min<unsigned>(cores, kPrefectureCount);
  std::atomic<size_t> next_file{0};
  std::atomic<uint64_t> written{0};
  // Starts at the full number and not at 0, or the progress loop could see 0 and end before the
  // workers had begun.
  std::atomic<unsigned> running{thread_count};
  Failure failure;

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&] {
      // fetch_add hands each index to one worker only. The flag is tested first, so no new file is
      // begun after a failure.
      for (size_t k; !failure.failed.load() && (k = next_file.fetch_add(1)) < order.size();) {
        if (!WriteFile(env, opt, *order[k], dir, outdir, &written, &failure)) break;
      }
      // Reached after a break as well; a worker that left without it would keep the progress loop
      // running forever.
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
  // Must come before failure is read and before the locals that the workers hold by reference go
  // out of scope.
  for (std::thread& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (failure.failed.load()) {
    Write(err, ErrorLines(program, Format(failure.action, {failure.file, Why(failure.status)})));
    return 1;
  }
  if (!quiet) {
    const uint64_t bytes = written.load();
    char time[32];
    char speed[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    std::snprintf(speed, sizeof speed, "%.1f",
                  seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    Write(err, ErrorLines(program, Format(Msg::kMkdataDone,
                                          {std::to_string(bytes), std::to_string(order.size()),
                                           outdir, time, speed})));
  }
  return 0;
}

}  // namespace tesora::data
