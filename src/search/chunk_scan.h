// One piece of the fast scan: the lines of a file that start in a chunk
// [begin, end) of its bytes, with exactly the results the line reader and the
// match test give them (text_file.h, match.h).
//
//   ChunkScanner scanner(plan, settings, &hints);
//   ChunkResult r;
//   scanner.Scan({file, size}, begin, end, /*cap=*/1000, stop, &r);
//   // r.hits matching lines, at most cap (r.lines holds their bytes, one
//   // after another, r.hit_marks where each ends); then r.too_long when a
//   // line that starts in the chunk is too long, or r.open when the chunk's
//   // last line goes on past the bytes the chunk holds. r.lead is the part of
//   // an earlier chunk's line that lies in this one.
//
// How a chunk is read:
//   - Its bytes, with two bytes in front (to tell whether `begin` starts a
//     line) and a short tail (most lines that start in the chunk end in it;
//     a block when its last line does not), are taken from the file's
//     mapping when the caller gives one, and are otherwise read through
//     ReadableFile::ReadAt. Nothing else of the file is read. (The caller releases the pages of a
//     mapping that the chunks are done with.)
//   - A line belongs to the chunk its first byte is in, so that every line
//     belongs to exactly one chunk wherever the chunks are cut. A line that
//     does not end within the chunk's bytes (one of many NULs, or one too
//     long) is left open: the chunk hands on what it holds of it up to `end`, each
//     later chunk the part of it that lies in that chunk (its lead), and the
//     caller joins them (fast_scan.cc). So a chunk never reads further than
//     its tail, and a line of a gigabyte of NULs is read by all the threads.
//   - The bytes are scanned in windows of up to 16 KiB by the kernel of
//     window_kernel.h, which finds the candidates of the anchor word and says
//     whether the window holds a CR or a NUL. Only around a candidate are the
//     line's bounds looked for and the other words checked.
//   - A line that holds a NUL, and one that may be too long (a line of more
//     than 32767 bytes holds a whole window without a CR), takes the exact
//     path: it is read as the line reader reads it, NULs dropped, its length
//     checked, and its content matched. In a window with a NUL only the
//     lines that hold the rarest byte of the words are read so; the others
//     cannot match.
//
// Invariants of a scan of one chunk (ChunkScanner keeps only its buffers and
// what it learnt of the data from one chunk to the next):
//   - The bytes looked at are [base_, valid_end_): the chunk's, two in front
//     and its tail; through a mapping, reached_ says how far they were read,
//     and the result vouches (validated_end) only for blocks read in full.
//   - Its lines start from first_line_ (the first line start in the chunk)
//     up to scan_end_ (the chunk's end, or the file's content end before a
//     final 0x1A); every line that starts before done_until_ is decided.
//   - A candidate never sits on the second byte of a character: the kernel
//     drops those in trail mode, and otherwise the run of lead-range bytes
//     before it is walked, never below done_until_ (a line start).
//   - A result is all or nothing: kReadError and kCancelled carry no hits.
//
// A chunk that cannot read its bytes reports kReadError and nothing else; so
// does one read through a mapping that faulted, or whose bytes changed under
// it (a matching line whose copy no longer matches). The caller then lets
// the line reader read the file on from where the chunks before left off,
// which fails where and how it fails. `validated_end` and the hits' `touch`
// let the caller check, where it stops early, that the line reader would have
// read as far without a failure (fast_scan.cc).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/text_file.h"
#include "search/match_plan.h"
#include "search/request.h"
#include "search/window_kernel.h"

