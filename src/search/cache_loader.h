// The fast scan's loader (fast_scan.h): a thread of its own that reads a
// file into the system's file cache ahead of the chunks being searched
// (ReadableFile::LoadIntoCache), for a file that the cache lacks
// (CacheLoader::Worthwhile), so that the device is kept busy by one steady
// stream while the chunks copy their bytes out of the cache.
//
//   CacheLoader loader(file, size);  // starts loading from the front
//   loader.Advance(front);           // the chunks given out reach `front`
//   loader.WaitLoaded(need);         // a chunk waits for the bytes below `need`
//   loader.Cancel();                 // the search of the file ends early
//   // the destructor stops the thread and waits for it
//
// Invariants:
//   - One stream, front to back, in pieces of kPiece (the last kPiece of the
//     file in eighths): what loaded() says
//     only grows, and every byte below it was loaded (or found in the cache,
//     or failed to load: loading reports nothing, the reads meet it).
//   - It runs at most kAheadBytes past the front that Advance last gave.
//   - It uses the file only while the loader lives: the destructor returns
//     once the thread has ended, so that the file may be closed after it.
//   - WaitLoaded never waits for bytes that will not come: it returns once
//     they are loaded, the loader is cancelled or has ended, or no thread
//     could be had for it (running() false).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/env.h"

namespace tesora {

class CacheLoader {
 public:
  // The pieces loaded at a time, and how far it runs ahead of the chunks.
  static constexpr uint64_t kPiece = 4 * 1024 * 1024;
  static constexpr uint64_t kAheadBytes = 64 * 1024 * 1024;

  // Whether a file of `size` bytes is worth loading ahead: not a small one,
  // and one that the cache lacks a quarter of the pages sampled of.
  static bool Worthwhile(ReadableFile* file, uint64_t size);

  // Starts loading `file`, of `size` bytes as found at opening.
  CacheLoader(ReadableFile* file, uint64_t size);
  ~CacheLoader();
  CacheLoader(const CacheLoader&) = delete;
  CacheLoader& operator=(const CacheLoader&) = delete;

  bool running() const { return thread_.joinable(); }
  // The chunks given out so far reach `front`: the loader may run on to
  // front + kAheadBytes.
  void Advance(uint64_t front);
  // Waits until the bytes below `need` are loaded (or see the invariants).
  void WaitLoaded(uint64_t need);
  // The file's search ended: the loader stops, and whoever waits returns.
  void Cancel();

 private:
  void Load();

  ReadableFile* const file_;
  const uint64_t size_;
  std::mutex mu_;                        // guards what follows
  std::condition_variable front_moved_;  // for the loader
  std::condition_variable loaded_more_;  // for the chunks
  uint64_t front_ = 0;
  uint64_t loaded_ = 0;
  bool quit_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace tesora
