// The inner loop of the fast scan: one pass over a window of data that finds
// the candidates of the anchor word and notes whether the window holds a CR
// or a NUL byte.
//
//   WindowKernel kernel = GetWindowKernel(BestSimdLevel());
//   WindowIn in;
//   in.data = buf + w;  in.size = 16384;          // bytes up to data + size +
//   in.pair = true;                              // kWindowOverRead + off2 are readable
//   in.off1 = 0; in.byte1 = 'Q'; in.off2 = 3; in.byte2 = 'W';
//   uint32_t cands[16384];
//   WindowOut out;  out.cands = cands;
//   kernel(in, &out);
//   // out.count candidates s (offsets in the window, ascending) with
//   // data[s + off1] == byte1 and data[s + off2] == byte2; out.has_cr, out.has_nul.
//   // With off1 == off2 only byte1 is compared: for a one-byte word, and for
//   // a word whose rarest byte is rare enough on its own.
//
// A candidate is only a hint: the caller compares the whole word and checks
// the line. In trail mode the kernel also drops the candidates that sit on the
// second byte of a two-byte Shift-JIS character, found for all 64 bytes of a
// step at once (TrailBytes below), so that a word like "@", which is the
// second byte of the full-width blank, costs no more than a rare one. The
// state of that walk at the window's start (carry_in: is its first byte a
// second byte?) must be given and comes back at the end (carry_out).
//
// Three implementations give the same results: AVX2 (chosen at run time when
// the processor has it), SSE2 (every x86-64) and plain C++ (any processor).
//
// Invariants:
//   - No candidate is missed: every offset s < size with data[s + off1] ==
//     byte1 and data[s + off2] == byte2 is one (in trail mode: every such s
//     that is not a second byte), in ascending order, at most size of them.
//     The bytes compared may lie past size, in what the caller makes
//     readable (kWindowOverRead): it clears them or owns them.
//   - has_cr and has_nul tell of the bytes [data, data + size) only.
//   - It keeps no state between calls: the trail walk goes through carry_in
//     and carry_out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sjis.h"

namespace tesora {

enum class SimdLevel {
  kBest,   // the best the processor supports
  kAvx2,   // 32-byte vectors
  kSse2,   // 16-byte vectors
  kPlain,  // no vector instructions beyond what the compiler does by itself
};

// What the processor supports: kAvx2, kSse2 or kPlain.
SimdLevel BestSimdLevel();
// True when the kernel of `level` can run here (kBest always can).
bool SimdSupported(SimdLevel level);
// "avx2", "sse2", "plain" or "best".
const char* SimdName(SimdLevel level);

// The kernels read up to this many bytes past data + size (plus off2 when
// `pair` is set); the caller's buffer must hold them, whatever they are.
inline constexpr size_t kWindowOverRead = 64;

struct WindowIn {
  const uint8_t* data = nullptr;
  size_t size = 0;    // candidate positions and flags cover [data, data + size)
  bool pair = false;  // false: no anchor; only the CR and NUL flags
  uint32_t off1 = 0;  // offsets of the two compared bytes in the word;
  uint32_t off2 = 0;  // off1 == off2: only one byte is compared
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  bool trail_mode = false;  // only with `pair`
  bool carry_in = false;    // trail mode: data[0] is the second byte of a character
};

struct WindowOut {
  uint32_t* cands = nullptr;  // room for `size` entries
  size_t count = 0;
  bool has_cr = false;
  bool has_nul = false;
  bool carry_out = false;  // trail mode: the byte after the window is a second byte
};

using WindowKernel = void (*)(const WindowIn& in, WindowOut* out);

// The kernel of `level`; kBest picks BestSimdLevel(). The level must be
// supported (SimdSupported).
WindowKernel GetWindowKernel(SimdLevel level);

// Marks the second bytes of two-byte characters in a step of 64 bytes.
// `lead` has bit i set when byte i is in the lead range (IsLeadByte, sjis.h);
// *carry is 1 when byte 0 is itself a second byte (the step before ended on a
// first byte) and is set for the next step. Bit i of the result is set when byte i is a
// second byte: a lead-range byte that is not a second byte begins a
// character, so the byte after it is one. Runs of lead-range bytes thus
// alternate first, second, first…; subtracting the starts of the runs from
// the odd bit positions sorts the runs that start on an even position from
// those that start on an odd one without a loop (the same carry arithmetic
// that finds escaped characters after runs of backslashes).
inline uint64_t TrailBytes(uint64_t lead, uint64_t* carry) {
  constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t starts_char = lead & ~*carry;  // candidates for "begins a character"
  const uint64_t code = (((starts_char << 1) | kOdd) - starts_char) ^ kOdd;
  const uint64_t trail = code ^ (lead | *carry);
  *carry = (code & lead) >> 63;
  return trail;
}

// TrailBytes with the carry on a short path: the result for a carry of 0,
// which does not wait for the step before, then corrected. A carry of 1 makes
// byte 0 a second byte and shifts the alternation of the first run of
// lead-range bytes by one, which flips the bits from 0 up to and including the
// first byte outside the range. The carry out needs only the run that ends
// the step. One select stands between one step's carry and the next one's.
inline uint64_t TrailBytesFast(uint64_t lead, uint64_t* carry) {
  constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t trail0 = ((((lead << 1) | kOdd) - lead) ^ kOdd) ^ lead;
  const uint64_t outside = ~lead;
  const uint64_t first_run = outside ^ (outside - 1);  // bits 0 .. first byte outside; all if none
  const uint64_t in = *carry;
  // The carry out: byte 63 begins a character when the run of lead-range
  // bytes that ends the step has odd length, counted from a byte outside the
  // range; when the whole step is one run, the carry in decides.
  const int top = outside == 0 ? 64 : __builtin_clzll(outside);
  *carry = top == 64 ? in : static_cast<uint64_t>(top & 1);
  return trail0 ^ (first_run & (0 - in));
}

}  // namespace tesora