namespace tesora {

// Whether the kernel drops candidates that sit on second bytes of characters.
enum class TrailPolicy {
  kAdaptive,  // from the first window of a chunk that shows many, to the chunk's end
  kAlways,
  kNever,
};

// What a chunk keeps of its matching lines.
enum class ChunkHits {
  kLines,  // their bytes and marks: for a sink that takes lines
  kCount,  // their number, and their marks when the chunk has a cap: for one that counts
};

struct ChunkSettings {
  WindowKernel kernel = nullptr;
  size_t window_bytes = 16384;  // a multiple of 64, at most 16384
  TrailPolicy trail = TrailPolicy::kAdaptive;
  ChunkHits hits = ChunkHits::kLines;
};

// What the chunks of one scan learn about the data and pass on to the next
// chunk: which anchor turned out rarest.
struct ScanHints {
  std::atomic<int> anchor{0};  // index into MatchPlan::words
};

struct ChunkHit {
  size_t end = 0;  // where the line's bytes end in ChunkResult::lines (kLines)
  // The last byte the line reader reads for the line (and the end test after it).
  uint64_t touch = 0;
};

// The part of a line from an earlier chunk that lies in this chunk: the
// bytes from `begin` up to the line's end, or all of the chunk when the line
// goes on past it.
struct ChunkLead {
  uint64_t begin = 0;  // the chunk's first byte
  // Its bytes as the line reader takes them (NULs dropped); no more than
  // kMaxLineBytes + 1, where the reading stopped.
  std::string content;
  // How many of them lie before each block boundary the part crosses: block
  // i + 1 after `begin` (offset AlignDown(begin) + (i + 1) * kBlockBytes).
  std::vector<uint32_t> before_block;
  bool ends = false;  // the line ends in this chunk
  // When it ends: the last byte the line reader reads for it (as
  // ChunkHit::touch) and where the next line starts.
  uint64_t touch = 0;
  uint64_t next = 0;

  // A position in the block that holds content byte number k (1-based).
  uint64_t BlockOf(size_t k) const;
};

struct ChunkResult {
  enum class Kind {
    kDone,       // every line of the chunk was handled, up to the cap or a line too long
    kReadError,  // a read failed or came up short, or a mapping faulted or changed: nothing else is
                 // valid
    kCancelled,  // the caller's stop flag was seen
  };
  Kind kind = Kind::kDone;
  int64_t hits = 0;
  std::string lines;  // kLines: the bytes of the matching lines, one after another
  // One per hit, with kLines, or with a cap below kNoLimit: where the caller
  // may have to stop inside the chunk.
  std::vector<ChunkHit> hit_marks;
  bool too_long = false;        // the lines end with one of more than kMaxLineBytes
  uint64_t too_long_touch = 0;  // the position of its byte number kMaxLineBytes + 1
  // The chunk's last line goes on past its bytes: where it starts, and its
  // bytes as the line reader takes them up to `end`.
  bool open = false;
  uint64_t open_start = 0;
  std::string open_content;
  // Whether a line starts in the chunk; if so, where the line after the last
  // one the chunk decided starts (its end, for an open line: unused).
  bool has_lines = false;
  uint64_t next_line = 0;
  ChunkLead lead;  // for a chunk that does not start at 0
  // Every block of kBlockBytes below this position was read in full without a
  // failure (the file's size when the chunk read up to the end): its bytes
  // and those of the chunks before it.
  uint64_t validated_end = 0;
};

struct FileView {
  ReadableFile* file = nullptr;
  uint64_t size = 0;  // as found at opening
  // The file's bytes in memory, or null: read them with ReadAt. A chunk read
  // through a mapping that shows a fault afterwards reports kReadError.
  FileMapping* map = nullptr;
};

// A buffer that starts on a page boundary. A read places the byte at file
// offset x at an address congruent to x modulo the page size: the system's
// copy out of the page cache runs several times faster with source and
// destination in step than out of step.
class PageBuffer {
 public:
  static constexpr size_t kPage = 4096;
  // Makes room for n bytes; what was held is lost.
  void Reserve(size_t n);
  uint8_t* data() const { return p_.get(); }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> p_;
  size_t size_ = 0;
};

class ChunkScanner {
 public:
  // `plan` must outlive the scanner; `hints` is shared by the scanners of
  // one scan.
  ChunkScanner(const MatchPlan& plan, const ChunkSettings& settings, ScanHints* hints);
  ChunkScanner(const ChunkScanner&) = delete;
  ChunkScanner& operator=(const ChunkScanner&) = delete;

  // Handles the lines that start in [begin, end) (end <= file.size): at most
  // `cap` hits; ends early with kCancelled once `stop` is set.
  void Scan(const FileView& file, uint64_t begin, uint64_t end, int64_t cap,
            const std::atomic<bool>& stop, ChunkResult* out);

