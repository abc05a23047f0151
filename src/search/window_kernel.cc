#include "search/window_kernel.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define TESORA_X86_64 1
#include <immintrin.h>
#endif

namespace tesora {
namespace {

// Whether the window holds a CR: memchr stops at the first one, a few dozen
// bytes in for directory lines, so the vector loops need not look for it.
bool HasCr(const uint8_t* d, size_t n) {
  return std::memchr(d, '\r', n) != nullptr;
}

// ---------------------------------------------------------------------------
// Plain C++: memchr finds the first compared byte (the C library vectorises
// it on every processor) and the second is checked directly. In trail mode a
// candidate's state comes from the run of lead-range bytes in front of it,
// walked back to the first byte outside the range or to the last candidate,
// whose state is known: along such a run first and second bytes alternate.
struct PlainTrail {
  const uint8_t* d;
  size_t known = 0;    // a position whose state is known
  bool trail = false;  // whether `known` is a second byte

  bool At(size_t pos) {
    size_t j = pos;
    while (j > known && IsLeadByte(d[j - 1])) --j;
    const bool odd = (pos - j) % 2 == 1;
    const bool state = j == known ? trail != odd : odd;
    known = pos;
    trail = state;
    return state;
  }
};

void WindowPlain(const WindowIn& in, WindowOut* out) {
  const uint8_t* d = in.data;
  const size_t n = in.size;
  out->count = 0;
  out->has_cr = HasCr(d, n);
  out->has_nul = std::memchr(d, 0, n) != nullptr;
  PlainTrail walk{d, 0, in.carry_in};
  if (in.pair) {
    for (size_t s = 0; s < n; ++s) {
      const void* hit = std::memchr(d + in.off1 + s, in.byte1, n - s);
      if (hit == nullptr) break;
      s = static_cast<size_t>(static_cast<const uint8_t*>(hit) - d) - in.off1;
      if (d[s + in.off2] != in.byte2) continue;
      if (in.trail_mode && walk.At(s)) continue;
      out->cands[out->count++] = static_cast<uint32_t>(s);
    }
  }
  out->carry_out = in.trail_mode && walk.At(n);
}

#if TESORA_X86_64

// Writes the positions of the set bits of `bits`, offset by `base`.
inline uint32_t* EmitBits(uint64_t bits, uint32_t base, uint32_t* c) {
  while (bits != 0) {
    *c++ = base + static_cast<uint32_t>(__builtin_ctzll(bits));
    bits &= bits - 1;
  }
  return c;
}

// The mask of the first `len` positions of a step.
inline uint64_t LowBits(size_t len) {
  return len >= 64 ? ~0ull : (1ull << len) - 1;
}

// The lead range as sign bits, for a movemask. Flipping bit 5 (0x20) maps
// 0x81..0x9F to 0xA1..0xBF and 0xE0..0xFC to 0xC0..0xDC, and no other byte
// into 0xA1..0xDC: one range test instead of two. A byte b is in [lo, hi]
// when b + (128 - lo), wrapping, lands in [-128, hi - lo - 128] as a signed
// byte; adding 127 - (hi - lo) with signed saturation then leaves exactly
// those negative.
constexpr char kLeadFlip = 0x20;
constexpr char kLeadShift = static_cast<char>(128 - 0xA1);
constexpr char kLeadSat = static_cast<char>(127 - (0xDC - 0xA1));

// The vector test above, one byte at a time: negative exactly for the bytes
// IsLeadByte names, which the lead range is defined by.
constexpr bool LeadBySaturation(uint8_t b) {
  const int flipped = b ^ kLeadFlip;
  const int shifted = static_cast<int8_t>(static_cast<uint8_t>(flipped + kLeadShift));
  return std::clamp(shifted + kLeadSat, -128, 127) < 0;
}
constexpr bool LeadTestsAgree() {
  for (int b = 0; b < 256; ++b) {
    if (LeadBySaturation(static_cast<uint8_t>(b)) != IsLeadByte(static_cast<uint8_t>(b))) {
      return false;
    }
  }
  return true;
}
static_assert(LeadTestsAgree(), "the vector lead test must give IsLeadByte's range");

// ---------------------------------------------------------------------------
// SSE2: four 16-byte vectors per step of 64 bytes.

inline uint64_t Mask4(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(a))) |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(b))) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(c))) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(d))) << 48;
}

inline __m128i LeadSse2(__m128i x) {
  const __m128i flipped = _mm_xor_si128(x, _mm_set1_epi8(kLeadFlip));
  return _mm_adds_epi8(_mm_add_epi8(flipped, _mm_set1_epi8(kLeadShift)), _mm_set1_epi8(kLeadSat));
}

