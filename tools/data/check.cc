#include "check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "messages.h"
#include "platform/cores.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "platform/utf.h"
#include "search/scan.h"
#include "tesora/config.h"
#include "window/main_form.h"

namespace tesora::data {
namespace {

constexpr size_t kReadBytes = size_t{4} << 20;
constexpr size_t kCarryBytes = size_t{64} << 10;

// Where the bytes [0, n) hold their last whole line: after the last CR
// that is followed by a byte (and after that byte when it is the LF of a
// CR LF). 0 when there is none.
size_t AfterLastLineEnd(const char* p, size_t n) {
  for (size_t k = n; k-- > 1;) {
    if (p[k - 1] == '\r') return p[k] == '\n' ? k + 1 : k;
  }
  return 0;
}

Severity Worst(const std::vector<Finding>& findings) {
  Severity worst = Severity::kClean;
  for (const Finding& f : findings) worst = std::max(worst, f.severity);
  return worst;
}

}  // namespace

bool DataSetCheck::clean() const {
  if (folder_missing || unusable) return false;
  return std::all_of(files.begin(), files.end(),
                     [](const FileCheck& f) { return f.verdict <= Severity::kNote; });
}

namespace {

// The file's bytes read in blocks of whole lines for FeedLines: the part of
// a line at a block's end waits for the next block at the front of the
// buffer, unless it is longer than a line may be, which the reference then
// takes in pieces.
Status ThroughReads(ReadableFile* file, uint64_t size, LineCheck* check) {
  std::unique_ptr<char[]> buf(new char[kReadBytes + kCarryBytes]);
  size_t carry = 0;
  for (uint64_t done = 0;;) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadBytes, size - done));
    if (want > 0) {
      if (Status s = file->Read(buf.get() + carry, want, &got); !s.ok()) return s;
    }
    done += got;
    const bool last = got == 0 || done >= size;  // a file that shrank ends early
    const size_t n = carry + got;
    const size_t cut = last ? n : AfterLastLineEnd(buf.get(), n);
    if (check->AtLineStart()) {
      check->FeedLines(buf.get(), cut);
    } else {
      check->Feed(buf.get(), cut);
    }
    carry = n - cut;
    if (carry > kCarryBytes) {
      check->Feed(buf.get() + cut, carry);
      carry = 0;
    } else {
      std::memmove(buf.get(), buf.get() + cut, carry);
    }
    if (last) return Status::Ok();
  }
}

// Opens the file of `code` as the search does, and reads it through.
void CheckOne(Env* env, const std::string& folder, int code, FileCheck* fc) {
  fc->code = code;
  fc->name = DataFileBaseName(code);
  std::string path = DataFileName(folder, code);
  FileInfo info;
  Status s = env->GetFileInfo(path, &info);
  if (s.ok() && info.kind == FileKind::kMissing) {
    std::string other;
    if (FindNameIgnoringCase(env, path, &other)) {
      path = other;
      fc->found = path.substr(path.size() - fc->name.size());
      fc->findings.push_back(Finding(FindingKind::kOtherCase, Severity::kNote, 1, fc->found));
      s = env->GetFileInfo(path, &info);
    } else {
      fc->findings.push_back(Finding(FindingKind::kMissing, Severity::kFails));
      fc->verdict = Severity::kFails;
      return;
    }
  } else {
    fc->found = fc->name;
  }
  if (s.ok() && (info.kind == FileKind::kFolder || info.kind == FileKind::kOther)) {
    fc->findings.push_back(Finding(FindingKind::kNotRegular, Severity::kFails));
    fc->verdict = Severity::kFails;
    return;
  }
  std::unique_ptr<ReadableFile> file;
  if (s.ok()) s = env->OpenRead(path, &file);
  if (!s.ok()) {
    const bool gone = s.reason() == Reason::kNotFound;
    fc->findings.push_back(Finding(gone ? FindingKind::kMissing : FindingKind::kUnreadable,
                                   Severity::kFails, 1, msg::Why(s)));
    fc->verdict = Severity::kFails;
    return;
  }
  fc->size = file->Size();
  LineCheck check(fc->size);
  if (s = ThroughReads(file.get(), fc->size, &check); !s.ok()) {
    fc->findings.push_back(Finding(FindingKind::kReadFailed, Severity::kFails, 1, msg::Why(s)));
  }
  check.Finish(fc);
  fc->verdict = Worst(fc->findings);
}

}  // namespace

DataSetCheck CheckDataSet(Env* env, const std::string& folder, int threads) {
  DataSetCheck c;
  c.folder = folder;
  FileInfo info;
  if (env->GetFileInfo(folder, &info).ok() && info.kind == FileKind::kMissing) {
    c.folder_missing = true;
  }
  const int cores = AvailableCores();
  const int n = std::min(threads > 0 ? std::min(threads, cores) : cores, kPrefectureCount);
  std::atomic<int> next{1};
  auto work = [&] {
    for (int code; (code = next.fetch_add(1)) <= kPrefectureCount;) {
      CheckOne(env, folder, code, &c.files[code - 1]);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < n; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return c;
}

bool CheckWantsJson(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Env* env) {
  bool json = false;
  std::optional<std::string> dir;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      msg::Write(out, msg::CheckHelp());
      return 0;
    } else if (!options_done && arg == "--json") {
      json = true;
    } else if (!options_done && (arg == "--encoding" || arg.starts_with("--encoding="))) {
      // The streams were set up from it (MessageOutput); here it is checked.
      std::string value = arg.size() > 10 ? arg.substr(11) : std::string();
      if (arg == "--encoding") {
        if (i + 1 == args.size()) {
          msg::Write(err, msg::CheckUsageError(msg::OptionNeedsValue(arg)));
          return 2;
        }
        value = args[++i];
      }
      OutputEncoding encoding;
      if (!ParseOutputEncoding(value, &encoding)) {
        msg::Write(err, msg::CheckUsageError(msg::BadOptionValue("--encoding", value)));
        return 2;
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      msg::Write(err, msg::CheckUsageError(msg::UnknownOption(arg)));
      return 2;
    } else if (dir) {
      msg::Write(err, msg::CheckUsageError(msg::CheckOneFolder()));
      return 2;
    } else {
      dir = arg;
    }
  }
  DataSetCheck c;
  if (dir) {
    std::string folder;
    if (!SystemBytes(*dir, &folder)) {
      msg::Write(err, msg::Failure(msg::NoSystemForm(*dir)));
      return 2;
    }
    while (folder.size() > 1 && Env::EndsInSeparator(folder)) folder.pop_back();
    c = CheckDataSet(env, folder, 0);
  } else if (const std::optional<std::string> app_dir = AppDirFor(env)) {
    // The window's own: the data folder below the folder it starts in.
    c = CheckDataSet(env, *app_dir + kDataFolder, 0);
  } else {
    std::string here;
    (void)env->CurrentFolder(&here);
    c.folder = here;
    c.unusable = true;
  }
  msg::Write(out, json ? msg::CheckJson(c) : msg::CheckReport(c));
  return c.clean() ? 0 : 1;
}

}  // namespace tesora::data
