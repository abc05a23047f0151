#include "search/chunk_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text_file.h"

namespace tesora {
namespace {

constexpr uint64_t kNone = UINT64_MAX;
// The bytes of a line searched for a CR at a time: then for NULs among the
// same bytes, while they are still in the core's cache.
constexpr size_t kLineStep = 32768;
// Room after the bytes read, for the kernel's reads past a window.
constexpr size_t kPadding = kWindowOverRead + kPairReach + 64;
// Candidates found on a second byte in one window without trail mode that
// switch it on, at once, for the rest of the chunk: a word that looks like a
// second byte ("@", the second byte of the full-width blank) shows that many
// within a few lines, a rare word hardly ever.
constexpr uint64_t kTrailOnRejects = 16;
// Boundary walks longer than this many bytes per window byte do the same:
// only data made of long runs of lead-range bytes walks that far.
constexpr uint64_t kWalkBudgetPerByte = 2;
// A window with fewer candidates than this says too little to change the anchor.
constexpr size_t kAnchorMinCandidates = 32;
// The anchor moves when another word's density looks this many times lower.
constexpr double kAnchorSwitchRatio = 4;

uint64_t AlignDown(uint64_t x) {
  return x - x % kBlockBytes;
}

// Whether bytes taken as a line's hold what no line the line reader gives
// does: a file rewritten under a mapping can put them into bytes already
// looked at.
bool HoldsCrOrNul(std::string_view bytes) {
  return bytes.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos;
}

}  // namespace

uint64_t ChunkLead::BlockOf(size_t k) const {
  size_t i = 0;
  while (i < before_block.size() && before_block[i] < k) ++i;
  return i == 0 ? begin : AlignDown(begin) + i * kBlockBytes;
}

// Aligned operator new rather than std::aligned_alloc, which the Windows C
// runtime lacks.
void PageBuffer::Free::operator()(uint8_t* p) const {
  ::operator delete(p, std::align_val_t(kPage));
}

void PageBuffer::Reserve(size_t n) {
  if (n <= size_) return;
  n = (n + kPage - 1) / kPage * kPage;
  void* p = ::operator new(n, std::align_val_t(kPage), std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  p_.reset(static_cast<uint8_t*>(p));
  size_ = n;
}

ChunkScanner::ChunkScanner(const MatchPlan& plan, const ChunkSettings& settings, ScanHints* hints)
    : plan_(plan), settings_(settings), hints_(hints) {
  cands_.resize(settings_.window_bytes);
  content_.reserve(kMaxLineBytes + 1);
  for (const PlanWord& w : plan_.words) {
    density_.push_back(w.density);
    for (const char c : w.word) {
      const auto b = static_cast<uint8_t>(c);
      if (ByteShare(b) < ByteShare(rare_byte_) || rare_byte_ == 0) rare_byte_ = b;
    }
  }
}

bool ChunkScanner::ReadRange(uint64_t from, uint64_t to, uint8_t* dst) {
  // A short read before the size found at opening means that the file changed
  // meanwhile or failed: the caller lets the line reader have its say.
  while (from < to) {
    size_t got = 0;
    Status s =
        file_->ReadAt(from, reinterpret_cast<char*>(dst), static_cast<size_t>(to - from), &got);
    if (!s.ok() || got == 0) return false;
    from += got;
    dst += got;
  }
  return true;
}

uint64_t ChunkScanner::FindCr(uint64_t from, uint64_t to) const {
  if (from >= to) return kNone;
  const void* p = std::memchr(At(from), '\r', static_cast<size_t>(to - from));
  return p == nullptr ? kNone
                      : base_ + static_cast<uint64_t>(static_cast<const uint8_t*>(p) - data_);
}

uint64_t ChunkScanner::FindCrBack(uint64_t lo, uint64_t x) const {
  if (lo >= x) return kNone;
#if defined(__GLIBC__)
  const void* p = ::memrchr(At(lo), '\r', static_cast<size_t>(x - lo));
  return p == nullptr ? kNone
                      : base_ + static_cast<uint64_t>(static_cast<const uint8_t*>(p) - data_);
#else
  for (uint64_t i = x; i > lo; --i) {
    if (*At(i - 1) == '\r') return i - 1;
  }
  return kNone;
#endif
}

uint64_t ChunkScanner::NextLine(uint64_t cr) const {
  // A LF right after the CR belongs to the line end. The chunk always holds
  // the byte after a CR it looks at, unless the CR is the file's last byte.
  return cr + 1 < size_ && *At(cr + 1) == '\n' ? cr + 2 : cr + 1;
}

uint64_t ChunkScanner::LineStartAt(uint64_t x, uint64_t lo) const {
  const uint64_t cr = FindCrBack(lo, x);
  return cr == kNone ? lo : NextLine(cr);
}

uint64_t ChunkScanner::ScanLead() {
  ChunkLead& lead = out_->lead;
  const uint64_t b = begin_;
  lead.begin = b;
  if (b == 0) return 0;
  // Position b starts a line when a line end lies right before it: a CR
  // (and a LF after it belongs to that line end), or a CR LF.
  if (*At(b - 1) == '\r' || (b >= 2 && *At(b - 2) == '\r' && *At(b - 1) == '\n')) {
    const uint64_t cr = *At(b - 1) == '\r' ? b - 1 : b - 2;
    lead.ends = true;
    lead.next = NextLine(cr);
    lead.touch = Touch(cr, lead.next);
    reached_ = std::max(reached_, cr + 2);
    return lead.next;
  }
  // Otherwise the line that holds b goes on up to a CR, or to the file's end
  // when the chunk holds it. Its bytes are taken block by block, so that a
  // caller can tell in which block the line became too long (ChunkLead).
  content_.clear();
  uint64_t pos = b;
  for (;;) {
    const uint64_t stop = std::min(scan_end_, AlignDown(pos) + kBlockBytes);
    pos = TakeLine(pos, stop);
    if (content_.size() > kMaxLineBytes) break;  // too long whatever came before it
    if (pos < stop) {                            // a CR
      lead.ends = true;
      lead.next = NextLine(pos);
      lead.touch = Touch(pos, lead.next);
      break;
    }
    if (pos == scan_end_) {
      if (scan_end_ == KnownViewEnd()) {  // the file's end
        lead.ends = true;
        lead.next = scan_end_;
        lead.touch = Touch(scan_end_, scan_end_);
      }
      break;
    }
    lead.before_block.push_back(static_cast<uint32_t>(content_.size()));
  }
  lead.content = content_;
  reached_ = std::max(reached_, lead.ends ? lead.next : pos);
  if (lead.ends) return lead.next;
  // A line too long for any caller: the lines after it still belong here.
  if (content_.size() > kMaxLineBytes) {
    const uint64_t cr = FindCr(pos, scan_end_);
    reached_ = std::max(reached_, cr == kNone ? scan_end_ : cr + 1);
    return cr == kNone ? kNone : NextLine(cr);
  }
  return kNone;
}

uint64_t ChunkScanner::Touch(uint64_t line_end, uint64_t next) const {
  // The line reader reads the byte after a CR (to see whether it is a LF),
  // and the end test in front of the next line reads the file's last byte
  // when only that one is left. A line without a CR ends at the file's end,
  // where the last byte has been read.
  if (line_end >= size_ - 1 || next >= size_ - 1) return size_ - 1;
  return line_end + 1;
}

bool ChunkScanner::AddHit(std::string_view line, uint64_t touch) {
  if (settings_.hits == ChunkHits::kLines) {
    const size_t from = out_->lines.size();
    out_->lines.append(line);
    if (map_ != nullptr && !StillMatches(std::string_view(out_->lines).substr(from))) {
      out_->kind = ChunkResult::Kind::kReadError;
      return false;
    }
    out_->hit_marks.push_back({out_->lines.size(), touch});
  } else if (cap_ != kNoLimit) {
    out_->hit_marks.push_back({0, touch});
  }
  ++out_->hits;
  return out_->hits < cap_;
}

bool ChunkScanner::StillMatches(std::string_view copy) const {
  // What the line reader can give: no line end, no NUL, not too long. A
  // file rewritten meanwhile can make a mapped line anything at all.
  if (copy.empty() || copy.size() > kMaxLineBytes || HoldsCrOrNul(copy)) return false;
  return PlanMatches(plan_, copy);
}

uint64_t ChunkScanner::TakeLine(uint64_t pos, uint64_t stop) {
  // A CR is looked for in steps of kLineStep bytes, the NULs among them
  // after it; a run of NULs is passed over at memory speed. NULs do not
  // count towards the length, so no step is bounded by it.
  while (pos < stop) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(stop - pos, kLineStep));
    const auto* cr = static_cast<const uint8_t*>(std::memchr(At(pos), '\r', n));
    const uint64_t run_end = cr == nullptr ? pos + n : pos + static_cast<uint64_t>(cr - At(pos));
    while (pos < run_end) {
      const uint8_t* p = At(pos);
      const size_t m = static_cast<size_t>(run_end - pos);
      const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, m));
      size_t take = nul == nullptr ? m : static_cast<size_t>(nul - p);
      if (content_.size() + take > kMaxLineBytes) {
        // Up to the byte that makes the line too long.
        take = kMaxLineBytes + 1 - content_.size();
        content_.append(reinterpret_cast<const char*>(p), take);
        return pos + take;
      }
      content_.append(reinterpret_cast<const char*>(p), take);
      pos += take;
      if (nul != nullptr) {
        const char* q = reinterpret_cast<const char*>(At(pos));
        pos += static_cast<uint64_t>(SkipNuls(q, q + (run_end - pos)) - q);
      }
    }
    if (cr != nullptr) return pos;
  }
  return pos;
}

