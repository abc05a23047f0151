/*
 * Tests MarkedRuns() on small cases worked out by hand and on 3000 generated lines, where a slow
 * reference scans the whole line for each word. Both use one-byte characters through Runs(); the
 * last test repeats a search in UTF-16. The reference is compared exactly only inside the view,
 * since occurrences further out may be left unmarked.
 */
#include "window/word_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tesora {
namespace {

// The character type is given explicitly because it cannot be deduced through the conversion of a
// vector to a span.
std::vector<MarkRun> Runs(std::string_view line, size_t first, size_t last,
                          const std::vector<std::string>& words) {
  return MarkedRuns<char>(line, first, last, words);
}

TEST(WordMarksTest, TheSummaryTakesNoMarks) {
  EXPECT_TRUE(IsMarkedLine(0, 2));
  EXPECT_TRUE(IsMarkedLine(1, 2));
  EXPECT_FALSE(IsMarkedLine(2, 2));  // the empty line before the summary
  EXPECT_FALSE(IsMarkedLine(0, 0));
  EXPECT_FALSE(IsMarkedLine(-1, 2));
}

TEST(WordMarksTest, Cases) {
  const struct {
    const char* what;
    std::string line;
    size_t first, last;
    std::vector<std::string> words;
    std::vector<MarkRun> runs;
  } kCases[] = {
      {"each word", "abcab", 0, 5, {"a", "", "c"}, {{0, 1}, {2, 4}}},
      {"overlapping occurrences", "aaaa", 0, 4, {"aa"}, {{0, 4}}},
      {"touching ones join", "abab", 0, 4, {"ab"}, {{0, 4}}},
      {"no word", "abc", 0, 3, {"", ""}, {}},
      {"none found", "abc", 0, 3, {"x"}, {}},
      {"reaching in from the left", "xyabcd", 3, 6, {"yab"}, {{1, 4}}},
      {"reaching out on the right", "abcdxy", 0, 3, {"cdx"}, {{2, 5}}},
      {"beyond a word's length: not looked at", "ab......", 5, 8, {"ab"}, {}},
      {"a view past the line's end", "ab", 9, 12, {"ab"}, {}},
      {"an empty view", "abab", 2, 2, {"ab"}, {{0, 4}}},
  };
  // In "each word", a covers 0 and 3 and c covers 2, so [2, 3) and [3, 4) join into [2, 4). In the
  // case beyond a word's length, the search starts at 5 - 2 = 3 and misses the word at 0.
  for (const auto& c : kCases) {
    EXPECT_EQ(Runs(c.line, c.first, c.last, c.words), c.runs) << c.what;
  }
}

// Against a simple reference on generated lines: a character in view is in a
// run exactly when an occurrence of a word anywhere in the line covers it;
// runs are ordered, apart, and no further from the view than the longest word.
TEST(WordMarksTest, MarksWhatTheReferenceMarksInView) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 3000; ++round) {
    std::string line(pick(40), 'a');
    // Three letters only, so that matches and overlaps are frequent.
    for (char& ch : line) ch = "abc"[pick(3)];
    std::vector<std::string> words(1 + pick(3));
    size_t longest = 0;
    for (std::string& w : words) {
      // Lengths run from 0 to 3, which brings in empty words too.
      w.resize(pick(4));
      for (char& ch : w) ch = "abc"[pick(3)];
      longest = std::max(longest, w.size());
    }
    // The view may start up to two characters past the line's end, and may be empty.
    const size_t first = pick(line.size() + 3);
    const size_t last = first + pick(12);
    const std::vector<MarkRun> runs = Runs(line, first, last, words);
    SCOPED_TRACE(line + " [" + std::to_string(first) + ", " + std::to_string(last) + ")");

    std::vector<bool> covered(line.size(), false);
    for (const std::string& w : words) {
      if (w.empty()) continue;
      // Written as a sum because the sizes are unsigned: a subtraction would wrap for a word
      // longer than the line.
      for (size_t at = 0; at + w.size() <= line.size(); ++at) {
        if (line.compare(at, w.size(), w) == 0) {
          for (size_t i = at; i < at + w.size(); ++i) covered[i] = true;
        }
      }
    }
    std::vector<bool> marked(line.size(), false);
    for (size_t r = 0; r < runs.size(); ++r) {
      ASSERT_LT(runs[r].start, runs[r].end);
      ASSERT_LE(runs[r].end, line.size());
      if (r > 0) {
        // Strictly less: runs that touch should have been joined.
        ASSERT_LT(runs[r - 1].end, runs[r].start) << "apart and in order";
      }
      EXPECT_GE(runs[r].start + longest, first);
      EXPECT_LE(runs[r].end, last + longest);
      for (size_t i = runs[r].start; i < runs[r].end; ++i) marked[i] = true;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      if (i >= first && i < last) {
        EXPECT_EQ(marked[i], covered[i]) << i;
      } else if (marked[i]) {
        // Outside the view a mark must still belong to an occurrence, but a covered character may
        // go unmarked.
        EXPECT_TRUE(covered[i]) << i;
      }
    }
  }
}

// The toolkits' characters.
TEST(WordMarksTest, TakesUtf16) {
  const std::u16string line = u"東京都山田山田";
  const std::vector<std::u16string> words = {u"山田"};
  // The occurrences at 3 and 5 touch and become one run. Positions count UTF-16 code units, not
  // bytes.
  EXPECT_EQ(MarkedRuns<char16_t>(line, 0, line.size(), words), (std::vector<MarkRun>{{3, 7}}));
}

}  // namespace
}  // namespace tesora
