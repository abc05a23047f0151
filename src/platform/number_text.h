// A whole number as the program writes it in its texts: a blank in front
// when it is not negative, '-' when it is, then the decimal digits without
// leading zeros.
//
//   NumberText(0);    // " 0"
//   NumberText(42);   // " 42"
//   NumberText(-1);   // "-1"
//
// The count of the search's summary line and the check lines of the settings
// file are written so.
//
// NumberMentions ties a fixed text to the constant it names, at compile time:
//
//   constexpr std::string_view kText = "...最大1000件です";
//   static_assert(NumberMentions(kText, kMaxHits) == 1);
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesora {

inline std::string NumberText(int64_t n) {
  // The magnitude as unsigned, so that the most negative number has one too.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  std::string text(1, n < 0 ? '-' : ' ');
  text.append(digits, static_cast<size_t>(end - digits));
  return text;
}

// How often `text` holds `n` in ASCII digits as a number of its own: with no
// digit right before or after it ("1000" is not in "10000" or "21000"). The
// text may be UTF-8 or Shift-JIS: no byte of a multi-byte character is an
// ASCII digit in either.
constexpr int NumberMentions(std::string_view text, uint64_t n) {
  char digits[20] = {};
  size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  const std::string_view number(digits + start, sizeof digits - start);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  int count = 0;
  for (size_t at = text.find(number); at != std::string_view::npos;
       at = text.find(number, at + 1)) {
    const size_t end = at + number.size();
    if ((at == 0 || !is_digit(text[at - 1])) && (end == text.size() || !is_digit(text[end]))) {
      ++count;
    }
  }
  return count;
}

}  // namespace tesora
