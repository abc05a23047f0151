/*
 * Text and rounding rules shared by the WindowOps implementations, as functions without state;
 * UserInsertion builds on SingleLineText.
 */
#include "window/controls.h"

#include <algorithm>
#include <cmath>

namespace tesora {

// Without a break, npos makes substr return everything. The result points into the caller's bytes.
std::string_view SingleLineText(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::optional<std::string> UserInsertion(ControlKind kind, int limit, size_t text_bytes,
                                         size_t selected_bytes, std::string_view inserted) {
  std::string taken;
  if (kind == ControlKind::kMultiLineEdit) {
    taken.reserve(inserted.size());
    for (size_t i = 0; i < inserted.size(); ++i) {
      const char c = inserted[i];
      if (c == '\r' || c == '\n') {
        taken += "\r\n";
        // Skips the LF of a pair, so CR LF counts as one break.
        if (c == '\r' && i + 1 < inserted.size() && inserted[i + 1] == '\n') ++i;
      } else {
        taken += c;
      }
    }
  } else {
    taken.assign(SingleLineText(inserted));
  }
  if (taken.empty()) return taken;
  // The min keeps the unsigned subtraction from wrapping.
  const size_t kept = text_bytes - std::min(selected_bytes, text_bytes);
  if (limit < 0 || kept + taken.size() > static_cast<size_t>(limit)) return std::nullopt;
  return taken;
}

int RoundHalfEven(double n) {
  double whole = std::floor(n);
  double rest = n - whole;
  // 14.5 stays 14; 15.5 becomes 16.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int>(whole);
}

}  // namespace tesora
