#include "search/cache_loader.h"

#include <algorithm>
#include <system_error>

namespace tesora {
namespace {

// A file smaller than this is read as it is: loading it ahead saves less
// than a thread costs.
constexpr uint64_t kMinBytes = 1024 * 1024;
// Pages sampled to tell whether a file is worth loading: one in the middle
// of each of this many parts. A page here and there gone from the cache does
// not make a file cold: its reads find those pages soon enough.
constexpr uint64_t kParts = 8;

}  // namespace

bool CacheLoader::Worthwhile(ReadableFile* file, uint64_t size) {
  if (size < kMinBytes) return false;
  uint64_t lacking = 0;
  for (uint64_t k = 0; k < kParts; ++k) {
    lacking += !file->Cached(size * (2 * k + 1) / (2 * kParts), 1);
  }
  return lacking * 4 >= kParts;
}

CacheLoader::CacheLoader(ReadableFile* file, uint64_t size) : file_(file), size_(size) {
  try {
    thread_ = std::thread([this] { Load(); });
  } catch (const std::system_error&) {
    // No thread to be had: the chunks wait for the device themselves.
  }
}

CacheLoader::~CacheLoader() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void CacheLoader::Advance(uint64_t front) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (front <= front_) return;
    front_ = front;
  }
  front_moved_.notify_one();
}

void CacheLoader::WaitLoaded(uint64_t need) {
  if (!running()) return;
  std::unique_lock<std::mutex> lock(mu_);
  loaded_more_.wait(lock, [&] { return quit_ || loaded_ >= std::min(need, size_); });
}

void CacheLoader::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  front_moved_.notify_all();
  loaded_more_.notify_all();
}

void CacheLoader::Load() {
  // One stream: several loaders in one file read it slower (the system's
  // read-ahead follows one reader of a file best).
  for (uint64_t at = 0; at < size_;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      front_moved_.wait(lock, [&] { return quit_ || at < front_ + kAheadBytes; });
      if (quit_) break;
    }
    // The file's last kPiece goes in eighths, which the chunks take as each
    // comes in: what is left to scan once the device has read the file, and
    // sits idle until the next one is opened, is small. On 15 threads, 3 GB
    // out of the cache took 0.64 s against 0.71 s (in turns, medians of 9);
    // on one and two threads the same (bench/RESULTS.md). Small pieces all
    // along, or at the file's front too, were slower.
    const uint64_t left = size_ - at;
    const uint64_t n = std::min(left <= kPiece ? kPiece / 8 : kPiece, left);
    if (!file_->Cached(at, n)) file_->LoadIntoCache(at, n);
    at += n;
    {
      std::lock_guard<std::mutex> lock(mu_);
      loaded_ = at;
    }
    loaded_more_.notify_all();
  }
  // Ended: nobody waits for more.
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  loaded_more_.notify_all();
}

}  // namespace tesora
