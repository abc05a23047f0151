#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "check.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "platform/utf.h"

#if defined(__x86_64__) || defined(_M_X64)
#define TESORA_X86_64 1
#include <immintrin.h>
#endif

namespace tesora::data {
namespace {

// True for a line of UTF-8 text with at least one character of three or
// four bytes, as Japanese is in UTF-8. Shift-JIS text almost never passes:
// its usual lead bytes 0x81..0x9F are UTF-8 continuation bytes, refused at
// once. (Two-byte UTF-8 alone is left out: half-width kana pairs of
// Shift-JIS can form it.)
bool LooksLikeUtf8(std::string_view s) {
  bool wide = false;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    char32_t c;
    if (!NextUtf8(s, &i, &c)) return false;
    wide = wide || i - start >= 3;
  }
  return wide;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += "0x";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

LineCheck::LineCheck(uint64_t size, uint64_t start, SimdLevel simd)
    : size_(size), simd_(simd == SimdLevel::kBest ? BestSimdLevel() : simd), front_(start == 0) {
  offset_ = start;
}

void LineCheck::Add(FindingKind kind, Severity severity, uint64_t line) {
  auto it = std::find_if(findings_.begin(), findings_.end(),
                         [&](const Finding& f) { return f.kind == kind; });
  if (it == findings_.end()) {
    findings_.push_back(Finding(kind, severity));
    it = findings_.end() - 1;
  }
  ++it->count;
  if (line != 0 && it->lines.size() < Finding::kLines) it->lines.push_back(line);
}

void LineCheck::CheckText(std::string_view text) {
  size_t length = 0;
  if (const size_t at = FindNonSjis(text, &length); at != std::string_view::npos) {
    const bool first = std::none_of(findings_.begin(), findings_.end(), [](const Finding& f) {
      return f.kind == FindingKind::kNotSjis;
    });
    Add(FindingKind::kNotSjis, Severity::kWarns, line_);
    if (first) findings_.back().detail = HexBytes(text.substr(at, length));
  }
  if (LooksLikeUtf8(text)) Add(FindingKind::kUtf8, Severity::kWarns, line_);
}

void LineCheck::EndLine() {
  if (length_ > kMaxLineBytes) {
    Add(FindingKind::kLongLine, Severity::kFails, line_);
    for (Finding& f : findings_) {
      if (f.kind == FindingKind::kLongLine) f.bytes = std::max(f.bytes, length_);
    }
  } else {
    CheckText(text_);
  }
  if (lfs_ > 0) Add(FindingKind::kLoneLf, Severity::kWarns, line_);
  if (nuls_ > 0) Add(FindingKind::kNul, Severity::kWarns, line_);
  if (marks_ > 0) Add(FindingKind::kEndMarkInside, Severity::kWarns, line_);
  ++line_;
  text_.clear();
  length_ = nuls_ = lfs_ = marks_ = 0;
  in_line_ = false;
}

void LineCheck::TakeBytes(const char* p, const char* stop) {
  if (p < stop) in_line_ = true;
  // Runs of ordinary bytes, and the few control bytes the line rules treat
  // apart: NUL dropped, LF and 0x1A kept but worth a word.
  while (p < stop) {
    const char* run = p;
    while (run<stop&& static_cast<unsigned char>(*run)> 0x1A) ++run;
    if (length_ + static_cast<uint64_t>(run - p) <= kMaxLineBytes) text_.append(p, run);
    length_ += static_cast<uint64_t>(run - p);
    p = run;
    if (p == stop) break;
    const char c = *p++;
    if (c == '\0') {
      ++nuls_;
      continue;
    }
    if (c == '\n') ++lfs_, ++all_lfs_;
    if (c == kEndMark) ++marks_;
    if (length_ < kMaxLineBytes) text_.push_back(c);
    ++length_;
  }
}

void LineCheck::FeedBytes(const char* p, const char* const end) {
  while (p < end) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
      ++lone_crs_;
    }
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    TakeBytes(p, cr == nullptr ? end : cr);
    if (cr == nullptr) break;
    ++crs_;
    p = cr + 1;
    pending_cr_ = true;
    EndLine();
  }
}

