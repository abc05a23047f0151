#include "check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "platform/cores.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "platform/utf.h"
#include "report.h"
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

// The first place at or after `offset` where a line begins: after a CR
// and the LF that follows it, or after a CR before another byte; `size`
// when there is none.
Status LineStartFrom(ReadableFile* file, uint64_t size, uint64_t offset, uint64_t* start) {
  *start = size;
  if (offset == 0) {
    *start = 0;
    return Status::Ok();
  }
  // From two bytes before: a CR LF that ends just before `offset` counts.
  uint64_t at = offset >= 2 ? offset - 2 : 0;
  char buf[4096];  // lines are short: the first CR is near
  while (at < size) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, size - at));
    if (Status s = file->ReadAt(at, buf, want, &got); !s.ok()) return s;
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (buf[i] != '\r') continue;
      uint64_t next = at + i + 1;
      if (next < size) {
        // The byte after the CR, which may lie in the next block.
        char after = 0;
        if (i + 1 < got) {
          after = buf[i + 1];
        } else {
          size_t one = 0;
          if (Status s = file->ReadAt(next, &after, 1, &one); !s.ok()) return s;
        }
        if (after == '\n') ++next;
      }
      if (next >= offset) {
        *start = next;
        return Status::Ok();
      }
    }
    at += got;
  }
  return Status::Ok();
}

// The bytes [begin, end) of the file read in blocks of whole lines for
// FeedLines: the part of a line at a block's end waits for the next block at
// the front of the buffer, unless it is longer than a line may be, which
// the reference then takes in pieces.
Status ThroughReads(ReadableFile* file, uint64_t begin, uint64_t end, LineCheck* check) {
  const size_t block = static_cast<size_t>(std::min<uint64_t>(kReadBytes, end - begin));
  std::unique_ptr<char[]> buf(new char[block + kCarryBytes]);
  size_t carry = 0;
  for (uint64_t done = begin;;) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block, end - done));
    if (want > 0) {
      if (Status s = file->ReadAt(done, buf.get() + carry, want, &got); !s.ok()) return s;
    }
    done += got;
    const bool last = got == 0 || done >= end;  // a file that shrank ends early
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

// Opens the file of `code` as the search does. Without a file to read, the
// check of it is complete: what stopped the opening.
std::unique_ptr<ReadableFile> OpenAsTheSearch(Env* env, const std::string& folder, int code,
                                              FileCheck* fc) {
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
      return nullptr;
    }
  } else {
    fc->found = fc->name;
  }
  if (s.ok() && (info.kind == FileKind::kFolder || info.kind == FileKind::kOther)) {
    fc->findings.push_back(Finding(FindingKind::kNotRegular, Severity::kFails));
    fc->verdict = Severity::kFails;
    return nullptr;
  }
  std::unique_ptr<ReadableFile> file;
  if (s.ok()) s = env->OpenRead(path, &file);
  if (!s.ok()) {
    const bool gone = s.reason() == Reason::kNotFound;
    fc->findings.push_back(
        Finding(gone ? FindingKind::kMissing : FindingKind::kUnreadable, Severity::kFails, 1));
    fc->findings.back().failure = s;
    fc->verdict = Severity::kFails;
    return nullptr;
  }
  fc->size = file->Size();
  return file;
}

// One piece of one file: the bytes from the first line start at or after
// `from` to the first at or after `to`.
struct Piece {
  int code = 0;
  uint64_t from = 0, to = 0;
  std::unique_ptr<LineCheck> check;
  Status status;
};

}  // namespace