bool ChunkScanner::ExactLine(uint64_t ls) {
  // The line reader's rules (text_file.cc): NULs are dropped, a CR ends the
  // line and takes a LF after it, a 0x1A that is the file's last byte ends
  // it too, and byte number kMaxLineBytes + 1 fails the line. Only the
  // chunk's bytes are read: a line that does not end within them is left
  // open, with what lies of it before `end` (ChunkResult::open).
  content_.clear();
  const uint64_t content_end = KnownViewEnd();  // before a final 0x1A, when known
  const uint64_t held = std::min(valid_end_, content_end);
  size_t before_end = 0;  // how much of the line lies before end_
  uint64_t pos = ls;
  uint64_t line_end = kNone, next = kNone;
  while (next == kNone) {
    // The bytes before end_ first, to note how many of them the line holds.
    const uint64_t stop = pos < end_ ? std::min(end_, held) : held;
    pos = TakeLine(pos, stop);
    reached_ = std::max(reached_, pos);
    if (content_.size() > kMaxLineBytes) {
      out_->too_long = true;
      out_->too_long_touch = pos - 1;
      return false;
    }
    if (pos < stop) {                                          // a CR
      if (pos + 1 == valid_end_ && valid_end_ < size_) break;  // is a LF next? Not known here.
      line_end = pos;
      next = NextLine(pos);
      reached_ = std::max(reached_, next);
    } else if (pos == end_ && end_ < held) {
      before_end = content_.size();
    } else if (pos == content_end) {
      line_end = next = content_end;  // the file's end, or its end mark
    } else {
      break;  // past the chunk's bytes
    }
  }
  if (next == kNone) {
    out_->open = true;
    out_->open_start = ls;
    out_->open_content.assign(content_, 0, before_end);
    done_until_ = valid_end_;
    return true;
  }
  done_until_ = next;
  if (PlanMatches(plan_, content_)) {
    return AddHit(content_, Touch(line_end, next));
  }
  return true;
}