void LineCheck::Feed(const char* data, size_t n) {
  n = WithoutEndMark(data, n);
  FeedBytes(data, data + n);
}

void LineCheck::Finish(FileCheck* file) {
  LineCheck* self = this;
  FinishPieces(std::span<LineCheck* const>(&self, 1), file);
}

void LineCheck::FinishPieces(std::span<LineCheck* const> pieces, FileCheck* file) {
  std::vector<Finding> all;
  uint64_t lines = 0, crs = 0, lone_crs = 0, lfs = 0;
  for (LineCheck* p : pieces) {
    if (p->pending_cr_) {
      p->pending_cr_ = false;
      ++p->lone_crs_;
    }
    if (p->in_line_) p->EndLine();
    // A piece's lines are numbered from 1: after the lines of those before.
    for (Finding& f : p->findings_) {
      auto it =
          std::find_if(all.begin(), all.end(), [&](const Finding& g) { return g.kind == f.kind; });
      if (it == all.end()) {
        all.push_back(Finding(f.kind, f.severity, 0, f.detail));
        it = all.end() - 1;
      }
      it->count += f.count;
      it->bytes = std::max(it->bytes, f.bytes);
      for (uint64_t l : f.lines) {
        if (it->lines.size() < Finding::kLines) it->lines.push_back(lines + l);
      }
    }
    lines += p->line_ - 1;
    crs += p->crs_;
    lone_crs += p->lone_crs_;
    lfs += p->all_lfs_;
  }
  file->lines = lines;
  const std::string& head = pieces.empty() ? std::string() : pieces.front()->head_;
  if (head.starts_with("\xEF\xBB\xBF")) {
    all.push_back(Finding(FindingKind::kUtf8Bom, Severity::kWarns, 1));
  } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    all.push_back(Finding(FindingKind::kUtf16Bom, Severity::kWarns, 1));
  }
  // LFs and no CR: a file with LF line ends, which reads as one line.
  for (Finding& f : all) {
    if (f.kind == FindingKind::kLoneLf && crs == 0) {
      f.kind = FindingKind::kLfLineEnds;
      f.count = lfs;
    }
  }
  if (lone_crs > 0) all.push_back(Finding(FindingKind::kLoneCr, Severity::kNote, lone_crs));
  for (Finding& f : all) file->findings.push_back(std::move(f));
}

size_t LineCheck::WithoutEndMark(const char* data, size_t n) {
  if (front_ && head_.size() < 3) head_.append(data, std::min(n, 3 - head_.size()));
  // A 0x1A that is the file's last byte is its end mark, no part of a line.
  if (n > 0 && offset_ + n == size_ && data[n - 1] == kEndMark) --n;
  offset_ += n;
  return n;
}

#if TESORA_X86_64