  // The bytes read past `end`; when the chunk's last line does not end
  // within them, kLongTailBytes. A line that starts in the chunk and does
  // not end within those is left open.
  static constexpr size_t kTailBytes = 1024;
  static constexpr size_t kLongTailBytes = kBlockBytes;

 private:
  void ScanChunk();
  bool ReadRange(uint64_t from, uint64_t to, uint8_t* dst);
  const uint8_t* At(uint64_t pos) const { return data_ + (pos - base_); }
  // The content end of the file (before a final 0x1A) when the chunk has read
  // up to the end, else UINT64_MAX.
  uint64_t KnownViewEnd() const { return valid_end_ == size_ ? view_end_ : UINT64_MAX; }
  uint64_t FindCr(uint64_t from, uint64_t to) const;    // UINT64_MAX when none
  uint64_t FindCrBack(uint64_t lo, uint64_t x) const;   // the last CR in [lo, x), or UINT64_MAX
  uint64_t NextLine(uint64_t cr) const;                 // the line start after a CR
  uint64_t LineStartAt(uint64_t x, uint64_t lo) const;  // the line holding x (lines from lo on)
  // Fills in out_->lead and returns the chunk's first line start (kNone:
  // none before scan_end_).
  uint64_t ScanLead();
  uint64_t Touch(uint64_t line_end, uint64_t next) const;
  // Takes the bytes [pos, stop) into content_ as the line reader does, NULs
  // dropped, until a CR (not taken) or until content_ holds kMaxLineBytes + 1
  // bytes; returns where it stopped.
  uint64_t TakeLine(uint64_t pos, uint64_t stop);

  bool ScanWindows(uint64_t first_line);
  bool ExactLine(uint64_t line_start);
  bool ExactLinesOf(uint64_t w, uint64_t w_end);
  // `checked`: the kernel ran in trail mode, so no candidate is on a second byte.
  bool Candidates(uint64_t w, uint64_t w_end, WindowOut* win, bool checked);
  // Whether the line that holds a window without a CR is short enough in
  // bytes, NULs counted, that it cannot be too long.
  bool LineFits(uint64_t w, uint64_t w_end) const;
  // The lines of a window that holds a NUL.
  bool NulWindow(uint64_t w, uint64_t w_end);
  bool AddHit(std::string_view line, uint64_t touch);
  // Whether a copy of a matching line read through the mapping still is one:
  // the file may have changed under the scan.
  bool StillMatches(std::string_view copy) const;
  bool CarryAt(uint64_t pos) const;
  void RunKernel(uint64_t w, uint64_t w_end, bool trail, bool carry, WindowOut* win);

  const MatchPlan& plan_;
  const ChunkSettings settings_;
  ScanHints* hints_;

  // Buffers, kept from chunk to chunk.
  PageBuffer buf_;
  const uint8_t* data_ = nullptr;  // the byte at file offset base_, in buf_ or the mapping
  std::vector<uint32_t> cands_;
  std::string content_;

  // The chunk at hand.
  ReadableFile* file_ = nullptr;
  FileMapping* map_ = nullptr;
  uint64_t size_ = 0;
  uint64_t begin_ = 0, end_ = 0;
  uint64_t base_ = 0;       // file offset of data_[0]
  uint64_t valid_end_ = 0;  // file offset after the last byte read into buf_
  uint64_t view_end_ = 0;   // the file's content end, when valid_end_ == size_
  // The chunk's lines start in [first_line_, scan_end_): first_line_ is its
  // first line start, scan_end_ its end or the file's content end before it.
  uint64_t scan_end_ = 0;
  uint64_t first_line_ = 0;
  uint64_t done_until_ = 0;  // lines before this start are decided
  // Through a mapping: every byte from base_ up to here has been read (and
  // any that faulted made the mapping say so).
  uint64_t reached_ = 0;
  int64_t cap_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
  ChunkResult* out_ = nullptr;

  // What the scan adapts as it goes.
  size_t anchor_ = 0;
  bool trail_mode_ = false;
  bool carry_ = false;
  std::vector<double> density_;  // per word: measured candidates per byte, or the table's guess
  uint8_t rare_byte_ = 0;        // the rarest-looking byte of all the words
};

}  // namespace tesora
