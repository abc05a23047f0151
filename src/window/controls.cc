#include "window/controls.h"

#include <cmath>

namespace tesora {

std::string_view SingleLineText(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

int RoundHalfEven(double n) {
  double whole = std::floor(n);
  double rest = n - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int>(whole);
}

}  // namespace tesora