namespace {

// Which two-byte sequences are CP932 characters, one bit each, by lead <<
// 8 | trail; and whether every byte that is no lead byte is a character of
// its own (as in code page 932), so that only pairs need a look.
struct PairTable {
  std::array<uint64_t, 1024> bits{};
  bool singles_all_characters = true;
  // Whether every lead byte outside HoledLeads makes a character with every
  // byte of the trail range, so that only the lead bytes HoledLeads finds
  // need a look at their pair (true of code page 932).
  bool holes_known = true;
  PairTable() {
    for (int b = 0; b < 256; ++b) {
      const char one = static_cast<char>(b);
      if (!IsLeadByte(static_cast<unsigned char>(b))) {
        if (FindNonSjis(std::string_view(&one, 1)) != std::string_view::npos) {
          singles_all_characters = false;
        }
        continue;
      }
      for (int t = 0; t < 256; ++t) {
        const char pair[2] = {one, static_cast<char>(t)};
        if (FindNonSjis(std::string_view(pair, 2)) == std::string_view::npos) {
          const unsigned k = static_cast<unsigned>(b << 8 | t);
          bits[k >> 6] |= uint64_t{1} << (k & 63);
        }
      }
    }
    FindHoles();
    FindPairClasses();
  }
  void FindHoles() {
    for (int b = 0x81; b <= 0xFC; ++b) {
      const auto lead = static_cast<unsigned char>(b);
      if (!IsLeadByte(lead) || InHoledRange(lead)) continue;
      for (int t = 0x40; t <= 0xFC; ++t) {
        if (t != 0x7F && !Valid(lead, static_cast<unsigned char>(t))) holes_known = false;
      }
    }
  }
  // The lead bytes of code page 932 after which some bytes of the trail
  // range make no character.
  static bool InHoledRange(unsigned char b) {
    return (b >= 0x81 && b <= 0x88) || b == 0x98 || (b >= 0xEA && b <= 0xEC) || b == 0xEE ||
           b == 0xEF || b == 0xFC;
  }
  bool Valid(unsigned char lead, unsigned char trail) const {
    const unsigned k = static_cast<unsigned>(lead << 8 | trail);
    return (bits[k >> 6] >> (k & 63) & 1) != 0;
  }
  // Nibble tables that decide in vectors the pairs of the most common lead
  // bytes with holes (0x82 hiragana, 0x81 signs, 0x83 katakana, ...): for a
  // lead byte 0x8L and a byte T of the trail range, pair_sel[L] &
  // pair_hi[T >> 4] & pair_lo[T & 15] is not 0 exactly when the two make no
  // character. Each bit stands for one lead byte's set of bad low nibbles
  // in a row of 16 trails; the leads go in while there are bits for them.
  std::array<uint16_t, 16> pair_sel{}, pair_hi{}, pair_lo{};
  void FindPairClasses() {
    static constexpr unsigned char kByUse[] = {0x82, 0x81, 0x83, 0x88, 0x84, 0x87, 0x85, 0x86};
    size_t used = 0;
    for (const unsigned char lead : kByUse) {
      if (!IsLeadByte(lead)) continue;
      std::array<uint16_t, 16> rows{};  // by the trail's high nibble: its bad low nibbles
      for (int t = 0x40; t <= 0xFC; ++t) {
        if (t != 0x7F && !Valid(lead, static_cast<unsigned char>(t))) {
          rows[t >> 4] = static_cast<uint16_t>(rows[t >> 4] | 1u << (t & 15));
        }
      }
      std::vector<uint16_t> sets;
      for (const uint16_t r : rows) {
        if (r != 0 && std::find(sets.begin(), sets.end(), r) == sets.end()) sets.push_back(r);
      }
      if (used + sets.size() > 16) continue;  // left to the look at each pair
      for (size_t k = 0; k < sets.size(); ++k) {
        const auto bit = static_cast<uint16_t>(1u << (used + k));
        pair_sel[lead & 15] |= bit;
        for (int h = 0; h < 16; ++h) {
          if (rows[h] == sets[k]) pair_hi[h] |= bit;
        }
        for (int l = 0; l < 16; ++l) {
          if ((sets[k] >> l & 1) != 0) pair_lo[l] |= bit;
        }
      }
      used += sets.size();
    }
  }
};

const PairTable& Pairs() {
  static const PairTable* table = new PairTable;
  return *table;
}

// The bytes of x in [lo, hi] (unsigned), as 0xFF.
inline __m128i InRange(__m128i x, unsigned char lo, unsigned char hi) {
  const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(lo)));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo))), shifted);
}

inline uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(a))) |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(b))) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(c))) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(d))) << 48;
}

// The masks of 64 bytes that the line walk needs, one bit a byte.
struct Masks {
  uint64_t cr, lf, odd;  // odd: NUL and 0x1A, which the line rules treat apart
  uint64_t lead;         // in the range of lead bytes
  uint64_t holed;        // of those, the ones of PairTable::InHoledRange
  uint64_t trail_ok;     // in the range of trail bytes
  uint64_t high;         // above 0x7F
  uint64_t cont;         // 0x80..0xBF, UTF-8's continuation bytes
  uint64_t never_utf8;   // 0xC0, 0xC1, 0xF5..0xFF
  // Lead bytes whose pair the kernel decides itself (PairTable::pair_sel),
  // and of those the ones that make no character with the byte after them
  // (the 65th byte too). Both 0 where the kernel decides none.
  uint64_t decided = 0, bad_pair = 0;
};