template <bool kPair, bool kTrail>
void WindowSse2T(const WindowIn& in, WindowOut* out) {
  const uint8_t* d = in.data;
  const size_t n = in.size;
  const uint8_t* const p1 = d + in.off1;
  const uint8_t* const p2 = d + in.off2;
  const bool single = in.off1 == in.off2;
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(in.byte1));
  const __m128i v2 = _mm_set1_epi8(static_cast<char>(in.byte2));
  const __m128i zero = _mm_setzero_si128();
  uint64_t carry = in.carry_in ? 1 : 0;
  uint64_t nul_bits = 0;
  uint32_t* c = out->cands;
  auto ld = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (size_t o = 0; o < n; o += 64) {
    // The last step may be cut short: bytes past n are read but masked off.
    const uint64_t valid = LowBits(n - o);
    const __m128i x0 = ld(d + o), x1 = ld(d + o + 16), x2 = ld(d + o + 32), x3 = ld(d + o + 48);
    const __m128i m = _mm_min_epu8(_mm_min_epu8(x0, x1), _mm_min_epu8(x2, x3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, zero)) != 0) {
      nul_bits |= Mask4(_mm_cmpeq_epi8(x0, zero), _mm_cmpeq_epi8(x1, zero),
                        _mm_cmpeq_epi8(x2, zero), _mm_cmpeq_epi8(x3, zero)) &
                  valid;
    }
    uint64_t trail = 0;
    uint64_t lead = 0;
    if constexpr (kTrail) {
      lead = Mask4(LeadSse2(x0), LeadSse2(x1), LeadSse2(x2), LeadSse2(x3));
      trail = TrailBytesFast(lead, &carry);
    }
    if constexpr (kPair) {
      uint64_t bits;
      if (single) {
        bits = Mask4(_mm_cmpeq_epi8(ld(p1 + o), v1), _mm_cmpeq_epi8(ld(p1 + o + 16), v1),
                     _mm_cmpeq_epi8(ld(p1 + o + 32), v1), _mm_cmpeq_epi8(ld(p1 + o + 48), v1));
      } else {
        auto pair = [&](size_t at) {
          return _mm_and_si128(_mm_cmpeq_epi8(ld(p1 + at), v1), _mm_cmpeq_epi8(ld(p2 + at), v2));
        };
        bits = Mask4(pair(o), pair(o + 16), pair(o + 32), pair(o + 48));
      }
      bits &= valid;
      if constexpr (kTrail) bits &= ~trail;
      if (bits != 0) c = EmitBits(bits, static_cast<uint32_t>(o), c);
    }
    if constexpr (kTrail) {
      // A step cut short: the state after its last valid byte, not after 64.
      if (n - o < 64) carry = ((lead & ~trail) >> (n - o - 1)) & 1;
    }
  }
  out->count = static_cast<size_t>(c - out->cands);
  out->has_cr = HasCr(d, n);
  out->has_nul = nul_bits != 0;
  out->carry_out = carry != 0;
}

void WindowSse2(const WindowIn& in, WindowOut* out) {
  if (!in.pair) return WindowSse2T<false, false>(in, out);
  if (in.trail_mode) return WindowSse2T<true, true>(in, out);
  return WindowSse2T<true, false>(in, out);
}

// ---------------------------------------------------------------------------
// AVX2: two 32-byte vectors per step of 64 bytes. A NUL is looked for with
// one MIN per vector, folded over the window; the compared pair costs two
// compares and an AND per vector and one test per step, and only a step with
// a candidate goes on to build bit masks. When the first compared byte is the
// word's first byte, its vectors are the ones loaded for the NUL test.

#define TESORA_AVX2 __attribute__((target("avx2,bmi,popcnt")))

TESORA_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TESORA_AVX2 inline uint64_t Mask2(__m256i lo, __m256i hi) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

TESORA_AVX2 inline __m256i LeadAvx2(__m256i x) {
  const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(kLeadFlip));
  return _mm256_adds_epi8(_mm256_add_epi8(flipped, _mm256_set1_epi8(kLeadShift)),
                          _mm256_set1_epi8(kLeadSat));
}

struct Avx2State {
  __m256i min_acc;    // the bytewise minimum of the full steps, for the NUL test
  uint64_t carry;     // trail mode: byte 0 of the next step is a second byte
  uint64_t nul_tail;  // NUL bytes of the last, partial step
  uint32_t* c;        // where the next candidate goes
};

