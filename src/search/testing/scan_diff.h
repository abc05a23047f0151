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
//
// A file that changes while it is searched (DiffCase::changes) gives results
// that depend on when each read comes: then each scan's results must only
// agree with themselves (ConsistencyOf).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "search/fast_scan.h"
#include "search/result_text.h"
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
  // The file changes while it is searched: after `reads` reads it holds
  // `contents` (FakeEnv::ChangeAfterReads).
  struct Change {
    int reads = 0;
    std::string contents;
  };
  std::array<std::optional<Change>, kPrefectureCount> changes;
};

// What a scan told its sink, line by line, and the result area's text.
struct ScanRecord {
  std::vector<std::string> lines;
  std::vector<int> codes;
  int ends = 0;      // OnEnd calls
  int failures = 0;  // OnFailure calls
  ScanEnd end;
  Status failure;
  std::string text;  // ResultText's
  bool takes_lines = true;
};

// A sink that records (a counting one, like HitCounts, when `lines` is false).
class ScanRecorder : public ScanSink {
 public:
  explicit ScanRecorder(bool lines = true) { record.takes_lines = lines; }
  bool TakesLines() const override { return record.takes_lines; }
  void OnLine(std::string_view line, int code) override;
  void OnEnd(const ScanEnd& end) override;
  void OnFailure(const Status& failure) override;

  ScanRecord record;

 private:
  ResultText result_;
};

// Whether what a scan of `request` told its sink agrees with itself, whatever
// the files held meanwhile: exactly one end or failure; without a failure,
// every line one that the line reader can give (no CR, no NUL, 1 to
// kMaxLineBytes bytes) that holds every word, the lines' prefectures in code
// order, the hits and the hits per prefecture those of the lines, at most
// the limit, the limit line exactly at it, and the result text made of the
// lines and that summary. Empty when it does. (A failure voids the lines;
// whether it is the right one is for the caller to say.)
std::string ConsistencyOf(const ScanRequest& request, const ScanRecord& r);

// An empty string when the fast scan (with `config`) and the simple scan give
// the same results for `c`, both for the scan and for the count; otherwise
// what differs. When a file of `c` changes, when each scan's results agree
// with themselves instead, and a failure is one the case sets up or a line
// too long.
std::string CompareScans(const DiffCase& c, const FastScanConfig& config);

// A case and a configuration made from arbitrary bytes, for the fuzz target:
// the first bytes choose the configuration, the number of files and their
// failures, then come up to six words and the files, each a pattern repeated
// so that small inputs can still make long lines and many hits, and last,
// optionally, a change of one file while it is searched. Any input gives a
// valid case.
DiffCase DecodeDiffCase(const uint8_t* data, size_t size, FastScanConfig* config);

// DecodeDiffCase and CompareScans on fuzz input, with the bytes mapped and
// read: empty when the scans agree.
std::string CompareDiffInput(const uint8_t* data, size_t size);

// CompareDiffInput, aborting with a message when the scans differ: the fuzz
// target's body.
void CheckDiffInput(const uint8_t* data, size_t size);

}  // namespace tesora