// The classifier of 64 bytes in four 16-byte vectors.
struct Sse2 {
  explicit Sse2(const PairTable&) {}
  static Masks MasksOf(const char* p);
};

inline Masks Sse2::MasksOf(const char* p) {
  __m128i x[4];
  for (int i = 0; i < 4; ++i) x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  auto each = [&](auto f) { return Bits(f(x[0]), f(x[1]), f(x[2]), f(x[3])); };
  Masks m;
  m.cr = each([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')); });
  m.lf = each([](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')); });
  m.odd = each([](__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
  });
  m.lead =
      each([](__m128i v) { return _mm_or_si128(InRange(v, 0x81, 0x9F), InRange(v, 0xE0, 0xFC)); });
  m.holed = each([](__m128i v) {
    return _mm_or_si128(
        _mm_or_si128(InRange(v, 0x81, 0x88), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x98'))),
        _mm_or_si128(
            InRange(v, 0xEA, 0xEC),
            _mm_or_si128(InRange(v, 0xEE, 0xEF), _mm_cmpeq_epi8(v, _mm_set1_epi8('\xFC')))));
  });
  m.trail_ok =
      each([](__m128i v) { return _mm_or_si128(InRange(v, 0x40, 0x7E), InRange(v, 0x80, 0xFC)); });
  m.high = each([](__m128i v) { return v; });
  m.cont = each([](__m128i v) { return InRange(v, 0x80, 0xBF); });
  m.never_utf8 =
      each([](__m128i v) { return _mm_or_si128(InRange(v, 0xC0, 0xC1), InRange(v, 0xF5, 0xFF)); });
  return m;
}

// The same in two 32-byte vectors, on processors with AVX2 (BMI too,
// whose TZCNT and BLSR serve the bit walks of FeedLinesWith).
#define TESORA_AVX2 __attribute__((target("avx2,bmi,popcnt")))

TESORA_AVX2 inline __m256i InRange(__m256i x, unsigned char lo, unsigned char hi) {
  const __m256i shifted = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(lo)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(static_cast<char>(hi - lo))),
                           shifted);
}

TESORA_AVX2 inline __m256i Is(__m256i x, char c) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
}

TESORA_AVX2 inline uint64_t Bits(__m256i lo, __m256i hi) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

// The classes of Masks, of 32 bytes, as 0xFF bytes.
struct Classes32 {
  __m256i cr, lf, odd, lead, holed, trail_ok, cont, never_utf8;
};

TESORA_AVX2 inline Classes32 ClassesOf(__m256i v) {
  Classes32 c;
  c.cr = Is(v, '\r');
  c.lf = Is(v, '\n');
  c.odd = _mm256_or_si256(Is(v, '\0'), Is(v, 0x1A));
  c.lead = _mm256_or_si256(InRange(v, 0x81, 0x9F), InRange(v, 0xE0, 0xFC));
  c.holed =
      _mm256_or_si256(_mm256_or_si256(InRange(v, 0x81, 0x88), Is(v, '\x98')),
                      _mm256_or_si256(InRange(v, 0xEA, 0xEC),
                                      _mm256_or_si256(InRange(v, 0xEE, 0xEF), Is(v, '\xFC'))));
  c.trail_ok = _mm256_or_si256(InRange(v, 0x40, 0x7E), InRange(v, 0x80, 0xFC));
  c.cont = InRange(v, 0x80, 0xBF);
  c.never_utf8 = _mm256_or_si256(InRange(v, 0xC0, 0xC1), InRange(v, 0xF5, 0xFF));
  return c;
}

// It also decides the pairs of the lead bytes of PairTable::pair_sel, by
// looking up the nibbles of the byte after each with PSHUFB.
struct Avx2 {
  TESORA_AVX2 explicit Avx2(const PairTable& pairs) {
    for (int k = 0; k < 2; ++k) {
      sel[k] = Table(pairs.pair_sel, k);
      hi[k] = Table(pairs.pair_hi, k);
      lo[k] = Table(pairs.pair_lo, k);
    }
  }
  // Byte k of each of the 16 entries, in both halves of a vector.
  TESORA_AVX2 static __m256i Table(const std::array<uint16_t, 16>& t, int k) {
    alignas(16) unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(t[i] >> (8 * k));
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  TESORA_AVX2 Masks MasksOf(const char* p) const;
  // Of 32 bytes v and the 32 after each, t: the decided lead bytes, and
  // the bad pairs among them, as 0xFF bytes.
  TESORA_AVX2 void Pairs(__m256i v, __m256i t, __m256i* decided, __m256i* bad) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(t, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(t, 4), nibble);
    // 0x80..0x8F to 0x70..0x7F, every other byte to 0x80 and up (PSHUFB: 0).
    const __m256i lead =
        _mm256_adds_epu8(_mm256_xor_si256(v, _mm256_set1_epi8('\x80')), _mm256_set1_epi8(0x70));
    __m256i any = _mm256_setzero_si256(), hit = _mm256_setzero_si256();
    for (int k = 0; k < 2; ++k) {
      const __m256i s = _mm256_shuffle_epi8(sel[k], lead);
      any = _mm256_or_si256(any, s);
      hit = _mm256_or_si256(hit,
                            _mm256_and_si256(s, _mm256_and_si256(_mm256_shuffle_epi8(hi[k], high),
                                                                 _mm256_shuffle_epi8(lo[k], low))));
    }
    *decided = _mm256_cmpeq_epi8(any, _mm256_setzero_si256());  // inverted
    *bad = _mm256_cmpeq_epi8(hit, _mm256_setzero_si256());      // inverted
  }
  __m256i sel[2], hi[2], lo[2];  // pair_sel, pair_hi, pair_lo: low bytes, then high bytes
};

TESORA_AVX2 inline Masks Avx2::MasksOf(const char* p) const {
  const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const Classes32 a = ClassesOf(x0), b = ClassesOf(x1);
  __m256i decided0, decided1, bad0, bad1;
  Pairs(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), &decided0, &bad0);
  Pairs(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33)), &decided1, &bad1);
  Masks m;
  m.cr = Bits(a.cr, b.cr);
  m.lf = Bits(a.lf, b.lf);
  m.odd = Bits(a.odd, b.odd);
  m.lead = Bits(a.lead, b.lead);
  m.holed = Bits(a.holed, b.holed);
  m.trail_ok = Bits(a.trail_ok, b.trail_ok);
  m.high = Bits(x0, x1);
  m.cont = Bits(a.cont, b.cont);
  m.never_utf8 = Bits(a.never_utf8, b.never_utf8);
  m.decided = ~Bits(decided0, decided1);
  m.bad_pair = ~Bits(bad0, bad1);
  return m;
}

