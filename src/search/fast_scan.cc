#include "search/fast_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/cores.h"
#include "platform/text_file.h"
#include "search/match_plan.h"
#include "search/reference_lines.h"

namespace tesora {
namespace {

// Waiting threads spin this long before they sleep: what they wait for (the
// next file, a chunk merged) comes within microseconds as a rule, and a
// thread that sleeps gives its core away; on a busy machine getting it back
// takes far longer than the wait itself.
constexpr auto kSpin = std::chrono::microseconds(2000);

// Spins until `ready` or kSpin has passed; true when `ready` became true.
// It yields now and then: the thread it waits for may be queued on this very
// core (a thread just started is, as a rule).
template <typename Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0) {
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() >= until) return ready();
    }
  }
}

// Threads that run one function together, once per file: Run returns when
// every thread, the caller included, has returned from it.
class WorkerPool {
 public:
  explicit WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) {
      // Each starts on a core of its own (platform/cores.h says why).
      threads_.emplace_back([this, i] {
        placement_.Place(i);
        Loop(i);
      });
    }
  }
  ~WorkerPool() {
    quit_.store(true);
    {
      std::lock_guard<std::mutex> lock(mu_);
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // fn(index) on the first `participants` threads; the caller is index 0.
  void Run(const std::function<void(int)>& fn, int participants) {
    if (threads_.empty()) return fn(0);
    fn_ = &fn;
    participants_ = participants;
    pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
    // Publishes fn_ and participants_. A thread that went to sleep counted
    // itself before it looked at the generation, so that either it sees
    // the new one or it is seen here and woken.
    generation_.fetch_add(1);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mu_);
      wake_.notify_all();
    }
    fn(0);
    auto done = [this] { return pending_.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(done)) {
      std::unique_lock<std::mutex> lock(mu_);
      done_.wait(lock, done);
    }
  }

 private:
  void Loop(int index) {
    uint64_t seen = 0;
    for (;;) {
      auto moved = [&] { return generation_.load() != seen; };
      if (!SpinUntil(moved)) {
        std::unique_lock<std::mutex> lock(mu_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, moved);
        sleepers_.fetch_sub(1);
      }
      seen = generation_.load();
      if (quit_.load()) return;
      if (index < participants_) (*fn_)(index);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mu_);
        done_.notify_all();
      }
    }
  }

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};  // threads still in the current run
  std::atomic<int> sleepers_{0};
  std::atomic<bool> quit_{false};
  const std::function<void(int)>* fn_ = nullptr;
  int participants_ = 0;
  const ThreadPlacement placement_;
  std::vector<std::thread> threads_;
};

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
// at most 44 MiB of the file (peak RSS 21 MiB on one thread, 31 on two). A chunk that is read is
// copied into a buffer that should stay in the core's cache until it is scanned.
constexpr uint64_t kFirstChunk = 64 * 1024;
constexpr uint64_t kMaxMappedChunk = 16 * 1024 * 1024;
constexpr uint64_t kMappedInFlight = 24 * 1024 * 1024;
constexpr uint64_t kReleaseBatch = 8 * 1024 * 1024;
constexpr uint64_t kMaxReadChunk = 256 * 1024;
constexpr uint64_t kAheadBytes = 64 * 1024 * 1024;

uint64_t LargestChunk(bool mapped, int threads) {
  if (!mapped) return kMaxReadChunk;
  const uint64_t t = static_cast<uint64_t>(std::max(1, threads));
  const uint64_t share = kMappedInFlight / (t + 1);
  return std::clamp(share / kFirstChunk * kFirstChunk, kFirstChunk, kMaxMappedChunk);
}

// One file being searched by the pool.
struct FileJob {
  ReadableFile* file = nullptr;
  std::unique_ptr<FileMapping> map;  // null: the chunks are read
  const std::string* path = nullptr;
  int code = 0;
  uint64_t size = 0;
  size_t chunks = 0;
  std::vector<uint64_t> starts;  // chunk i is [starts[i], starts[i + 1])
  std::atomic<size_t> next{0};   // the next chunk to take
  std::atomic<bool> stop{false};
  // Per chunk: when its first copy began (steady clock, ns; 0: not yet),
  // and whether a second copy was taken.
  std::unique_ptr<std::atomic<int64_t>[]> started;
  std::unique_ptr<std::atomic<bool>[]> copied;

