// The highlight of the result list: what a front end marks of the lines on
// screen for the words of the search that listed them (WindowOps::MarkWords).
//
//   if (!IsMarkedLine(line, listed)) continue;          // the summary takes none
//   for (MarkRun run : MarkedRuns(text, first, last, words))   // [first, last): in view
//     paint characters [run.start, run.end) of the line on kMarkColor;
//
// Every occurrence of each non-empty word is marked, overlapping ones too (ああ
// in あああ marks all three characters), in one run per stretch of marked
// characters. Only what is on screen is looked at: of a line, the characters
// in view and as many again as the longest word has on each side (an
// occurrence that reaches into the view), so that the cost of a paint is what
// the screen shows, whatever the length of the line (32767 bytes made of a
// two-byte word hold 16383 occurrences).
//
// The rule runs on the line as the list shows it, in the toolkit's characters
// (UTF-16 code units on both front ends), with the words converted to them at
// the front end's edge like any other text: positions are then the list's
// own, and a word matches where the list shows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "window/window_def.h"

namespace tesora {

// The background of a marked character.
inline constexpr Rgb kMarkColor{255, 230, 110};

// A stretch of marked characters of one line: [start, end).
struct MarkRun {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const MarkRun&, const MarkRun&) = default;
};

// Whether line `line` (0 for the first) of the list takes marks: one of the
// `listed` lines the search has just put there, not the summary after them.
constexpr bool IsMarkedLine(int64_t line, int64_t listed) {
  return line >= 0 && line < listed;
}

// The runs to mark in `line` of which the characters [first, last) are in
// view, for `words` (empty ones are skipped): every character in view that
// an occurrence of a word covers is in a run, and no run reaches further
// from the view than the longest word is long. Runs are in order, apart from
// each other (touching ones are joined) and within the line.
template <class Char>
std::vector<MarkRun> MarkedRuns(std::basic_string_view<Char> line, size_t first, size_t last,
                                std::span<const std::basic_string<Char>> words) {
  size_t longest = 0;
  for (const auto& word : words) longest = std::max(longest, word.size());
  std::vector<MarkRun> runs;
  if (longest == 0) return runs;
  // The characters looked at: the view, widened by the longest word.
  const size_t from = first > longest ? first - longest : 0;
  const size_t to = std::min(line.size(), std::max(first, last) + longest);
  if (from >= to) return runs;
  const std::basic_string_view<Char> part = line.substr(from, to - from);
  std::vector<std::pair<size_t, size_t>> found;  // [start, end) in `part`
  for (const auto& word : words) {
    if (word.empty()) continue;
    for (size_t at = part.find(word); at != part.npos; at = part.find(word, at + 1)) {
      found.emplace_back(at, at + word.size());
    }
  }
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < found.size();) {
    size_t end = found[i].second;
    const size_t start = found[i].first;
    for (++i; i < found.size() && found[i].first <= end; ++i) end = std::max(end, found[i].second);
    runs.push_back({from + start, from + end});
  }
  return runs;
}

}  // namespace tesora