// The kernel's inputs in registers. Kept apart from WindowIn, which the
// candidates written through `c` might alias as far as the compiler knows.
struct Avx2Args {
  const uint8_t* d;
  const uint8_t* p1;  // d + off1
  const uint8_t* p2;  // d + off2
  __m256i v1, v2;     // byte1, byte2 in every lane
};

// The pair's matches at the 64 positions from o (the NUL test's vectors x0
// and x1 are those of d + o). kFirst: off1 == 0, so byte1 is compared in x0
// and x1; kSingle: off1 == off2, so only byte1 is compared.
template <bool kFirst, bool kSingle>
TESORA_AVX2 __attribute__((always_inline)) inline void Avx2Pair(const Avx2Args& a, size_t o,
                                                                __m256i x0, __m256i x1, __m256i* m0,
                                                                __m256i* m1) {
  __m256i a0 = x0, a1 = x1;
  if constexpr (!kFirst) {
    a0 = Load32(a.p1 + o);
    a1 = Load32(a.p1 + o + 32);
  }
  *m0 = _mm256_cmpeq_epi8(a0, a.v1);
  *m1 = _mm256_cmpeq_epi8(a1, a.v1);
  if constexpr (!kSingle) {
    *m0 = _mm256_and_si256(*m0, _mm256_cmpeq_epi8(Load32(a.p2 + o), a.v2));
    *m1 = _mm256_and_si256(*m1, _mm256_cmpeq_epi8(Load32(a.p2 + o + 32), a.v2));
  }
}

// One step of 64 bytes at o. kTail: the last step, cut short to the bytes in
// `valid` (the bytes past them are read but masked off).
template <bool kPair, bool kFirst, bool kSingle, bool kTrail, bool kTail>
TESORA_AVX2 __attribute__((always_inline)) inline void Avx2Step(const Avx2Args& a, size_t o,
                                                                uint64_t valid, Avx2State* st) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i x0 = Load32(a.d + o), x1 = Load32(a.d + o + 32);
  if constexpr (kTail) {
    st->nul_tail = Mask2(_mm256_cmpeq_epi8(x0, zero), _mm256_cmpeq_epi8(x1, zero)) & valid;
  } else {
    st->min_acc = _mm256_min_epu8(st->min_acc, _mm256_min_epu8(x0, x1));
  }
  uint64_t trail = 0;
  if constexpr (kTrail) {
    const uint64_t lead = Mask2(LeadAvx2(x0), LeadAvx2(x1));
    trail = TrailBytesFast(lead, &st->carry);
    if constexpr (kTail) {
      // The state after the last valid byte, not after 64.
      st->carry = ((lead & ~trail) >> (63 - __builtin_clzll(valid))) & 1;
    }
  }
  if constexpr (kPair) {
    __m256i m0, m1;
    Avx2Pair<kFirst, kSingle>(a, o, x0, x1, &m0, &m1);
    if constexpr (kTrail) {
      // Without a test first: a word that looks like a second byte has
      // candidates in most steps, and a branch on them would be guessed
      // wrong half of the time. Few are left once second bytes are dropped.
      const uint64_t bits = Mask2(m0, m1) & valid & ~trail;
      if (bits != 0) st->c = EmitBits(bits, static_cast<uint32_t>(o), st->c);
    } else {
      const __m256i any = _mm256_or_si256(m0, m1);
      if (!_mm256_testz_si256(any, any)) {
        st->c = EmitBits(Mask2(m0, m1) & valid, static_cast<uint32_t>(o), st->c);
      }
    }
  }
}

// Two steps without trail mode, with one test for both: for the common case
// of a rare anchor, the loop is then little more than loads and compares.
template <bool kPair, bool kFirst, bool kSingle>
TESORA_AVX2 __attribute__((always_inline)) inline void Avx2Steps2(const Avx2Args& a, size_t o,
                                                                  Avx2State* st) {
  const __m256i x0 = Load32(a.d + o), x1 = Load32(a.d + o + 32);
  const __m256i x2 = Load32(a.d + o + 64), x3 = Load32(a.d + o + 96);
  st->min_acc = _mm256_min_epu8(st->min_acc,
                                _mm256_min_epu8(_mm256_min_epu8(x0, x1), _mm256_min_epu8(x2, x3)));
  if constexpr (kPair) {
    __m256i m0, m1, m2, m3;
    Avx2Pair<kFirst, kSingle>(a, o, x0, x1, &m0, &m1);
    Avx2Pair<kFirst, kSingle>(a, o + 64, x2, x3, &m2, &m3);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
    if (!_mm256_testz_si256(any, any)) {
      st->c = EmitBits(Mask2(m0, m1), static_cast<uint32_t>(o), st->c);
      st->c = EmitBits(Mask2(m2, m3), static_cast<uint32_t>(o + 64), st->c);
    }
  }
}