DataSetCheck CheckDataSet(Env* env, const std::string& folder, int threads, uint64_t piece_bytes,
                          SimdLevel simd) {
  DataSetCheck c;
  c.folder = folder;
  FileInfo info;
  if (env->GetFileInfo(folder, &info).ok() && info.kind == FileKind::kMissing) {
    c.folder_missing = true;
  }
  // Every file opened, and cut into pieces that threads check at once: a
  // large file would otherwise hold up a check on many cores on its own.
  std::array<std::unique_ptr<ReadableFile>, kPrefectureCount> files;
  std::vector<Piece> pieces;
  for (int code = 1; code <= kPrefectureCount; ++code) {
    files[code - 1] = OpenAsTheSearch(env, folder, code, &c.files[code - 1]);
    if (!files[code - 1]) continue;
    const uint64_t size = c.files[code - 1].size;
    const uint64_t count = std::max<uint64_t>(1, size / std::max<uint64_t>(1, piece_bytes));
    for (uint64_t k = 0; k < count; ++k) {
      Piece p;
      p.code = code;
      p.from = size / count * k;
      p.to = k + 1 == count ? size : size / count * (k + 1);
      pieces.push_back(std::move(p));
    }
  }
  // The pieces of the largest files first, so that the last to finish are small.
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return c.files[pieces[a].code - 1].size > c.files[pieces[b].code - 1].size;
  });
  const int cores = AvailableCores();
  const size_t n = std::min<size_t>(threads > 0 ? std::min(threads, cores) : cores,
                                    std::max<size_t>(1, pieces.size()));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < order.size();) {
      Piece& p = pieces[order[i]];
      ReadableFile* file = files[p.code - 1].get();
      const uint64_t size = c.files[p.code - 1].size;
      uint64_t from = 0, to = size;
      p.status = LineStartFrom(file, size, p.from, &from);
      if (p.status.ok() && p.to < size) p.status = LineStartFrom(file, size, p.to, &to);
      p.check = std::make_unique<LineCheck>(size, from, simd);
      if (p.status.ok() && from < to) p.status = ThroughReads(file, from, to, p.check.get());
    }
  };
  std::vector<std::thread> pool;
  for (size_t i = 1; i < n; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  // Each file's pieces in their order, as one check.
  for (size_t i = 0; i < pieces.size();) {
    FileCheck& fc = c.files[pieces[i].code - 1];
    std::vector<LineCheck*> checks;
    Status failed;
    for (; i < pieces.size() && pieces[i].code == fc.code; ++i) {
      checks.push_back(pieces[i].check.get());
      if (failed.ok()) failed = pieces[i].status;
    }
    if (!failed.ok()) {
      fc.findings.push_back(Finding(FindingKind::kReadFailed, Severity::kFails, 1));
      fc.findings.back().failure = failed;
    }
    LineCheck::FinishPieces(checks, &fc);
    fc.verdict = Worst(fc.findings);
  }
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
  auto usage = [&](const std::string& problem) {
    WriteUsageError(err, "check", problem, Msg::kDataCheckUsage);
    return 2;
  };
  bool json = false;
  std::optional<std::string> dir;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      Write(out, std::string(Text(Msg::kDataCheckUsage)) +
                     tesora::Format(Msg::kDataCheckHelp, {kDataFolder}));
      return out ? 0 : 1;
    } else if (!options_done && arg == "--json") {
      json = true;
    } else if (!options_done && (arg == "--encoding" || arg.starts_with("--encoding="))) {
      // The streams were set up from it (MessageOutput); here it is checked.
      std::string value = arg.size() > 10 ? arg.substr(11) : std::string();
      if (arg == "--encoding") {
        if (i + 1 == args.size()) return usage(tesora::Format(Msg::kOptionNeedsValue, {arg}));
        value = args[++i];
      }
      OutputEncoding encoding;
      if (!ParseOutputEncoding(value, &encoding))
        return usage(tesora::Format(Msg::kBadEncoding, {value}));
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage(arg.starts_with("--json=") ? tesora::Format(Msg::kOptionTakesNoValue, {"--json"})
                                              : tesora::Format(Msg::kUnknownOption, {arg}));
    } else if (dir) {
      return usage(std::string(Text(Msg::kDataCheckOneFolder)));
    } else {
      dir = arg;
    }
  }
  DataSetCheck c;
  if (dir) {
    std::string folder;
    if (!SystemBytes(*dir, &folder)) {
      WriteFailure(err, tesora::Format(Msg::kDataNameNoSystemForm, {*dir}));
      return 2;
    }
    while (folder.size() > 1 && EndsInSeparator(folder)) folder.pop_back();
    c = CheckDataSet(env, folder, 0);
    c.given = *dir;
  } else if (const std::optional<std::string> app_dir = AppDirFor(env)) {
    // The window's own: the data folder below the folder it starts in.
    c = CheckDataSet(env, *app_dir + kDataFolder, 0);
  } else {
    std::string here;
    c.current_folder = env->CurrentFolder(&here);
    c.folder = here;
    c.unusable = true;
  }
  Write(out, json ? CheckJson(c) : CheckReport(c));
  return c.clean() ? 0 : 1;
}

}  // namespace tesora::data
