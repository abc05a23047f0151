// Conversion of a check line of the settings file to a number.
//
// The grammar is that of the classic conversion of numeric text, which is
// what users who edit the file by hand know:
//   blanks* ( [+-] digits [. digits] [exp] | [+-] . digits [exp]
//           | &H hexdigits | &O octdigits )  anything...
//   exp := (E | D) [+-] digits
// The number ends at the first byte that cannot continue it, a blank
// included; what follows is ignored. Text that does not begin a number gives 0.
// The numeric text itself is converted by the standard library.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

namespace tesora {
namespace {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}
constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The longest run at the front of `s` whose bytes satisfy `pred`.
template <typename Pred>
std::string_view TakeWhile(std::string_view s, Pred pred) {
  size_t n = 0;
  while (n < s.size() && pred(s[n])) ++n;
  return s.substr(0, n);
}

Status Overflow() {
  return Status::Error(Reason::kOverflow);
}

// "&H..." and "&O...", with `s` just after the '&'. Letters are taken in
// either case (&h1 and &o1 too), as the classic conversion does.
//
// Width: as in the classic conversion, a value up to 0xFFFF is a signed
// 16-bit number and a larger one up to 0xFFFFFFFF a signed 32-bit number, so
// &HFFFF and &HFFFFFFFF are both -1 and &H10000 is 65536; a value beyond 32
// bits is an overflow. For the states a check line can hold (0, 1, 2) every
// width agrees; the choice decides only which bad lines fail and why.
Status ParseRadix(std::string_view s, int* value) {
  if (s.empty()) return Status::Ok();
  int base = 0;
  std::string_view digits;
  if (s[0] == 'H' || s[0] == 'h') {
    base = 16;
    digits = TakeWhile(s.substr(1), IsHexDigit);
  } else if (s[0] == 'O' || s[0] == 'o') {
    base = 8;
    digits = TakeWhile(s.substr(1), IsOctalDigit);
  } else {
    return Status::Ok();  // "&" alone or "&X": no number
  }
  if (digits.empty()) return Status::Ok();

  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec == std::errc::result_out_of_range || v > 0xFFFFFFFFu) return Overflow();
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return Status::Ok();
  if (v <= 0xFFFFu) {
    *value = static_cast<int16_t>(static_cast<uint16_t>(v));
  } else {
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return Status::Ok();
}

// Saturating value of a run of decimal digits, for telling a too large
// number from a too small one.
int64_t SaturatedDecimal(std::string_view digits) {
  constexpr int64_t kCap = int64_t{1} << 40;
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > kCap) return kCap;
  }
  return v;
}

// A decimal number, with `s` at its first byte (a sign, a digit or a point).
Status ParseDecimal(std::string_view s, int* value) {
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const std::string_view whole = TakeWhile(s, IsDigit);
  s.remove_prefix(whole.size());
  bool point = false;
  std::string_view fraction;
  if (!s.empty() && s[0] == '.') {
    point = true;
    fraction = TakeWhile(s.substr(1), IsDigit);
  }
  // A sign not followed by a digit or a point, or a point not followed by a
  // digit: no number.
  if (whole.empty() && fraction.empty()) return Status::Ok();
  if (point) s.remove_prefix(1 + fraction.size());

  // The exponent counts only when its letter is followed by digits; "1E" and
  // "1E+" are the number 1 followed by other text. E and D are taken in either
  // case, as the classic conversion does.
  bool exp_negative = false;
  std::string_view exp_digits;
  if (!s.empty() && (s[0] == 'E' || s[0] == 'e' || s[0] == 'D' || s[0] == 'd')) {
    std::string_view rest = s.substr(1);
    bool minus = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      minus = rest[0] == '-';
      rest.remove_prefix(1);
    }
    exp_digits = TakeWhile(rest, IsDigit);
    if (!exp_digits.empty()) exp_negative = minus;
  }

  // A clean copy in the form the standard conversion reads: no '+', and the
  // exponent always with 'e'.
  std::string text;
  text.reserve(whole.size() + fraction.size() + exp_digits.size() + 4);
  text.append(whole);
  if (!fraction.empty()) {
    text.push_back('.');
    text.append(fraction);
  }
  if (!exp_digits.empty()) {
    text.push_back('e');
    if (exp_negative) text.push_back('-');
    text.append(exp_digits);
  }

  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double. The decimal exponent of the first
    // significant digit says which; a range error means it is far from 0.
    const std::string mantissa = std::string(whole) + std::string(fraction);
    const size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) return Status::Ok();
    int64_t magnitude = static_cast<int64_t>(whole.size()) - 1 - static_cast<int64_t>(first);
    const int64_t exp = SaturatedDecimal(exp_digits);
    magnitude += exp_negative ? -exp : exp;
    if (magnitude > 0) return Overflow();
    return Status::Ok();  // underflows to 0
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return Status::Ok();

  // Halves go away from zero, which is what std::round does.
  const double rounded = std::round(negative ? -v : v);
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return Overflow();
  }
  *value = static_cast<int>(rounded);
  return Status::Ok();
}

}  // namespace

Status ParseCheckLine(std::string_view line, int* value) {
  *value = 0;
  // Only the half-width blank 0x20 is skipped; a tab or a full-width blank
  // in front makes the line no number.
  line.remove_prefix(TakeWhile(line, [](char c) { return c == ' '; }).size());
  if (line.empty()) return Status::Ok();
  const char c = line[0];
  if (c == '&') return ParseRadix(line.substr(1), value);
  if (c == '+' || c == '-' || c == '.' || IsDigit(c)) return ParseDecimal(line, value);
  return Status::Ok();
}

}  // namespace tesora
