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
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace tesora