// The trail bytes among 64 bytes: a byte is one when the byte before it is
// in the lead range and is no trail byte itself. `carry` says that the
// first byte is one (the last of the previous 64 was a lead byte) and
// becomes the same for the next 64. Computed for all 64 at once: in a run
// of lead-range bytes that begins at a character, every second byte is a
// trail, which a subtraction finds for every run together.
inline uint64_t Trails(uint64_t lead, uint64_t* carry) {
  constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t starts = lead & ~*carry;  // lead-range bytes that begin a character
  const uint64_t code = (((starts << 1) | kOdd) - starts) ^ kOdd;
  const uint64_t trails = code ^ (lead | *carry);
  *carry = (code & lead) >> 63;
  return trails;
}

// The bits below bit `n` (n from 0 to 64).
inline uint64_t Below(size_t n) {
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

}  // namespace

// Inlined into each kernel's own function, so that its classifier is
// inlined into the walk with the instructions it is compiled for.
template <class Kernel>
[[gnu::always_inline]] inline void LineCheck::FeedLinesWith(const char* data, size_t n) {
  const PairTable& pairs = Pairs();
  if (!pairs.singles_all_characters || !AtLineStart()) return Feed(data, n);
  const Kernel kernel(pairs);
  n = WithoutEndMark(data, n);
  // Of the current line, so far: whether a byte may be a finding (a NUL, a
  // LF, a 0x1A, a character that is not CP932's), whether it cannot be
  // UTF-8, whether it holds bytes above 0x7F.
  size_t line_start = 0;
  bool dirty = false, not_utf8 = false, high = false;
  uint64_t trail_carry = 0;  // the next 64 bytes begin with a trail byte
  uint64_t ascii_carry = 1;  // the byte before them is ASCII (a line end, at first)
  uint64_t cr_carry = 0;     // the byte before them is a CR
  char padded[128];
  for (size_t o = 0; o < n && line_start < n; o += 64) {
    const size_t here = std::min<size_t>(64, n - o);
    const char* p = data + o;
    if (here < 64 || o + 64 == n) {
      // The last bytes, followed by line feeds that belong to no line (the
      // kernel may look at one byte more).
      std::memset(padded, '\n', sizeof padded);
      std::memcpy(padded, p, here);
      p = padded;
    }
    const Masks m = kernel.MasksOf(p);
    const uint64_t trails = Trails(m.lead, &trail_carry);
    // A trail byte out of range counts for its lead byte, which is in the
    // same line: the trail may be the CR that ends it.
    const uint64_t bad_trails = trails & ~m.trail_ok;
    if ((bad_trails & 1) != 0) dirty = true;  // its lead byte ended the 64 before
    uint64_t bad =
        (bad_trails >> 1) | m.odd | (m.lf & ~((m.cr << 1) | cr_carry)) | (m.bad_pair & ~trails);
    // A lead byte after which every byte of the trail range makes a
    // character needs no more than its trail's range; the others a look,
    // unless the kernel decided its pair.
    const uint64_t look = (pairs.holes_known ? m.holed : m.lead) & ~m.decided;
    for (uint64_t leads = look & ~trails & Below(here); leads != 0; leads &= leads - 1) {
      const size_t i = o + static_cast<size_t>(__builtin_ctzll(leads));
      if (i + 1 >= n || !pairs.Valid(static_cast<unsigned char>(data[i]),
                                     static_cast<unsigned char>(data[i + 1]))) {
        bad |= uint64_t{1} << (i - o);
      }
    }
    const uint64_t not_utf8_bits = (m.cont & ((~m.high << 1) | ascii_carry)) | m.never_utf8;
    cr_carry = m.cr >> 63;
    ascii_carry = ~m.high >> 63;
    // The lines that end here, and what the line that goes on has so far.
    size_t from = std::max(line_start, o);
    for (uint64_t crs = m.cr & Below(here);; crs &= crs - 1) {
      const size_t end = o + (crs == 0 ? here : static_cast<size_t>(__builtin_ctzll(crs)));
      if (end > from) {
        const uint64_t span = Below(end - o) & ~Below(from - o);
        dirty = dirty || (bad & span) != 0;
        not_utf8 = not_utf8 || (not_utf8_bits & span) != 0;
        high = high || (m.high & span) != 0;
      }
      if (crs == 0) break;
      if (dirty || (high && !not_utf8) || end - line_start > kMaxLineBytes) {
        TakeBytes(data + line_start, data + end);  // the reference decides
        EndLine();
      } else {
        ++line_;
      }
      ++crs_;
      size_t next = end + 1;
      if (next < n && data[next] == '\n') {
        ++next;
      } else {
        ++lone_crs_;  // a CR before another byte, or the last byte of the file
      }
      line_start = next;
      dirty = not_utf8 = high = false;
      from = next;
    }
  }
  // The file's last line, without a line end.
  if (line_start < n) FeedBytes(data + line_start, data + n);
}

struct LineKernels {
  static void Sse2(LineCheck* c, const char* data, size_t n) {
    c->FeedLinesWith<tesora::data::Sse2>(data, n);
  }
  TESORA_AVX2 static void Avx2(LineCheck* c, const char* data, size_t n) {
    c->FeedLinesWith<tesora::data::Avx2>(data, n);
  }
};

#endif  // TESORA_X86_64

void LineCheck::FeedLines(const char* data, size_t n) {
  switch (simd_) {
#if TESORA_X86_64
    case SimdLevel::kAvx2:
      return LineKernels::Avx2(this, data, n);
    case SimdLevel::kSse2:
      return LineKernels::Sse2(this, data, n);
#endif
    default:
      break;
  }
  Feed(data, n);  // kPlain: the reference
}

}  // namespace tesora::data
