#include "search/fast_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/cores.h"
#include "search/cache_loader.h"
#include "search/chunk_merge.h"
#include "search/match_plan.h"
#include "search/reference_lines.h"
#include "search/worker_pool.h"

// The fast scan's conductor: the files in code order, each cut into chunks
// that the pool's threads take in order (worker_pool.h), each chunk scanned
// by a ChunkScanner (chunk_scan.h) and handed to the file's merge
// (chunk_merge.h), a file the cache lacks loaded ahead (cache_loader.h).
//
// Invariants:
//   - One file at a time: a file is opened once every earlier one is done
//     and the limit is not reached, and closed before the next is opened.
//   - A thread takes chunk i only when i is fewer than `ahead` chunks past
//     the merged ones, which bounds the results waiting to be merged (and,
//     mapped, the pages they hold); the merged chunks' pages are released
//     in batches, and a mapped chunk is taken only when it ends within
//     kMappedSpan of the first page not yet released.
//   - A chunk is scanned once as a rule, twice when it is late and a thread
//     has nothing else to do; the first copy to reach the merge counts.
//   - Once the file's `stop` is set (the merge stopped, or out of memory),
//     no chunk is taken or merged, the chunks in flight end early, and the
//     loader stops; the pool's run then ends, and the merge finishes the file.

namespace tesora {
namespace {

// How the bytes are read (ReadMethod::kAuto), as measured on a 3 GB data
// set in the page cache (bench/read_methods, bench/RESULTS.md). On one core
// a copy out of the file cache costs about as much as the scan itself:
// scanning straight out of a mapping took 0.30 s where reading into buffers
// of any size took 0.46 s or more, and on two cores 0.19 s. On many cores
// the page faults and releases of one mapping queue up on the process's page
// tables while reads do not: mapping against reading took 0.13 s against
// 0.16 s on four threads, 0.089 s against 0.090 s on eight, 0.093 s against
// 0.068 s on sixteen.
constexpr int kMapMaxThreads = 4;

// Chunk sizes by default (FastScanConfig::chunk_bytes == 0). The first ones
// are small, so that a search that ends early has not read much beyond its
// end. A mapped chunk costs no buffer, but its pages stay in the process's
// memory until the merge has passed it and they are released, in batches of
// kReleaseBatch bytes: a release stops all the process's threads for a
// moment, and on two threads one release per chunk cost 16% of the scan.
// The chunks ahead of the merge (at most threads + 1 of them, together
// kMappedInFlight) and what the merge has passed but not yet released hold
// at most kMappedSpan, 48 MiB of the file (peak RSS 21 MiB on one thread, 31
// on two, 43 on four). A chunk that is read is copied into a buffer that
// should stay in the core's cache until it is scanned.
constexpr uint64_t kFirstChunk = 64 * 1024;
constexpr uint64_t kMaxMappedChunk = 16 * 1024 * 1024;
constexpr uint64_t kMappedInFlight = 24 * 1024 * 1024;
constexpr uint64_t kReleaseBatch = 8 * 1024 * 1024;
constexpr uint64_t kMaxReadChunk = 256 * 1024;
constexpr uint64_t kAheadBytes = 64 * 1024 * 1024;
// How far past the pages not yet released a mapped chunk may end: the
// chunks in flight, and up to two batches being released meanwhile. A
// thread that loses its core in a release then holds the others back, but
// releases in time hold back nobody (on four threads, where a release takes
// about as long as the others need for the next batch, a span of 36 MiB
// cost 5% of the speed, this one 1%).
constexpr uint64_t kMappedSpan = kMappedInFlight + kReleaseBatch + kMaxMappedChunk;

uint64_t LargestChunk(bool mapped, int threads) {
  if (!mapped) return kMaxReadChunk;
  const uint64_t t = static_cast<uint64_t>(std::max(1, threads));
  const uint64_t share = kMappedInFlight / (t + 1);
  return std::clamp(share / kFirstChunk * kFirstChunk, kFirstChunk, kMaxMappedChunk);
}

// One file being searched by the pool.
struct FileJob {
  FileJob(ReadableFile* f, const std::string* p, int c)
      : file(f), path(p), code(c), size(f->Size()) {}

  ReadableFile* const file;
  const std::string* const path;
  const int code;
  const uint64_t size;
  std::unique_ptr<FileMapping> map;  // null: the chunks are read
  std::vector<uint64_t> starts;      // chunk i is [starts[i], starts[i + 1])
  size_t chunks = 0;
  size_t ahead = 0;  // how many chunks the threads may run ahead of the merged ones
  std::unique_ptr<ChunkMerge> merge;
  std::unique_ptr<CacheLoader> loader;  // null: the file is not loaded ahead
  std::atomic<size_t> next{0};          // the next chunk to take
  std::atomic<bool> stop{false};
  // Per chunk: when its first copy began (steady clock, ns; 0: not yet),
  // and whether a second copy was taken.
  std::unique_ptr<std::atomic<int64_t>[]> started;
  std::unique_ptr<std::atomic<bool>[]> copied;

