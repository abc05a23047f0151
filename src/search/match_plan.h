// How the fast scan looks for the lines that hold every word.
//
//   MatchPlan plan = MakeMatchPlan(request.words);
//   switch (plan.kind) {
//     case PlanKind::kWords:     // scan for plan.words[i] (the anchor), rarest first
//     case PlanKind::kEveryLine: // no non-empty word: every line of one byte or more
//     case PlanKind::kNothing:   // a word no line can hold: only the line rules matter
//   }
//
// Every line that holds all the words holds each one of them, so the scan
// looks for one word only, the anchor, and checks the others inside the lines
// where it is found. The anchor is the word that looks rarest; it is found by
// two of its bytes compared at once at 64 positions (window_kernel.h), the two
// that look rarest by a table of byte frequencies in directory data. The
// table only orders the choices: the scan measures how often its anchor
// actually turns up and moves to another word when it guessed wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/request.h"

namespace tesora {

// The two compared bytes of a word are taken from its first kPairReach bytes,
// which bounds how far past a window the kernel reads.
inline constexpr size_t kPairReach = 256;

// How often byte `b` occurs in directory data, as a share of all bytes.
double ByteShare(uint8_t b);

struct PlanWord {
  std::string word;   // non-empty
  uint32_t off1 = 0;  // the compared bytes: word[off1] and word[off2];
  uint32_t off2 = 0;  // off1 == off2: word[off1] alone (a one-byte word, or a rare byte)
  // The expected number of candidates per byte of data, from ByteShare.
  double density = 0;
};

enum class PlanKind {
  kWords,      // scan for an anchor among `words`
  kEveryLine,  // every word is empty: each line of one byte or more is collected
  kNothing,    // a word holds a CR or a NUL, or is longer than a line can be: no line matches
};

struct MatchPlan {
  PlanKind kind = PlanKind::kWords;
  // The distinct non-empty words, the rarest-looking first (kWords only).
  std::vector<PlanWord> words;
};

MatchPlan MakeMatchPlan(const Words& words);

// Whether every word of a kWords plan but number `skip` occurs in `line` at
// a character boundary: found with the library's search, then checked by
// the run of lead-range bytes in front of it.
inline constexpr size_t kNoSkip = SIZE_MAX;
bool WordsOccur(const MatchPlan& plan, std::string_view line, size_t skip = kNoSkip);

// Whether a line as the line reader gives it matches: the match test of
// match.h (a line of zero bytes never does), by the plan.
bool PlanMatches(const MatchPlan& plan, std::string_view line);

// The two bytes to compare for `word` (non-empty), and its expected density.
PlanWord ChoosePair(std::string_view word);

}  // namespace tesora