  std::mutex mu;  // guards what follows
  std::condition_variable merged_more;
  std::vector<ChunkResult> results;
  std::vector<char> ready;
  std::atomic<size_t> merged{0};  // chunks merged so far; changed under `mu`
  size_t ahead = 0;               // how many chunks the threads may run ahead of `merged`
  uint64_t released = 0;          // the pages of the mapping before this are released
  // Where the merge is: the start of the first line it has not decided yet
  // (the line reader goes on from there when a chunk fails), and a line the
  // chunks merged so far left open, with its bytes so far.
  uint64_t resume = 0;
  bool open = false;
  std::string open_content;
  bool fallback = false;  // the line reader reads the rest of the file
  bool out_of_memory = false;
};

class Engine {
 public:
  Engine(const ScanRequest& request, Env* env, const FastScanConfig& config, ScanSink* sink,
         ScanProgress* progress)
      : request_(request),
        env_(env),
        config_(config),
        sink_(sink),
        lines_(sink->TakesLines()),
        progress_(progress),
        plan_(MakeMatchPlan(request.words)),
        pool_(std::max(1, config.threads > 0 ? config.threads : AvailableCores())),
        map_(config.read == ReadMethod::kMap ||
             (config.read == ReadMethod::kAuto && pool_.size() <= kMapMaxThreads)) {
    ChunkSettings settings;
    settings.kernel = GetWindowKernel(config.simd);
    settings.window_bytes = std::clamp<size_t>(config.window_bytes / 64 * 64, 64, 16384);
    settings.trail = config.trail;
    settings.hits = lines_ ? ChunkHits::kLines : ChunkHits::kCount;
    for (int i = 0; i < pool_.size(); ++i) {
      scanners_.push_back(std::make_unique<ChunkScanner>(plan_, settings, &hints_));
    }
  }

  // Searches the selected files and reports their lines; the first failure.
  Status Run(ScanEnd* end) {
    BeginProgress(request_, env_, progress_);
    for (int code = 1; code <= kPrefectureCount; ++code) {
      if (hits_ >= request_.limit) break;
      if (!ReadsPrefecture(request_.flags, code)) continue;
      if (progress_ != nullptr) progress_->code.store(code, std::memory_order_relaxed);
      std::string path = DataFileName(request_.data_folder, code);
      std::unique_ptr<ReadableFile> file;
      Status s = OpenDataFile(env_, &path, &file);
      if (!s.ok()) return s;
      const int64_t before = hits_;
      if (progress_ != nullptr)
        read_before_ = progress_->bytes_read.load(std::memory_order_relaxed);
      if (s = SearchFile(file.get(), path, code); !s.ok()) return s;
      end->counts[code - 1] = hits_ - before;
      if (progress_ != nullptr) {
        progress_->bytes_read.store(read_before_ + file->Size(), std::memory_order_relaxed);
        progress_->files_done.fetch_add(1, std::memory_order_relaxed);
      }
    }
    end->hits = hits_;
    return Status::Ok();
  }