bool ChunkScanner::ExactLinesOf(uint64_t w, uint64_t w_end) {
  for (uint64_t x = LineStartAt(w, done_until_); x < w_end && x < scan_end_; x = done_until_) {
    if (!ExactLine(x)) return false;
    if (done_until_ <= x) break;  // cannot happen: a line start before scan_end_ holds a byte
  }
  return true;
}

bool ChunkScanner::CarryAt(uint64_t pos) const {
  // Whether pos is a second byte: the run of lead-range bytes before it has
  // odd length. The chunk's first line start is a boundary.
  uint64_t j = pos;
  while (j > first_line_ && IsLeadByte(*At(j - 1))) --j;
  return (pos - j) % 2 == 1;
}

void ChunkScanner::RunKernel(uint64_t w, uint64_t w_end, bool trail, bool carry, WindowOut* win) {
  WindowIn in;
  in.data = At(w);
  in.size = static_cast<size_t>(w_end - w);
  in.pair = plan_.kind == PlanKind::kWords;
  if (in.pair) {
    const PlanWord& a = plan_.words[anchor_];
    in.off1 = a.off1;
    in.off2 = a.off2;
    in.byte1 = static_cast<uint8_t>(a.word[a.off1]);
    in.byte2 = static_cast<uint8_t>(a.word[a.off2]);
  }
  in.trail_mode = trail && in.pair;
  in.carry_in = carry;
  win->cands = cands_.data();
  settings_.kernel(in, win);
}

