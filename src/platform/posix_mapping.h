// The POSIX FileMapping (env.h), for the POSIX Env's files; internal to the
// platform layer.
//
//   std::unique_ptr<FileMapping> m;
//   Status s = MapPosixFile(fd, size, path, &m);
//
// A file mapping raises SIGBUS when the program reads a page that the file
// no longer holds (another program truncated it). Every mapping made here is
// registered with a process-wide SIGBUS handler, installed with the first
// mapping: a bus error inside a registered mapping puts a page of zeros in
// place of the missing one and marks the mapping Faulted(), and the read goes
// on. A bus error anywhere else is handed to the handler that was installed
// before, or ends the program as it would have without this one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/env.h"

namespace tesora {

// Maps the first `size` bytes (size > 0) of the open file `fd`, which stays
// owned by the caller and may be closed before the mapping is destroyed.
// The handler's table has room for kMappingGuards mappings at once (more
// than any scan keeps); one more is refused with kSystem (ENOTSUP), and the
// caller reads instead.
Status MapPosixFile(int fd, uint64_t size, const std::string& path,
                    std::unique_ptr<FileMapping>* mapping);
inline constexpr int kMappingGuards = 64;

// For tests: from now on mappings may take only the first `slots` of the
// table's kMappingGuards slots (0: every new mapping is refused), so that the
// fallback for a refused mapping runs; mappings made before keep theirs.
// Returns the limit it replaces. Not for the programs.
int LimitMappingGuardsForTesting(int slots);

// The system's file cache for one open file (ReadableFile::Cached and
// LoadIntoCache): which of its pages the cache holds, seen through a mapping
// of the file that this program never reads from (mincore); and reading
// bytes into the cache without copying them anywhere (on Linux: sendfile to
// /dev/null). Thread-safe; the mapping and /dev/null are opened at the
// first call that needs them.
class PosixFileCache {
 public:
  PosixFileCache(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixFileCache();
  PosixFileCache(const PosixFileCache&) = delete;
  PosixFileCache& operator=(const PosixFileCache&) = delete;

  bool Cached(uint64_t offset, uint64_t n);
  void Load(uint64_t offset, uint64_t n);

 private:
  // The pages [from, to) of the mapping that hold [offset, offset + n) of
  // the file, cut to its size; false when there are none (or no mapping).
  bool Pages(uint64_t offset, uint64_t n, uint64_t* from, uint64_t* to);

  const int fd_;
  const uint64_t size_;
  std::once_flag mapped_, null_opened_;
  int null_fd_ = -1;
  uint64_t page_ = 4096;
  uint8_t* base_ = nullptr;
  size_t length_ = 0;
};

}  // namespace tesora
