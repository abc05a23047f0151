#include "search/scan.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cores.h"
#include "platform/path.h"
#include "search/fast_scan.h"
#include "search/reference_lines.h"

namespace tesora {
namespace {

using FileSizes = std::array<uint64_t, kPrefectureCount>;

// Reads the data file of prefecture `code` on the scan channel: its matching
// lines go to the sink while end->hits is below the limit.
Status ScanFile(const ScanRequest& request, int code, TextFiles* files, ScanSink* sink, bool lines,
                ScanEnd* end, ScanProgress* progress) {
  std::string name = DataFileName(request.data_folder, code);
  Status s = OpenDataFile(files->env(), &name, [&](const std::string& n) {
    return files->Open(kScanChannel, n, OpenMode::kRead);
  });
  if (!s.ok()) return s;
  const int64_t before = end->hits;
  try {
    s = ReferenceLines([&](bool* at_end) { return files->AtEnd(kScanChannel, at_end); },
                       [&](std::string* line) { return files->ReadLine(kScanChannel, line); },
                       request.words, request.limit, &end->hits,
                       [&](std::string_view line) {
                         if (lines) sink->OnLine(line, code);
                         ShowHits(progress, end->hits);
                       });
  } catch (const std::bad_alloc&) {
    // The scan fails with this; a channel open for reading closes without
    // a failure of its own.
    (void)files->Close(kScanChannel);
    throw;
  }
  end->counts[code - 1] = end->hits - before;
  Status c = files->Close(kScanChannel);
  return s.ok() ? c : s;
}

// The fast way reads through the Env, past the channel's checks: it applies
// where the channel would pass the names on. The data files' names differ
// only in their digits, so one name answers for all of them; where it says
// no, the simple scan reports the failure the channel gives.
bool FastWayApplies(const ScanRequest& request, TextFiles* files, const ScanOptions& options) {
  return options.method == ScanMethod::kFast && !files->IsOpen(kScanChannel) &&
         NameReachesSystem(DataFileName(request.data_folder, 1));
}

int ThreadsFor(const ScanOptions& options) {
  const int cores = AvailableCores();
  return options.threads > 0 ? std::min(options.threads, cores) : cores;
}

// BeginProgress, which also gives the size of each file it counted.
FileSizes BeginProgressSizes(const ScanRequest& request, Env* env, ScanProgress* progress) {
  FileSizes sizes{};
  if (progress == nullptr) return sizes;
  // The files first, which need no system call: an opening that is slow
  // (a network share) shows them, and the first prefecture, meanwhile.
  int count = 0;
  for (int code = kPrefectureCount; code >= 1; --code) {
    if (!ReadsPrefecture(request.flags, code)) continue;
    ++count;
    progress->code.store(code, std::memory_order_relaxed);
  }
  progress->files.store(count, std::memory_order_relaxed);
  progress->files_done.store(0, std::memory_order_relaxed);
  progress->bytes_read.store(0, std::memory_order_relaxed);
  uint64_t bytes = 0;
  for (int code = 1; code <= kPrefectureCount; ++code) {
    if (!ReadsPrefecture(request.flags, code)) continue;
    // Only names the channel would pass on are asked for.
    std::string name = DataFileName(request.data_folder, code);
    if (!NameReachesSystem(name)) continue;
    std::unique_ptr<ReadableFile> file;
    if (OpenDataFile(env, &name, &file).ok()) sizes[code - 1] = file->Size();
    bytes += sizes[code - 1];
  }
  progress->bytes.store(bytes, std::memory_order_relaxed);
  return sizes;
}

}  // namespace

void BeginProgress(const ScanRequest& request, Env* env, ScanProgress* progress) {
  (void)BeginProgressSizes(request, env, progress);
}

void RunSimpleScan(const ScanRequest& request, TextFiles* files, ScanSink* sink,
                   ScanProgress* progress) {
  const bool lines = sink->TakesLines();
  const FileSizes sizes = BeginProgressSizes(request, files->env(), progress);
  ReportScan(request, sink, [&](ScanEnd* end) {
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (end->hits >= request.limit) break;
      if (!ReadsPrefecture(request.flags, code)) continue;
      if (progress != nullptr) progress->code.store(code, std::memory_order_relaxed);
      if (Status s = ScanFile(request, code, files, sink, lines, end, progress); !s.ok()) return s;
      // The line reader gives no position: a file counts once it is read.
      if (progress != nullptr) {
        progress->bytes_read.fetch_add(sizes[code - 1], std::memory_order_relaxed);
        progress->files_done.fetch_add(1, std::memory_order_relaxed);
      }
    }
    return Status::Ok();
  });
}

void RunScan(const ScanRequest& request, TextFiles* files, ScanSink* sink, ScanProgress* progress) {
  RunScan(request, files, ScanOptions(), sink, progress);
}

void RunScan(const ScanRequest& request, TextFiles* files, const ScanOptions& options,
             ScanSink* sink, ScanProgress* progress) {
  if (!FastWayApplies(request, files, options))
    return RunSimpleScan(request, files, sink, progress);
  FastScanConfig config;
  config.threads = ThreadsFor(options);
  RunFastScan(request, files->env(), config, sink, progress);
}

bool FindNameIgnoringCase(Env* env, const std::string& name, std::string* found) {
  // The name after the last separator is "NN.dat", ASCII.
  const std::string folder(FolderPart(name));
  const std::string_view base = NamePart(name);
  std::vector<std::string> names;
  if (!env->ListFolder(folder, &names).ok()) return false;
  // ASCII letters only: the names of data files are digits and ".dat".
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&](std::string_view other) {
    return other.size() == base.size() && other != base &&
           std::equal(other.begin(), other.end(), base.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
  };
  const std::string* best = nullptr;
  for (const std::string& n : names) {
    if (same(n) && (best == nullptr || n < *best)) best = &n;
  }
  if (best == nullptr) return false;
  *found = folder + *best;
  return true;
}

Status OpenDataFile(Env* env, std::string* path,
                    const std::function<Status(const std::string& name)>& open) {
  Status s = open(*path);
  if (std::string other;
      s.reason() == Reason::kNotFound && FindNameIgnoringCase(env, *path, &other)) {
    *path = std::move(other);
    s = open(*path);
  }
  return s;
}

Status OpenDataFile(Env* env, std::string* path, std::unique_ptr<ReadableFile>* file) {
  return OpenDataFile(env, path,
                      [&](const std::string& name) { return env->OpenRead(name, file); });
}

}  // namespace tesora