  std::mutex mu;  // guards the merge and what follows
  std::condition_variable merged_more;
  // The merged chunks' pages are released in batches, each by the thread
  // that merged its last chunk: `released` is where the last batch claimed
  // ends, `releasing` the starts of the batches claimed and whether each is
  // done, in order, and `resident` where the pages not yet released begin
  // (read without the lock).
  uint64_t released = 0;
  std::deque<std::pair<uint64_t, bool>> releasing;
  std::atomic<uint64_t> resident{0};
  bool out_of_memory = false;

  // Ends the file's search early: no chunk is taken or merged any more.
  // Called with `mu` held; Wake after releasing it.
  void Stop() { stop = true; }
  void Wake() {
    merged_more.notify_all();
    if (stop.load() && loader != nullptr) loader->Cancel();
  }
};

class Engine {
 public:
  Engine(const ScanRequest& request, Env* env, const FastScanConfig& config, ScanSink* sink,
         ScanProgress* progress)
      : request_(request),
        env_(env),
        config_(config),
        progress_(progress),
        plan_(MakeMatchPlan(request.words)),
        pool_(std::max(1, config.threads > 0 ? config.threads : AvailableCores())),
        map_(config.read == ReadMethod::kMap ||
             (config.read == ReadMethod::kAuto && pool_.size() <= kMapMaxThreads)) {
    scan_.request = &request_;
    scan_.plan = &plan_;
    scan_.sink = sink;
    scan_.lines = sink->TakesLines();
    scan_.progress = progress;
    ChunkSettings settings;
    settings.kernel = GetWindowKernel(config.simd);
    settings.window_bytes = std::clamp<size_t>(config.window_bytes / 64 * 64, 64, 16384);
    settings.trail = config.trail;
    settings.hits = scan_.lines ? ChunkHits::kLines : ChunkHits::kCount;
    for (int i = 0; i < pool_.size(); ++i) {
      scanners_.push_back(std::make_unique<ChunkScanner>(plan_, settings, &hints_));
    }
  }

  // Searches the selected files and reports their lines; the first failure.
  Status Run(ScanEnd* end) {
    BeginProgress(request_, env_, progress_);
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (scan_.hits >= request_.limit) break;
      if (!ReadsPrefecture(request_.flags, code)) continue;
      if (progress_ != nullptr) progress_->code.store(code, std::memory_order_relaxed);
      std::string path = DataFileName(request_.data_folder, code);
      std::unique_ptr<ReadableFile> file;
      Status s = OpenDataFile(env_, &path, &file);
      if (!s.ok()) return s;
      const int64_t before = scan_.hits;
      if (progress_ != nullptr)
        scan_.read_before = progress_->bytes_read.load(std::memory_order_relaxed);
      if (s = SearchFile(file.get(), path, code); !s.ok()) return s;
      end->counts[code - 1] = scan_.hits - before;
      if (progress_ != nullptr) {
        progress_->bytes_read.store(scan_.read_before + file->Size(), std::memory_order_relaxed);
        progress_->files_done.fetch_add(1, std::memory_order_relaxed);
      }
    }
    end->hits = scan_.hits;
    return Status::Ok();
  }

 private:
  Status SearchFile(ReadableFile* file, const std::string& path, int code) {
    FileJob job(file, &path, code);
    // A file that the cache lacks is read, the loader ahead of the chunks:
    // their reads then copy bytes from the cache, which on one core took
    // 0.70 s for 3 GB where mapping them took 1.17 s (faults that found the
    // pages cost more than the copies). A file that cannot be mapped is read.
    const bool load = LoadsAhead(job);
    if ((config_.read == ReadMethod::kMap || (map_ && !load)) && job.size > 0 &&
        !file->Map(&job.map).ok()) {
      job.map.reset();
    }
    PlanChunks(&job);
    job.merge = std::make_unique<ChunkMerge>(&scan_, file, job.size, &path, code, &job.starts);
    job.started = std::make_unique<std::atomic<int64_t>[]>(job.chunks);
    job.copied = std::make_unique<std::atomic<bool>[]>(job.chunks);
    // A thread per chunk at most: a small file leaves the others waiting.
    const int participants = static_cast<int>(std::min<size_t>(job.chunks, pool_.size()));
    if (job.chunks > 0) {
      if (load) job.loader = std::make_unique<CacheLoader>(file, job.size);
      pool_.Run([&](int worker) { Work(worker, &job); }, participants);
      job.loader.reset();  // stopped and ended before the file is closed
    }
    if (job.out_of_memory) return Status::Error(Reason::kOutOfMemory, request_.data_folder);
    return job.merge->Finish();
  }

