#include "search/testing/scan_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/testing/fake_env.h"
#include "platform/text_file.h"
#include "search/hit_counts.h"
#include "search/match.h"

namespace tesora {
namespace {

constexpr const char* kFolder = "/d";

std::string Describe(const Status& s) {
  return s.ok() ? "ok" : s.ToString();
}

// The result text of a search, with what the text does not show: the
// prefecture of every line and the hits per prefecture.
class Recorder : public ScanSink {
 public:
  void OnLine(std::string_view line, int code) override {
    codes.push_back(code);
    result.OnLine(line, code);
  }
  void OnEnd(const ScanEnd& scan_end) override {
    end = scan_end;
    result.OnEnd(scan_end);
  }
  void OnFailure(const Status& failure) override { result.OnFailure(failure); }

  ResultText result;
  std::vector<int> codes;
  ScanEnd end;
};

std::string Outcome(const ResultText& r) {
  if (r.failed()) return "failed";
  return r.limit_reached() ? "limit reached" : "completed";
}

bool SameFailure(const Status& a, const Status& b) {
  return a.reason() == b.reason() && a.path() == b.path() && a.os_errno() == b.os_errno();
}

void SetUp(const DiffCase& c, FakeEnv* env) {
  env->AddFolder(kFolder);
  for (int code = 1; code <= kPrefectureCount; ++code) {
    const size_t i = static_cast<size_t>(code - 1);
    const std::string path = DataFileName(kFolder, code);
    if (c.files[i]) env->SetFile(path, *c.files[i]);
    if (c.fail_read_after[i]) env->FailReadAfter(path, *c.fail_read_after[i]);
    if (c.fail_open[i] != Reason::kOk) env->FailOpen(path, c.fail_open[i]);
    if (c.changes[i]) env->ChangeAfterReads(path, c.changes[i]->reads, c.changes[i]->contents);
  }
}

bool Changes(const DiffCase& c) {
  return std::any_of(c.changes.begin(), c.changes.end(),
                     [](const auto& x) { return x.has_value(); });
}

// Whether the case sets up `failure` (or the file may hold a line too long).
bool Explained(const DiffCase& c, const Status& failure) {
  for (int code = 1; code <= kPrefectureCount; ++code) {
    const size_t i = static_cast<size_t>(code - 1);
    if (failure.path() != DataFileName(kFolder, code)) continue;
    if (failure.reason() == Reason::kLineTooLong) return true;
    if (!c.files[i] && failure.reason() == Reason::kNotFound) return true;
    if (c.fail_open[i] != Reason::kOk && failure.reason() == c.fail_open[i]) return true;
    if (c.fail_read_after[i] && failure.reason() == Reason::kSystem && failure.os_errno() == EIO) {
      return true;
    }
  }
  return false;
}

// Each scan of a case with a changing file, for the search and the count:
// results that agree with themselves, or a failure the case explains.
std::string CheckChanging(const DiffCase& c, const ScanRequest& request,
                          const FastScanConfig& config) {
  std::ostringstream os;
  ScanRequest count_request = request;
  count_request.limit = kNoLimit;
  for (const bool fast : {false, true}) {
    for (const bool count : {false, true}) {
      FakeEnv env;
      SetUp(c, &env);
      ScanRecorder recorder(!count);
      const ScanRequest& r = count ? count_request : request;
      if (fast) {
        RunFastScan(r, &env, config, &recorder);
      } else {
        TextFiles files(&env);
        RunSimpleScan(r, &files, &recorder);
      }
      std::string why = ConsistencyOf(r, recorder.record);
      if (recorder.record.failures == 1 && !Explained(c, recorder.record.failure)) {
        why += "failure " + Describe(recorder.record.failure) + " not set up; ";
      }
      if (!why.empty()) {
        os << (fast ? "fast " : "simple ") << (count ? "count" : "search") << ": " << why;
      }
    }
  }
  return os.str();
}

// Where the texts first differ, with a few bytes of each.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::ostringstream os;
  os << "texts differ at byte " << i << " (sizes " << a.size() << " and " << b.size() << ")";
  return os.str();
}

// The next byte of the input, 0 past its end.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t Byte() { return at < n ? p[at++] : 0; }
  uint32_t Two() { return Byte() | static_cast<uint32_t>(Byte()) << 8; }
  std::string Bytes(size_t k) {
    k = std::min(k, n - std::min(n, at));
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

// Runs the simple scan into `want` and the fast one into `got`, each on a
// FakeEnv of its own holding the case's files; notes in `os` when they
// opened a different number of files.
void RunBoth(const DiffCase& c, const ScanRequest& request, const FastScanConfig& config,
             ScanSink* want, ScanSink* got, std::string_view what, std::ostream& os) {
  FakeEnv simple_env, fast_env;
  SetUp(c, &simple_env);
  SetUp(c, &fast_env);
  TextFiles simple_files(&simple_env);
  RunSimpleScan(request, &simple_files, want);
  RunFastScan(request, &fast_env, config, got);
  if (fast_env.opens() != simple_env.opens()) {
    os << what << "opened " << fast_env.opens() << " files, want " << simple_env.opens() << "; ";
  }
}

}  // namespace

void ScanRecorder::OnLine(std::string_view line, int code) {
  record.lines.emplace_back(line);
  record.codes.push_back(code);
  result_.OnLine(line, code);
}

void ScanRecorder::OnEnd(const ScanEnd& end) {
  ++record.ends;
  record.end = end;
  result_.OnEnd(end);
  record.text = result_.text();
}

void ScanRecorder::OnFailure(const Status& failure) {
  ++record.failures;
  record.failure = failure;
}

std::string ConsistencyOf(const ScanRequest& request, const ScanRecord& r) {
  std::ostringstream os;
  if (r.ends + r.failures != 1) {
    os << r.ends << " ends and " << r.failures << " failures; ";
    return os.str();
  }
  if (r.failures == 1) return "";  // its lines are void
  const ScanEnd& e = r.end;
  int64_t sum = 0;
  for (const int64_t n : e.counts) sum += n;
  if (sum != e.hits) os << "hits " << e.hits << " but " << sum << " per prefecture; ";
  if (e.hits > request.limit) os << "hits " << e.hits << " over the limit; ";
  if (e.limit_reached != (e.hits == request.limit)) os << "the limit line at " << e.hits << "; ";
  if (!r.takes_lines) return os.str();
  if (static_cast<int64_t>(r.lines.size()) != e.hits) {
    os << r.lines.size() << " lines but " << e.hits << " hits; ";
  }
  std::array<int64_t, kPrefectureCount> per{};
  std::string text;
  for (size_t i = 0; i < r.lines.size(); ++i) {
    const std::string& line = r.lines[i];
    const bool can_be = !line.empty() && line.size() <= kMaxLineBytes &&
                        line.find_first_of(std::string_view("\r\0", 2)) == std::string::npos;
    if (!can_be || !LineMatches(line, request.words)) {
      os << "line " << i << " (" << line.size() << " bytes) "
         << (can_be ? "lacks a word" : "is no line") << "; ";
      break;
    }
    if (i > 0 && r.codes[i] < r.codes[i - 1]) os << "line " << i << " out of code order; ";
    if (r.codes[i] >= 1 && r.codes[i] <= kPrefectureCount)
      ++per[static_cast<size_t>(r.codes[i] - 1)];
    text.append(line).append(kCrLf);
  }
  if (per != e.counts) os << "the hits per prefecture are not the lines'; ";
  text.append(kCrLf).append(SummaryLine(e)).append(kCrLf);
  if (text != r.text) os << "the result text is not the lines and their summary; ";
  return os.str();
}

std::string CompareScans(const DiffCase& c, const FastScanConfig& config) {
  ScanRequest request = c.request;
  request.data_folder = kFolder;
  if (Changes(c)) return CheckChanging(c, request, config);

  std::ostringstream os;
  {
    Recorder want, got;
    RunBoth(c, request, config, &want, &got, "", os);
    const ResultText& w = want.result;
    const ResultText& g = got.result;
    if (Outcome(g) != Outcome(w)) os << "outcome " << Outcome(g) << ", want " << Outcome(w) << "; ";
    if (g.hits() != w.hits()) os << "hits " << g.hits() << ", want " << w.hits() << "; ";
    if (g.text() != w.text()) os << FirstDifference(g.text(), w.text()) << "; ";
    if (!SameFailure(g.failure(), w.failure())) {
      os << "failure " << Describe(g.failure()) << ", want " << Describe(w.failure()) << "; ";
    }
    // The lines a failed scan reported are void: only a result is compared.
    if (!w.failed() && !g.failed()) {
      if (got.codes != want.codes) os << "the lines' prefectures differ; ";
      if (got.end.counts != want.end.counts) os << "the hits per prefecture differ; ";
    }
  }
  {
    ScanRequest count_request = request;
    count_request.limit = kNoLimit;
    HitCounts want, got;
    RunBoth(c, count_request, config, &want, &got, "count ", os);
    if (got.counts() != want.counts() || got.total() != want.total()) {
      os << "count total " << got.total() << ", want " << want.total() << "; ";
    }
    if (!SameFailure(got.failure(), want.failure())) {
      os << "count failure " << Describe(got.failure()) << ", want " << Describe(want.failure())
         << "; ";
    }
  }
  return os.str();
}

DiffCase DecodeDiffCase(const uint8_t* data, size_t size, FastScanConfig* config) {
  Reader in{data, size};
  DiffCase c;
  // Byte 0: threads, trail policy, kernel, second copies of chunks.
  const uint8_t b0 = in.Byte();
  config->threads = 1 + b0 % 4;
  config->trail = static_cast<TrailPolicy>(b0 / 4 % 3);
  static constexpr SimdLevel kLevels[] = {SimdLevel::kAvx2, SimdLevel::kSse2, SimdLevel::kPlain};
  config->simd = kLevels[b0 / 12 % 3];
  config->late_ns = (b0 & 0x80) != 0 ? 0 : -1;  // second copies of chunks all the time
  if (!SimdSupported(config->simd)) config->simd = SimdLevel::kPlain;
  // Byte 1: chunk and window sizes.
  static constexpr size_t kChunks[] = {1, 7, 64, 100, 4096, 32768, 65536, 0};  // 0: the default
  static constexpr size_t kWindows[] = {64, 128, 16384};
  const uint8_t b1 = in.Byte();
  config->chunk_bytes = kChunks[b1 % 8];
  config->window_bytes = kWindows[b1 / 8 % 3];
  // Byte 2: the number of files (prefectures 1..n, all selected) and which
  // of them are missing; byte 3: a failing opening or read.
  const uint8_t b2 = in.Byte();
  const int files = 1 + b2 % 4;
  for (int i = 0; i < files; ++i) c.request.flags[static_cast<size_t>(i)] = 1;
  const uint8_t b3 = in.Byte();
  const size_t failing = b3 % static_cast<size_t>(files);
  uint32_t fail_at = 0;
  if (b3 & 0x80) fail_at = in.Two() * 64 + in.Byte();
  // Up to six words, each up to 15 bytes.
  const int words = in.Byte() % 7;
  for (int i = 0; i < words; ++i)
    c.request.words[static_cast<size_t>(i)] = in.Bytes(in.Byte() % 16);
  // The files: a pattern of up to 255 bytes repeated 1 to 1024 times.
  for (int i = 0; i < files; ++i) {
    const size_t len = in.Byte();
    const size_t times = 1 + in.Two() % 1024;
    const std::string pattern = in.Bytes(len);
    if (b2 & (0x10 << i)) continue;  // missing
    std::string file;
    file.reserve(pattern.size() * times);
    for (size_t k = 0; k < times; ++k) file += pattern;
    c.files[static_cast<size_t>(i)] = std::move(file);
  }
  // Last, a file that changes while it is searched: cut short, rewritten or
  // grown from some byte on, after a few reads.
  if (const uint8_t b = in.Byte(); (b & 0x80) != 0) {
    const size_t i = b % static_cast<size_t>(files);
    if (c.files[i]) {
      const std::string& old = *c.files[i];
      const size_t cut = in.Two() * size_t{64} % (old.size() + 1);
      const std::string piece = in.Bytes(in.Byte());
      const size_t times = in.Byte() % 64;
      std::string changed = old.substr(0, cut);
      for (size_t k = 0; k < times; ++k) changed += piece;
      c.changes[i] = DiffCase::Change{in.Byte() % 16, std::move(changed)};
    }
  }
  // Tiny chunks cross every edge of a small file; for a large one they would
  // only make the input slow, so they grow with the largest file.
  size_t largest = 0;
  for (const auto& f : c.files) largest = std::max(largest, f ? f->size() : 0);
  if (config->chunk_bytes != 0) config->chunk_bytes = std::max(config->chunk_bytes, largest / 64);
  if (b3 & 0x40) c.fail_open[failing] = b3 & 0x20 ? Reason::kAccessRefused : Reason::kNotFound;
  if (b3 & 0x80) c.fail_read_after[failing] = fail_at;
  return c;
}

std::string CompareDiffInput(const uint8_t* data, size_t size) {
  FastScanConfig config;
  const DiffCase c = DecodeDiffCase(data, size, &config);
  // Every way of getting the bytes, for every input: mapped, read, and read
  // with the loader ahead of the chunks (as a file not in the cache is).
  for (int way = 0; way < 3; ++way) {
    config.read = way == 0 ? ReadMethod::kMap : ReadMethod::kRead;
    config.load = way == 2 ? LoadAhead::kAlways : LoadAhead::kNever;
    std::string why = CompareScans(c, config);
    if (!why.empty()) return (way == 0 ? "mapped: " : way == 1 ? "read: " : "loaded: ") + why;
  }
  return "";
}

void CheckDiffInput(const uint8_t* data, size_t size) {
  const std::string why = CompareDiffInput(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "fast scan differs from the simple scan: %s\n", why.c_str());
    std::abort();
  }
}

}  // namespace tesora