bool ChunkScanner::Candidates(uint64_t w, uint64_t w_end, WindowOut* win, bool checked) {
  const std::string& word = plan_.words[anchor_].word;
  const size_t m = word.size();
  const uint64_t view_end = KnownViewEnd();
  const uint64_t walk_budget = kWalkBudgetPerByte * (w_end - w);
  uint64_t walked = 0, rejected = 0;
  for (size_t i = 0; i < win->count; ++i) {
    const uint64_t s = w + win->cands[i];
    if (s < done_until_) continue;
    if (s + m > valid_end_) {
      // The word would run past the bytes at hand. Past the file's end it
      // cannot match; otherwise only the chunk's last line reaches that far
      // unless a CR comes first, and that line is read on its own at the end.
      if (valid_end_ == size_ || FindCr(s, valid_end_) != kNone) continue;
      break;
    }
    if (std::memcmp(At(s), word.data(), m) != 0) continue;
    if (s + m > view_end) continue;  // into the end mark
    if (!checked) {
      // Not known to be at a boundary yet: walk the lead-range run before it.
      // The walk stops at a line start at the latest (CR and LF are not in
      // the lead range) and never goes below done_until_, a line start.
      uint64_t j = s;
      while (j > done_until_ && IsLeadByte(*At(j - 1))) --j;
      walked += s - j;
      if ((s - j) % 2 == 1) {
        ++rejected;
        if ((rejected >= kTrailOnRejects || walked > walk_budget) &&
            settings_.trail == TrailPolicy::kAdaptive) {
          // Let the kernel drop the second bytes, for the rest of this window
          // and the windows after it.
          trail_mode_ = true;
          checked = true;
          RunKernel(w, w_end, true, CarryAt(w), win);
          carry_ = win->carry_out;
          const uint64_t off = s - w;
          i = static_cast<size_t>(std::upper_bound(win->cands, win->cands + win->count, off) -
                                  win->cands) -
              1;  // the loop's ++i moves to the first candidate after s
        }
        continue;
      }
    }
    const uint64_t ls = LineStartAt(s, done_until_);
    if (ls > s) continue;  // s is the LF of a CR LF
    uint64_t le = FindCr(s, valid_end_);
    if (le == kNone) {
      if (valid_end_ != size_) break;  // the chunk's last line, read on its own at the end
      le = view_end;
    } else if (le + 1 == valid_end_ && valid_end_ != size_) {
      break;  // whether a LF follows is not known yet: the same
    }
    // A NUL can only be past the window: this window has none, and a line
    // that reached into an earlier window with one was read there already.
    const size_t len = static_cast<size_t>(le - ls);
    if (len > kMaxLineBytes ||
        (le > w_end && std::memchr(At(w_end), 0, static_cast<size_t>(le - w_end)) != nullptr)) {
      // NULs are dropped from a line and a long line fails: the line reader's
      // way, for this line only.
      if (!ExactLine(ls)) return false;
      continue;
    }
    const std::string_view line(reinterpret_cast<const char*>(At(ls)), len);
    const uint64_t next = le == view_end ? le : NextLine(le);
    done_until_ = next;
    if (WordsOccur(plan_, line, anchor_) && !AddHit(line, Touch(le, next))) return false;
  }
  return true;
}

bool ChunkScanner::LineFits(uint64_t w, uint64_t w_end) const {
  if (done_until_ >= w_end) return true;  // the window lies in a line already decided
  const uint64_t ls = LineStartAt(w, done_until_);
  // Its bytes, NULs counted, end in time.
  const uint64_t limit = ls + kMaxLineBytes + 1;
  if (FindCr(w_end, std::min(limit, valid_end_)) != kNone) return true;
  return valid_end_ == size_ && view_end_ < limit;
}