  bool LoadsAhead(const FileJob& job) const {
    switch (config_.load) {
      case LoadAhead::kAlways:
        return true;
      case LoadAhead::kNever:
        return false;
      case LoadAhead::kAuto:
        break;
    }
    return CacheLoader::Worthwhile(job.file, job.size);
  }

  void PlanChunks(FileJob* job) const {
    const uint64_t largest = LargestChunk(job->map != nullptr, pool_.size());
    job->starts = ChunkStarts(job->size, config_.chunk_bytes, pool_.size(), largest);
    job->chunks = job->starts.size() - 1;
    // How far the threads may run ahead of the merge, in chunks: far enough
    // that a chunk whose thread lost its core for a while holds up nobody
    // else for some time. But a chunk waiting to be merged holds its hits,
    // which may be nearly all of its bytes, and a mapped one its pages:
    // large chunks ahead of the merge span no more than kAheadBytes, mapped
    // ones no more than one per thread and one more.
    const size_t t = static_cast<size_t>(pool_.size());
    job->ahead =
        job->map != nullptr
            ? t + 1
            : std::clamp<size_t>(static_cast<size_t>(kAheadBytes / largest), t + 1, 4 * t + 4);
  }

  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The chunk that holds up the merge, when it is late and nobody scans a
  // second copy of it yet: true with its index in *chunk.
  bool TakeLateChunk(FileJob* job, size_t* chunk) const {
    const size_t j = job->merge->merged();
    if (j >= job->chunks) return false;
    const int64_t began = job->started[j].load(std::memory_order_relaxed);
    if (began == 0) return false;
    // By default: 0.25 ms, and 1 ns a byte (a chunk scans at several GB/s).
    const int64_t late = config_.late_ns >= 0
                             ? config_.late_ns
                             : 250'000 + static_cast<int64_t>(job->starts[j + 1] - job->starts[j]);
    if (NowNs() - began < late) return false;
    if (job->copied[j].exchange(true)) return false;
    *chunk = j;
    return true;
  }

  // A thread's part of the file: chunks in order, while there are any.
  void Work(int worker, FileJob* job) {
    ChunkScanner& scanner = *scanners_[static_cast<size_t>(worker)];
    try {
      for (;;) {
        const size_t i = job->next.fetch_add(1);
        if (i >= job->chunks) {
          // Every chunk is given out: instead of waiting at the end of the
          // file, help with a late one until the merge has them all.
          HelpToTheEnd(&scanner, job);
          return;
        }
        auto room = [&] {
          return job->stop.load() || (i < job->merge->merged() + job->ahead &&
                                      (job->map == nullptr ||
                                       job->starts[i + 1] - job->resident.load() <= kMappedSpan));
        };
        WaitFor(&scanner, job, room);
        if (job->loader != nullptr) {
          // The chunk's bytes and its tail, out of the cache once loaded.
          // Without spinning: the wait is for the device, and a spinning
          // thread takes the processor from the loader, which on a busy
          // machine or on few cores then waits for it (on two cores 0.87 s
          // against 0.67 s).
          job->loader->Advance(job->starts[i + 1]);
          job->loader->WaitLoaded(job->starts[i + 1] + ChunkScanner::kLongTailBytes);
        }
        if (job->stop.load()) return;
        job->started[i].store(NowNs(), std::memory_order_relaxed);
        ScanOne(&scanner, job, i);
      }
    } catch (const std::bad_alloc&) {
      {
        std::lock_guard<std::mutex> lock(job->mu);
        job->out_of_memory = true;
        job->Stop();
      }
      job->Wake();
    }
  }

  // Waits until `ready`, scanning a second copy of a late chunk meanwhile:
  // spins for kSpin, then sleeps until a merge.
  template <typename Ready>
  void WaitFor(ChunkScanner* scanner, FileJob* job, Ready ready) {
    HelpUntil(scanner, job, ready, [&] {
      std::unique_lock<std::mutex> lock(job->mu);
      job->merged_more.wait(lock, ready);
      return true;
    });
  }

  // Scans second copies of late chunks until every chunk of the file is
  // merged (or the file is given up): spins, then checks now and then.
  void HelpToTheEnd(ChunkScanner* scanner, FileJob* job) {
    HelpUntil(
        scanner, job, [&] { return job->stop.load() || job->merge->merged() >= job->chunks; },
        [] {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          return false;
        });
  }

