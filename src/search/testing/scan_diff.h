// The fast scan against the simple one, for the tests and the fuzz target.
//
//   DiffCase c;
//   c.request.words[0] = "ab";
//   c.files[0] = std::string("xab\r\n");  // 01.dat; nullopt: the file is missing
//   c.fail_read_after[0] = 3;              // reads of 01.dat fail from byte 3 on
//   FastScanConfig config;
//   config.chunk_bytes = 7;
//   std::string why = CompareScans(c, config);   // empty when both agree
//
// Each scan runs on a FakeEnv of its own holding the files, reporting to the
// program's own sinks: for the search (limit kMaxHits) the result text
// (ResultText), the prefecture of every line and the hits per prefecture must
// be the same, or the failure (reason, path and errno); for the count (no
// limit, HitCounts, which takes no lines) the lines per prefecture or the
// failure. Both must open the same number of files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"
#include "search/fast_scan.h"
#include "search/scan.h"

namespace tesora {

struct DiffCase {
  ScanRequest request;  // data_folder is set by CompareScans
  // The data file of each prefecture; nullopt: it does not exist.
  std::array<std::optional<std::string>, kPrefectureCount> files;
  // Reads of the file fail with an I/O error from this byte on.
  std::array<std::optional<uint64_t>, kPrefectureCount> fail_read_after;
  // Opening the file fails with this reason.
  std::array<Reason, kPrefectureCount> fail_open{};  // kOk: no failure
};

// An empty string when the fast scan (with `config`) and the simple scan give
// the same results for `c`, both for the scan and for the count; otherwise
// what differs.
std::string CompareScans(const DiffCase& c, const FastScanConfig& config);

// A case and a configuration made from arbitrary bytes, for the fuzz target:
// the first bytes choose the configuration, the number of files and their
// failures, then come up to six words and the files, each a pattern repeated
// so that small inputs can still make long lines and many hits. Any input
// gives a valid case.
DiffCase DecodeDiffCase(const uint8_t* data, size_t size, FastScanConfig* config);

// DecodeDiffCase and CompareScans on fuzz input, with the bytes mapped and
// read: empty when the scans agree.
std::string CompareDiffInput(const uint8_t* data, size_t size);

// CompareDiffInput, aborting with a message when the scans differ: the fuzz
// target's body.
void CheckDiffInput(const uint8_t* data, size_t size);

}  // namespace tesora
