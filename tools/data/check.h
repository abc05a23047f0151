// tesora-data check: what the window would do with each of the 47 files of
// a data set.
//
//   tesora-data check [--json] [--encoding ENC] [DIR]
//   DataSetCheck c = CheckDataSet(env, "/home/u/tesora/2026", /*threads=*/0);
//   c.files[12].verdict;                 // Severity::kFails: 13.dat stops the search
//   c.files[12].findings[0].lines;       // the first lines where it does
//
// Each file is opened as the search opens it (the exact name first, then
// one that differs only in letter case) and read once, front to back, by
// the line rules of the data set (text_file.h): what stops the search (a
// missing or unreadable file, a line over 32767 bytes), what makes lines
// other than they look (a LF that does not end a line, NUL bytes that are
// dropped, a 0x1A inside the file, bytes that are not Shift-JIS, lines that
// look like UTF-8), and what is only worth knowing (CR alone as line end,
// the name found in other letter case).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "search/request.h"
#include "search/window_kernel.h"

namespace tesora::data {

enum class Severity {
  kClean,  // nothing to say
  kNote,   // searched as it should be; worth knowing
  kWarns,  // searched, but its lines are not what they look like
  kFails,  // the search stops with データ異常 when this prefecture is searched
};

enum class FindingKind {
  kMissing,        // no file of the name, in any letter case
  kNotRegular,     // a folder, a device, a pipe
  kUnreadable,     // refused: no right to read it, or locked by another program
  kReadFailed,     // opened, but reading failed
  kLongLine,       // a line of more than 32767 bytes
  kLfLineEnds,     // no CR at all, but LFs: the whole file reads as one line
  kLoneLf,         // a LF inside a line
  kNul,            // NUL bytes, dropped by the reader
  kEndMarkInside,  // a 0x1A that is not the last byte
  kNotSjis,        // bytes that are no CP932 character
  kUtf8,           // lines that are UTF-8 text
  kUtf8Bom,        // the file begins with a UTF-8 byte-order mark
  kUtf16Bom,       // the file begins with a UTF-16 byte-order mark
  kLoneCr,         // lines ended by CR alone (read as lines all the same)
  kOtherCase,      // read under a name in other letter case
};

struct Finding {
  Finding(FindingKind k, Severity s, uint64_t n = 0, std::string d = {})
      : kind(k), severity(s), count(n), detail(std::move(d)) {}
  FindingKind kind;
  Severity severity;
  uint64_t count = 0;           // lines (or line ends) with it
  std::vector<uint64_t> lines;  // the first kLines of them, from 1
  uint64_t bytes = 0;           // kLongLine: the longest such line's bytes
  std::string detail;           // kNotSjis: the first bytes ("0x85 0x40"); kOtherCase: the
                                // name read
  Status failure;               // kUnreadable, kReadFailed, a kMissing file gone while
                                // opened: what the system said
  static constexpr size_t kLines = 5;
};

struct FileCheck {
  int code = 0;
  std::string name;   // the name the window looks for: "13.dat"
  std::string found;  // the name it reads: name, or one in other case ("13.DAT"); "" if none
  uint64_t size = 0;
  uint64_t lines = 0;
  std::vector<Finding> findings;
  Severity verdict = Severity::kClean;  // the worst finding's
};

struct DataSetCheck {
  std::string folder;           // as the system names it
  std::string given;            // as the user named it (check's DIR); "": the window's own
  bool folder_missing = false;  // no folder there at all
  bool unusable = false;        // the window could not name it (current folder unusable) ...
  Status current_folder;        // ... for this reason (what Env::CurrentFolder gave)
  std::array<FileCheck, kPrefectureCount> files;
  // True when every file is searched cleanly (notes allowed).
  bool clean() const;
};

// Checks the data set in `folder` (no separator at its end) on up to
// `threads` threads (0: one per core): each file in pieces of about
// `piece_bytes` (whole lines), which threads check at once, with the line
// kernel of `simd` (LineCheck).
inline constexpr uint64_t kCheckPieceBytes = uint64_t{32} << 20;
DataSetCheck CheckDataSet(Env* env, const std::string& folder, int threads,
                          uint64_t piece_bytes = kCheckPieceBytes,
                          SimdLevel simd = SimdLevel::kBest);

// The checks of one file's bytes, in the order read; the file's own name
// and opening are the caller's.
//
//   LineCheck check(size);
//   check.Feed(bytes, n);        // any pieces, in order
//   check.FeedLines(bytes, n);   // faster: whole lines, from a line start
//   check.Finish(&file);
//
// Feed takes the bytes one at a time by the line rules: the reference.
// FeedLines gives the same findings for bytes that begin where a line
// begins (AtLineStart) and end after a line's CR, or its CR LF, or at the
// file's end: it finds the lines that may hold anything to report by
// looking at 64 bytes at once, and gives those alone to the reference.
// Its kernel classifies the 64 bytes with AVX2 or SSE2 (`simd`, which must
// be supported here: SimdSupported); with kPlain, FeedLines is Feed.
class LineCheck {
 public:
  // `size` is the file's size: a 0x1A at the last byte is its end mark.
  // `start` is the offset the first byte fed comes from: 0, or where a line
  // begins for a piece of the file that others check (FinishPieces).
  explicit LineCheck(uint64_t size, uint64_t start = 0, SimdLevel simd = SimdLevel::kBest);
  void Feed(const char* data, size_t n);
  void FeedLines(const char* data, size_t n);
  // True between lines: no byte of a line is pending and no CR waits for
  // the LF that may follow it.
  bool AtLineStart() const { return !in_line_ && !pending_cr_; }
  // After the last byte: the findings and the number of lines.
  void Finish(FileCheck* file);
  // The same for a file checked in pieces, each of which began where a
  // line begins and was fed to its end: the pieces in the file's order.
  static void FinishPieces(std::span<LineCheck* const> pieces, FileCheck* file);

 private:
  friend struct LineKernels;  // FeedLines' kernels, one per SimdLevel
  // FeedLines with the 64-byte classifier of `Kernel`.
  template <class Kernel>
  void FeedLinesWith(const char* data, size_t n);
  // The bytes of the current line up to `stop`, which hold no CR.
  void TakeBytes(const char* p, const char* stop);
  // Bytes by the line rules, one line end after another.
  void FeedBytes(const char* p, const char* end);
  // The end of the current line: its findings.
  void EndLine();
  void Add(FindingKind kind, Severity severity, uint64_t line);
  void CheckText(std::string_view text);
  // The bytes a 0x1A at the file's end leaves of a piece.
  size_t WithoutEndMark(const char* data, size_t n);

  uint64_t size_;
  SimdLevel simd_;           // kAvx2, kSse2 or kPlain
  bool front_;               // the piece begins at the file's front
  uint64_t offset_ = 0;      // of the next byte fed
  uint64_t line_ = 1;        // the current line's number
  bool pending_cr_ = false;  // the last byte fed was a CR
  bool in_line_ = false;     // bytes of the current line were fed
  std::string text_;         // the current line without NULs, while it is short enough
  uint64_t length_ = 0;      // its bytes, NULs not counted
  uint64_t nuls_ = 0, lfs_ = 0, marks_ = 0;  // in the current line
  uint64_t crs_ = 0, lone_crs_ = 0, all_lfs_ = 0;
  std::vector<Finding> findings_;
  std::string head_;  // the first bytes of the file, for its byte-order mark
};

// True when the arguments of check ask for --json (before any "--").
bool CheckWantsJson(const std::vector<std::string>& args);

// tesora-data check; the report goes to `out`.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Env* env);

}  // namespace tesora::data