 private:
  Status SearchFile(ReadableFile* file, const std::string& path, int code) {
    FileJob job;
    job.file = file;
    job.path = &path;
    job.code = code;
    job.size = file->Size();
    // A file that cannot be mapped is read.
    if (map_ && job.size > 0 && !file->Map(&job.map).ok()) job.map.reset();
    PlanChunks(&job);
    job.results.resize(job.chunks);
    job.ready.assign(job.chunks, 0);
    job.started = std::make_unique<std::atomic<int64_t>[]>(job.chunks);
    job.copied = std::make_unique<std::atomic<bool>[]>(job.chunks);
    // A thread per chunk at most: a small file leaves the others waiting.
    const int participants = static_cast<int>(std::min<size_t>(job.chunks, pool_.size()));
    if (job.chunks > 0) pool_.Run([&](int worker) { Work(worker, &job); }, participants);
    if (job.out_of_memory) return Status::Error(Reason::kOutOfMemory, request_.data_folder);
    // A line still open after the last chunk can only come of a file that
    // changed meanwhile: the line reader settles it too.
    if (job.open && job.merged.load() == job.chunks) job.fallback = true;
    if (!job.fallback) return failure_;
    // The line reader goes on from the first line the merge has not decided.
    // Every block before it was read without a failure, so that it meets
    // the failure (or the end) where the simple scan would; and the lines
    // reported so far stay what they are even if the file changed meanwhile.
    LineReader reader(file, job.size, path, job.resume);
    return ReferenceLines([&](bool* end) { return reader.AtEnd(end); },
                          [&](std::string* line) { return reader.ReadLine(line); }, request_.words,
                          request_.limit, &hits_,
                          [&](std::string_view line) {
                            if (lines_) sink_->OnLine(line, code);
                            ShowHits(progress_, hits_);
                          });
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
    const size_t j = job->merged.load();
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
        auto room = [&] { return job->stop.load() || i < job->merged.load() + job->ahead; };
        WaitFor(&scanner, job, room);
        if (job->stop.load()) return;
        job->started[i].store(NowNs(), std::memory_order_relaxed);
        ScanOne(&scanner, job, i);
      }
    } catch (const std::bad_alloc&) {
      {
        std::lock_guard<std::mutex> lock(job->mu);
        job->out_of_memory = true;
        job->stop = true;
      }
      job->merged_more.notify_all();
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
        scanner, job, [&] { return job->stop.load() || job->merged.load() >= job->chunks; },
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
                            : request_.limit - merged_hits_.load(std::memory_order_relaxed);
    ChunkResult result;
    scanner->Scan({job->file, job->size, job->map.get()}, job->starts[i], job->starts[i + 1], cap,
                  job->stop, &result);
    uint64_t release_from = 0, release_to = 0;
    {
      std::lock_guard<std::mutex> lock(job->mu);
      if (job->ready[i]) return;  // the other copy
      job->results[i] = std::move(result);
      job->ready[i] = 1;
      Merge(job);
      // The merged chunks are done with their pages. Releasing them stops
      // every core of the process for a moment (the system flushes their
      // address caches), so they go in batches.
      const uint64_t merged_end = job->starts[job->merged.load()];
      if (job->map != nullptr && merged_end - job->released >= kReleaseBatch) {
        release_from = job->released;
        release_to = job->released = merged_end;
      }
    }
    job->merged_more.notify_all();
    if (release_to > release_from) job->map->Release(release_from, release_to - release_from);
  }

  // Whether the line reader reads the blocks from `from` up to the one that
  // holds `touch` without a failure: reads them.
  bool BlocksReadable(const FileJob& job, uint64_t from, uint64_t touch) {
    const uint64_t to = std::min(job.size, (touch / kBlockBytes + 1) * kBlockBytes);
    scratch_.resize(2 * kBlockBytes);
    while (from < to) {
      size_t got = 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, scratch_.size()));
      Status s = job.file->ReadAt(from, scratch_.data(), n, &got);
      if (!s.ok() || got == 0) return false;
      from += got;
    }
    return true;
  }

  // Reports the first `n` hits of a merged chunk.
  void Report(const FileJob& job, const ChunkResult& r, int64_t n) {
    if (lines_) {
      const std::string_view bytes = r.lines;
      size_t begin = 0;
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const size_t end = r.hit_marks[i].end;
        sink_->OnLine(bytes.substr(begin, end - begin), job.code);
        begin = end;
      }
    }
    hits_ += n;
  }

  // Merges the finished chunks that follow the merged ones. Called with the
  // job's lock held.
  void Merge(FileJob* job) {
    while (!job->stop.load() && job->merged < job->chunks && job->ready[job->merged]) {
      ChunkResult& r = job->results[job->merged];
      if (r.kind != ChunkResult::Kind::kDone) {
        job->fallback = true;
        job->stop = true;
        return;
      }
      if (job->open && !JoinLead(job, r)) {
        job->stop = true;
        break;
      }
      if (!job->open) {
        if (!MergeLines(job, &r)) {
          job->stop = true;
          break;
        }
      }
      r = ChunkResult();  // frees its lines
      ++job->merged;
    }
    merged_hits_.store(hits_, std::memory_order_relaxed);
    ShowHits(progress_, hits_);
    // The bytes read: those of the files before and of the merged chunks.
    if (progress_ != nullptr) {
      progress_->bytes_read.store(read_before_ + job->starts[job->merged],
                                  std::memory_order_relaxed);
    }
  }

  // The part of the open line that lies in chunk r: the line ends there, or
  // goes on. False when the file's search ends with it.
  bool JoinLead(FileJob* job, const ChunkResult& r) {
    const ChunkLead& lead = r.lead;
    const size_t have = job->open_content.size();
    if (have + lead.content.size() > kMaxLineBytes) {
      // Too long: the line reader reads up to the block that holds the byte
      // too many.
      const uint64_t touch = lead.BlockOf(kMaxLineBytes + 1 - have);
      if (touch >= r.validated_end && !BlocksReadable(*job, r.validated_end, touch)) {
        job->fallback = true;
      } else {
        failure_ = Status::Error(Reason::kLineTooLong, *job->path);
      }
      return false;
    }
    job->open_content += lead.content;
    if (!lead.ends) return true;
    job->open = false;
    if (PlanMatches(plan_, job->open_content)) {
      const bool last = request_.limit - hits_ == 1;
      if (last && lead.touch >= r.validated_end &&
          !BlocksReadable(*job, r.validated_end, lead.touch)) {
        job->fallback = true;
        return false;
      }
      if (lines_) sink_->OnLine(job->open_content, job->code);
      ++hits_;
      if (last) return false;
    }
    job->open_content.clear();
    job->resume = lead.next;
    return true;
  }

  // The chunk's own lines. False when the file's search ends in it.
  bool MergeLines(FileJob* job, ChunkResult* chunk) {
    ChunkResult& r = *chunk;
    if (r.hits >= request_.limit - hits_) {
      // The limit is reached inside this chunk, at hit number `room`.
      const int64_t room = request_.limit - hits_;
      const ChunkHit& last = r.hit_marks[static_cast<size_t>(room - 1)];
      if (last.touch >= r.validated_end && !BlocksReadable(*job, r.validated_end, last.touch)) {
        job->fallback = true;
      } else {
        Report(*job, r, room);
      }
      return false;
    }
    if (r.too_long && r.too_long_touch >= r.validated_end &&
        !BlocksReadable(*job, r.validated_end, r.too_long_touch)) {
      job->fallback = true;
      return false;
    }
    Report(*job, r, r.hits);
    if (r.too_long) {
      failure_ = Status::Error(Reason::kLineTooLong, *job->path);
      return false;
    }
    if (r.open) {
      job->open = true;
      job->resume = r.open_start;
      job->open_content = std::move(r.open_content);
    } else if (r.has_lines) {
      job->resume = r.next_line;
    }
    return true;
  }

  const ScanRequest& request_;
  Env* env_;
  const FastScanConfig config_;
  ScanSink* sink_;
  const bool lines_;  // the sink takes the lines' bytes
  ScanProgress* progress_;
  uint64_t read_before_ = 0;  // the bytes of the files read before this one, for progress_
  const MatchPlan plan_;
  ScanHints hints_;
  WorkerPool pool_;
  const bool map_;  // map the files where they can be mapped
  std::vector<std::unique_ptr<ChunkScanner>> scanners_;
  std::vector<char> scratch_;

  // The merged results.
  int64_t hits_ = 0;  // reported (or counted) so far
  std::atomic<int64_t> merged_hits_{0};
  Status failure_;  // a line too long, found by the merge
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