bool ChunkScanner::NulWindow(uint64_t w, uint64_t w_end) {
  // The line that reaches into the window from before it and the one that
  // goes on past it are read whatever they hold: the windows they share
  // with this one take their bytes as they stand, NULs and all.
  const uint64_t first = LineStartAt(w, done_until_);
  if (first < w && !ExactLine(first)) return false;
  // Every line with a NUL in it has to be read as the line reader reads it,
  // since a dropped NUL joins the bytes around it. But a line can hold the
  // words only if it holds each of their bytes, and dropping NULs changes
  // no other byte: the lines without the rarest of them are passed over.
  WindowOut win;
  WindowIn in;
  in.data = At(w);
  in.size = static_cast<size_t>(w_end - w);
  in.pair = true;
  in.byte1 = in.byte2 = rare_byte_;
  win.cands = cands_.data();
  settings_.kernel(in, &win);
  for (size_t i = 0; i < win.count; ++i) {
    const uint64_t s = w + win.cands[i];
    if (s < done_until_) continue;
    const uint64_t ls = LineStartAt(s, done_until_);
    if (ls >= scan_end_) break;
    if (!ExactLine(ls)) return false;
  }
  if (done_until_ < w_end) {
    const uint64_t last = LineStartAt(w_end, done_until_);
    if (last < w_end && last < scan_end_ && !ExactLine(last)) return false;
  }
  return true;
}

bool ChunkScanner::ScanWindows(uint64_t first_line) {
  WindowOut win;
  const size_t wb = settings_.window_bytes;
  if (trail_mode_) carry_ = false;  // first_line starts a line
  // Windows end at multiples of their size, which keeps the kernel's loads
  // aligned (a byte's address is its file offset modulo the page size); only
  // the first and the last may be shorter.
  for (uint64_t w = first_line, w_end; w < scan_end_; w = w_end) {
    if (stop_->load(std::memory_order_relaxed)) {
      out_->kind = ChunkResult::Kind::kCancelled;
      return false;
    }
    if (done_until_ > w) {
      // The lines up to there are decided (a long line was read whole):
      // the next window starts at the line start after them.
      w = done_until_;
      if (w >= scan_end_) break;
      carry_ = false;
    }
    w_end = std::min<uint64_t>((w / wb + 1) * wb, scan_end_);
    const bool trail = trail_mode_;
    RunKernel(w, w_end, trail, carry_, &win);
    reached_ = std::max(reached_, w_end);
    // The kernel's trail state goes over NULs as if they were bytes of the
    // line; it is right again after the next line end, since a line that
    // holds a NUL is read the exact way.
    if (trail) carry_ = win.carry_out;
    if (plan_.kind == PlanKind::kEveryLine) {
      if (!ExactLinesOf(w, w_end)) return false;
      continue;
    }
    // A whole window without a CR lies in a line of more than a window: if
    // the line may be too long, it is read the line reader's way, which
    // fails where the line reader fails. Every line that is too long holds
    // such a window, wherever the windows fall.
    if (!win.has_cr && w_end - w == wb && !LineFits(w, w_end)) {
      if (!ExactLinesOf(w, w_end)) return false;
      continue;
    }
    if (plan_.kind != PlanKind::kWords) continue;
    if (win.has_nul) {
      if (!NulWindow(w, w_end)) return false;
      continue;
    }
    if (!Candidates(w, w_end, &win, trail)) return false;
    // The anchor: if its candidates come much denser than another word is
    // expected to, try that word instead.
    if (plan_.words.size() > 1 && win.count >= kAnchorMinCandidates) {
      density_[anchor_] = static_cast<double>(win.count) / static_cast<double>(w_end - w);
      size_t best = anchor_;
      for (size_t i = 0; i < density_.size(); ++i) {
        if (density_[i] < density_[best]) best = i;
      }
      if (best != anchor_ && density_[best] * kAnchorSwitchRatio < density_[anchor_]) {
        anchor_ = best;
        // The line across w_end was searched for the old anchor up to w_end
        // and would be for the new one only from there on: read it whole now.
        const uint64_t ls = LineStartAt(w_end, done_until_);
        if (ls < w_end && w_end < scan_end_ && !ExactLine(ls)) return false;
      }
    }
  }
  return true;
}