  // Spins until `done`, scanning a second copy of a late chunk whenever
  // there is one. Once kSpin has passed without one, each further turn calls
  // `idle` instead of yielding; the wait ends when `idle` returns true.
  template <typename Done, typename Idle>
  void HelpUntil(ChunkScanner* scanner, FileJob* job, Done done, Idle idle) {
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (int n = 1; !done(); ++n) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
      if (n % 64 != 0) continue;
      if (size_t late; TakeLateChunk(job, &late)) {
        ScanOne(scanner, job, late);
        until = std::chrono::steady_clock::now() + kSpin;
        continue;
      }
      if (std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      } else if (idle()) {
        return;
      }
    }
  }

  // Scans chunk i and merges it, unless another copy came first.
  void ScanOne(ChunkScanner* scanner, FileJob* job, size_t i) {
    // The hits still needed: the merged ones only grow meanwhile.
    const int64_t cap = request_.limit == kNoLimit
                            ? kNoLimit
                            : request_.limit - scan_.merged_hits.load(std::memory_order_relaxed);
    ChunkResult result;
    scanner->Scan({job->file, job->size, job->map.get()}, job->starts[i], job->starts[i + 1], cap,
                  job->stop, &result);
    uint64_t release_from = 0, release_to = 0;
    {
      std::lock_guard<std::mutex> lock(job->mu);
      if (!job->merge->Take(i, std::move(result), job->stop)) return;  // the other copy
      if (job->merge->stopped()) job->Stop();
      const uint64_t merged_end = job->merge->merged_end();
      if (job->map != nullptr && merged_end - job->released >= kReleaseBatch) {
        release_from = job->released;
        release_to = job->released = merged_end;
        job->releasing.emplace_back(release_from, false);
      }
    }
    job->Wake();
    if (release_to > release_from) Release(job, release_from, release_to);
  }

  // The merged chunks are done with their pages. Releasing them stops every
  // core of the process for a moment (the system flushes their address
  // caches), so they go in batches of at least kReleaseBatch, each by the
  // thread that merged its last chunk. The threads take no chunk that ends
  // more than kMappedSpan past the pages not yet released (see Work), so a
  // thread that loses its core in a release holds back the others rather
  // than letting the pages pile up: on four busy threads they had reached
  // 56 MiB of the file.
  static void Release(FileJob* job, uint64_t from, uint64_t to) {
    job->map->Release(from, to - from);
    {
      std::lock_guard<std::mutex> lock(job->mu);
      auto& pending = job->releasing;
      std::find_if(pending.begin(), pending.end(), [&](const auto& p) {
        return p.first == from;
      })->second = true;
      while (!pending.empty() && pending.front().second) pending.pop_front();
      job->resident.store(pending.empty() ? job->released : pending.front().first);
    }
    job->Wake();
  }

  const ScanRequest& request_;
  Env* env_;
  const FastScanConfig config_;
  ScanProgress* progress_;
  const MatchPlan plan_;
  ScanHints hints_;
  WorkerPool pool_;
  const bool map_;  // map the files where they can be mapped
  std::vector<std::unique_ptr<ChunkScanner>> scanners_;
  MergedScan scan_;  // what the merges reported
};

}  // namespace

std::vector<uint64_t> ChunkStarts(uint64_t file_size, size_t chunk_bytes, int threads,
                                  uint64_t largest) {
  // By default the chunks grow up to `largest`, but stay small enough for
  // every thread to get a few of a file. The first ones are smaller, so that
  // a search that ends early, at the limit, has not read much beyond it
  // meanwhile; and they shrink again towards the end of the file, where the
  // threads would otherwise wait for the last large ones before the next
  // file can be opened.
  std::vector<uint64_t> starts;
  const uint64_t t = static_cast<uint64_t>(std::max(1, threads));
  largest = std::max(largest, kFirstChunk);
  uint64_t ramp = kFirstChunk;
  for (uint64_t at = 0; at < file_size;) {
    starts.push_back(at);
    uint64_t size = chunk_bytes;
    if (size == 0) {
      const uint64_t share = (file_size - at) / t / kFirstChunk * kFirstChunk;
      size = std::clamp<uint64_t>(share, kFirstChunk, ramp);
      ramp = std::min(2 * ramp, largest);
    }
    at += std::min(size, file_size - at);
  }
  starts.push_back(file_size);
  return starts;
}

void RunFastScan(const ScanRequest& request, Env* env, const FastScanConfig& config, ScanSink* sink,
                 ScanProgress* progress) {
  ReportScan(request, sink, [&](ScanEnd* end) {
    Engine engine(request, env, config, sink, progress);
    return engine.Run(end);
  });
}

}  // namespace tesora
