// The fast scan: RunScan's default way (scan.h), with exactly the simple
// scan's reports for every input.
//
//   FastScanConfig config;
//   config.threads = 2;                       // 0: AvailableCores()
//   ResultText result;
//   RunFastScan(request, Env::Default(), config, &result);
//
// Design:
//   - Files are taken in code order, one at a time, and each is opened only
//     when every earlier file has been searched and the limit is not reached,
//     so that the files opened and the failures met are the simple scan's.
//   - A file is cut into chunks that the threads take in order. On a few
//     threads the file is mapped (ReadableFile::Map) and each chunk scanned
//     straight out of the mapping, its pages released behind it; on many,
//     each chunk is read in one piece with ReadableFile::ReadAt into a buffer
//     that stays in the core's cache (fast_scan.cc gives the measurements).
//     A file that cannot be mapped is read. A file of which the system's
//     cache lacks a quarter of the pages sampled (ReadableFile::Cached) is
//     read too, while a thread of its own loads it into the cache in order,
//     ahead of the chunks (ReadableFile::LoadIntoCache), and the chunks wait
//     for it: the device is then kept busy by one steady stream, and the
//     chunks copy their bytes out of the cache. Each chunk is searched by
//     chunk_scan.h and keeps at most the hits that can still be needed, and
//     their bytes only for a sink that takes lines.
//   - A thread with nothing left to do while the merge waits for a chunk
//     that is late (its thread lost its core, as a rule, on a busy machine)
//     scans that chunk too, and the first copy to finish counts: a file
//     then ends when its last chunks are done, wherever they run.
//   - The finished chunks are merged in order by whichever thread finishes
//     one, and the merge hands their lines to the sink; at most a few chunks
//     per thread run ahead of the merge, which bounds the memory. Once the
//     merged prefix holds the limit's hits or ends in a line too long, the
//     chunks still running are stopped and their results dropped.
//   - A line that goes on past the bytes of the chunk it starts in (which
//     reach a block past the chunk: only a line of many NULs, as a sparse
//     file is, or one too long goes on further) is joined by the merge from
//     the parts that the chunks it crosses hand on, and decided where it
//     ends: so a file of NULs is read by every thread, and no chunk holds
//     more than its own bytes.
//   - When a chunk cannot read its bytes (or its mapping shows that the file
//     lost some of them meanwhile, or that they changed under it), the line
//     reader reads the file on from the first line the merge has not decided
//     yet, which meets the failure exactly where the simple scan would: the
//     blocks before that line were read without a failure. What the merge
//     has reported stays as it is, so that the result agrees with itself
//     even for a file that another program changes during the search: each
//     line reported holds the words, and the hits are the lines reported.
//     Where the merge stops early inside a chunk, it first makes sure that
//     the line reader would have read that far without a failure, by reading
//     the blocks between what the chunk read and where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/env.h"
#include "search/chunk_scan.h"
#include "search/scan.h"
#include "search/scan_sink.h"
#include "search/window_kernel.h"

namespace tesora {

// How the fast scan gets a file's bytes.
enum class ReadMethod {
  kAuto,  // kMap on few threads, kRead on many (fast_scan.cc says why)
  kMap,   // through the file's mapping (ReadableFile::Map), where it can be mapped; else kRead
  kRead,  // ReadableFile::ReadAt into a buffer per thread
};

// Whether a thread of its own reads a file into the system's file cache
// ahead of the chunks (ReadableFile::LoadIntoCache), so that they find their
// bytes in memory rather than each wait for the device in turn.
enum class LoadAhead {
  kAuto,  // for a file that the cache lacks pages of in a quarter of its parts
          // (ReadableFile::Cached)
  kAlways,
  kNever,
};

struct FastScanConfig {
  int threads = 0;  // 0: AvailableCores()
  ReadMethod read = ReadMethod::kAuto;
  LoadAhead load = LoadAhead::kAuto;
  SimdLevel simd = SimdLevel::kBest;
  // 0: chosen per file (fast_scan.cc). The tests use small chunks and windows
  // so that small inputs cross many of their edges; any size gives the same
  // results.
  size_t chunk_bytes = 0;
  size_t window_bytes = 16384;  // a multiple of 64, at most 16384
  TrailPolicy trail = TrailPolicy::kAdaptive;
  // A chunk that holds up the merge for this long past what its size takes
  // is scanned again by a thread that has nothing else to do; the first copy
  // to finish counts. Negative: the default (fast_scan.cc). The tests use 0,
  // so that copies race all the time; any value gives the same results.
  int64_t late_ns = -1;
};

// Where the chunks of a file start, for a chunk size as in FastScanConfig
// (0: the default, chunks of up to `largest` bytes) and `threads` threads;
// the last entry is the file's size.
std::vector<uint64_t> ChunkStarts(uint64_t file_size, size_t chunk_bytes, int threads,
                                  uint64_t largest);

// Runs the scan and reports to `sink` (scan_sink.h).
void RunFastScan(const ScanRequest& request, Env* env, const FastScanConfig& config, ScanSink* sink,
                 ScanProgress* progress = nullptr);

}  // namespace tesora