void ChunkScanner::Scan(const FileView& file, uint64_t begin, uint64_t end, int64_t cap,
                        const std::atomic<bool>& stop, ChunkResult* out) {
  *out = ChunkResult();
  file_ = file.file;
  map_ = file.map;
  size_ = file.size;
  begin_ = begin;
  end_ = end;
  cap_ = cap;
  stop_ = &stop;
  out_ = out;
  reached_ = begin >= 2 ? begin - 2 : 0;
  anchor_ =
      plan_.words.empty()
          ? 0
          : std::min<size_t>(static_cast<size_t>(hints_->anchor.load(std::memory_order_relaxed)),
                             plan_.words.size() - 1);
  // Each chunk starts without trail mode: a few candidates say soon enough
  // whether it pays.
  trail_mode_ = settings_.trail == TrailPolicy::kAlways;
  carry_ = false;
  if (begin >= end) return;
  ScanChunk();
  if (map_ == nullptr) return;
  // A page that went missing meanwhile read as zeros: nothing of this chunk
  // can be trusted, and the caller lets the line reader read it.
  // Nor can the parts of an open line that the caller joins, if a rewrite
  // put a line end or a NUL into them (the caller checks the words on the
  // joined line itself).
  if (map_->Faulted() || HoldsCrOrNul(out->lead.content) || HoldsCrOrNul(out->open_content)) {
    *out = ChunkResult();
    out->kind = ChunkResult::Kind::kReadError;
    return;
  }
  // A mapping vouches only for the pages that were read through it: a
  // failing page elsewhere in a block faults only when it is touched.
  reached_ = std::max(reached_, done_until_);
  out->validated_end =
      std::min(out->validated_end, reached_ >= size_ ? size_ : AlignDown(reached_));
}

void ChunkScanner::ScanChunk() {
  // The chunk's bytes, two in front and a tail behind: a short one, which
  // holds the end of the chunk's last line as a rule, or a long one when it
  // does not. Only a line that does not end within a block past the chunk
  // (one with many NULs, or one too long) is left open.
  valid_end_ = std::min<uint64_t>(size_, end_ + kTailBytes);
  const uint64_t long_end = std::min<uint64_t>(size_, end_ + kLongTailBytes);
  uint8_t* buf = nullptr;
  if (map_ != nullptr) {
    // The whole file is at hand; the mapping's slack covers the kernel's
    // reads past the last window.
    static_assert(kPadding <= FileMapping::kSlack);
    base_ = 0;
    data_ = map_->data();
  } else {
    base_ = begin_ >= 2 ? begin_ - 2 : 0;
    const size_t need = static_cast<size_t>(long_end - base_) + kPadding;
    buf_.Reserve(need + PageBuffer::kPage);
    buf = buf_.data() + base_ % PageBuffer::kPage;
    data_ = buf;
    if (!ReadRange(base_, valid_end_, buf)) {
      out_->kind = ChunkResult::Kind::kReadError;
      return;
    }
  }
  // The line that holds the chunk's last byte ends at the first CR from
  // there on, and the byte after that CR must be at hand too.
  if (valid_end_ < long_end && FindCr(end_ - 1, valid_end_ - 1) == kNone) {
    if (buf != nullptr && !ReadRange(valid_end_, long_end, buf + (valid_end_ - base_))) {
      out_->kind = ChunkResult::Kind::kReadError;
      return;
    }
    valid_end_ = long_end;
  }
  // What follows the bytes is never taken for data: clear the padding so
  // that stale bytes of an earlier chunk cannot look like candidates.
  if (buf != nullptr) std::memset(buf + (valid_end_ - base_), 0, kPadding);
  out_->validated_end = valid_end_ == size_ ? size_ : AlignDown(valid_end_);
  view_end_ = valid_end_ == size_ && size_ > 0 && *At(size_ - 1) == kEndMark ? size_ - 1 : size_;
  scan_end_ = std::min(end_, KnownViewEnd());

  done_until_ = 0;
  first_line_ = ScanLead();
  if (first_line_ == kNone || first_line_ >= scan_end_)
    return;  // a line from an earlier chunk covers this one
  out_->has_lines = true;
  done_until_ = first_line_;
  if (!ScanWindows(first_line_)) return;
  // The chunk's last line, when it goes on past scan_end_: read it the exact way.
  if (done_until_ < scan_end_) {
    const uint64_t ls = LineStartAt(scan_end_, done_until_);
    if (ls < scan_end_ && !ExactLine(ls)) return;
  }
  out_->next_line = done_until_;

  hints_->anchor.store(static_cast<int>(anchor_), std::memory_order_relaxed);
}

}  // namespace tesora