// Bytes read ahead of the loop with a prefetch. Scanning straight out of a
// file's mapping, the loads come from memory rather than a cache, and the
// processor's own prefetcher stops at every page. On the 3 GB benchmark set
// a prefetch took 10-15% off one and two threads. How far ahead differs by
// processor: on a 16-core Xeon 2 KiB did best (1.5 and 3 KiB did less); on a
// 15-core EPYC 1 KiB took 5-8% off the time of 2 KiB on one and on two
// threads, for ASCII, kanji and kana words alike, 0.75-1.25 KiB did about as
// well and no prefetch at all was 5% slower than 2 KiB (1 KiB was not
// tried on the Xeon).
// A prefetch of a byte past the data is harmless: it never faults.
constexpr size_t kPrefetchAhead = 1024;

TESORA_AVX2 inline void Prefetch(const uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
}

template <bool kPair, bool kFirst, bool kSingle, bool kTrail>
TESORA_AVX2 void WindowAvx2T(const WindowIn& in, WindowOut* out) {
  const size_t n = in.size;
  const size_t full = n & ~size_t{63};
  Avx2Args a{in.data, in.data + in.off1, in.data + in.off2,
             _mm256_set1_epi8(static_cast<char>(in.byte1)),
             _mm256_set1_epi8(static_cast<char>(in.byte2))};
  Avx2State st{_mm256_set1_epi8(-1), in.carry_in ? 1ull : 0ull, 0, out->cands};
  size_t o = 0;
  if constexpr (!kTrail) {
    for (; o + 128 <= full; o += 128) {
      Prefetch(a.d + o);
      Prefetch(a.d + o + 64);
      Avx2Steps2<kPair, kFirst, kSingle>(a, o, &st);
    }
  }
  for (; o < full; o += 64) {
    Prefetch(a.d + o);
    Avx2Step<kPair, kFirst, kSingle, kTrail, false>(a, o, ~0ull, &st);
  }
  if (full < n) Avx2Step<kPair, kFirst, kSingle, kTrail, true>(a, full, LowBits(n - full), &st);
  out->count = static_cast<size_t>(st.c - out->cands);
  out->has_cr = HasCr(in.data, n);
  out->has_nul = st.nul_tail != 0 ||
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(st.min_acc, _mm256_setzero_si256())) != 0;
  out->carry_out = st.carry != 0;
}

template <bool kTrail>
TESORA_AVX2 void WindowAvx2Pair(const WindowIn& in, WindowOut* out) {
  const bool single = in.off1 == in.off2;
  if (in.off1 == 0) {
    return single ? WindowAvx2T<true, true, true, kTrail>(in, out)
                  : WindowAvx2T<true, true, false, kTrail>(in, out);
  }
  return single ? WindowAvx2T<true, false, true, kTrail>(in, out)
                : WindowAvx2T<true, false, false, kTrail>(in, out);
}

TESORA_AVX2 void WindowAvx2(const WindowIn& in, WindowOut* out) {
  if (!in.pair) return WindowAvx2T<false, false, false, false>(in, out);
  if (in.trail_mode) return WindowAvx2Pair<true>(in, out);
  return WindowAvx2Pair<false>(in, out);
}

#endif  // TESORA_X86_64

}  // namespace

SimdLevel BestSimdLevel() {
#if TESORA_X86_64
  static const SimdLevel best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                        __builtin_cpu_supports("popcnt")
                                    ? SimdLevel::kAvx2
                                    : SimdLevel::kSse2;
  return best;
#else
  return SimdLevel::kPlain;
#endif
}

bool SimdSupported(SimdLevel level) {
  switch (level) {
    case SimdLevel::kBest:
    case SimdLevel::kPlain:
      return true;
    case SimdLevel::kSse2:
      return BestSimdLevel() != SimdLevel::kPlain;
    case SimdLevel::kAvx2:
      return BestSimdLevel() == SimdLevel::kAvx2;
  }
  return false;
}

const char* SimdName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kBest:
      return "best";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kPlain:
      return "plain";
  }
  return "?";
}

WindowKernel GetWindowKernel(SimdLevel level) {
  if (level == SimdLevel::kBest) level = BestSimdLevel();
  switch (level) {
#if TESORA_X86_64
    case SimdLevel::kAvx2:
      return &WindowAvx2;
    case SimdLevel::kSse2:
      return &WindowSse2;
#endif
    default:
      return &WindowPlain;
  }
}

}  // namespace tesora
