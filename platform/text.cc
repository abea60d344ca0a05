// The text family: trims, case, justify and pad, numeric values.
#include "platform/text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/decimal.h"

namespace qz {
namespace {

// Reshapes byte strings into new ones and reads numbers from them, leaving the input untouched.
// The justifying functions trim first and then fit the width. Numbers take two paths: TextValue
// collects the longest numeric prefix itself and hands it to strtod, while ControlNumber and
// TypedNumber convert through Decimal and share the clamp in Limited.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int64_t kNumberLimit = 1000000;

// Clamping happens in 64 bits, before the cast, so narrowing cannot change the value: 2500000
// becomes 1000000.
int Limited(int64_t v) {
  if (v > kNumberLimit) return static_cast<int>(kNumberLimit);
  if (v < -kNumberLimit) return static_cast<int>(-kNumberLimit);
  return static_cast<int>(v);
}

}  // namespace

std::string TrimmedText(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  // Text of blanks only must leave here, since substr throws when its start is npos.
  if (begin == std::string_view::npos) return std::string();
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string LeftTrimmedText(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

std::string RightTrimmedText(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::string();
  return std::string(text.substr(0, end + 1));
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Fixed ranges, unlike toupper, do not depend on the locale, which the terminal front end sets
    // from the environment.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string PaddedText(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  // The cut above keeps s.size() at or below width, so this unsigned subtraction cannot wrap.
  s.append(width - s.size(), ' ');
  return s;
}

std::string LeftJustified(std::string_view text, std::size_t width) {
  return PaddedText(TrimmedText(text), width);
}

std::string RightJustified(std::string_view text, std::size_t width) {
  std::string s = TrimmedText(text);
  // The tail survives a cut: "12345" at width 3 gives "345".
  if (s.size() >= width) return s.substr(s.size() - width);
  return std::string(width - s.size(), ' ') + s;
}

std::string EscapedText(std::string_view text, std::string_view escaped) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 shifts to an index of 8..15 in kHex, not a negative one.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && escaped.find(static_cast<char>(c)) == std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

double TextValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      number += text[i++];
      digits = true;
    }
  }
  // Digits on either side of the point suffice, so ".5" and "5." go on, while "-." ends here as 0.
  if (!digits) return 0.0;
  // An exponent counts only when at least one digit follows it.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    // The exponent is scanned with its own index and text, and joined only once it has a digit:
    // "12E+" stays 12, "2e3x" gives 2000.
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool exponent_digits = false;
    while (j < text.size() && IsDigit(text[j])) {
      exponent += text[j++];
      exponent_digits = true;
    }
    if (exponent_digits) number += exponent;
  }
  // An overflowing exponent gives the largest number of its sign.
  const double value = std::strtod(number.c_str(), nullptr);
  // strtod reports overflow as infinity, so "-1e999" becomes the lowest finite double.
  if (std::isinf(value))
    return value > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  return value;
}

double LeadValue(std::string_view text, std::size_t n) { return TextValue(text.substr(0, n)); }

int ControlNumber(std::string_view text) {
  int64_t v = 0;
  if (!Decimal::FromText(text).ToInt64(&v)) return 0;
  return Limited(v);
}

int TypedNumber(std::string_view text) {
  int64_t v = 0;
  // Trunc must come before ToInt64, whose rounding would otherwise turn 2.9 into 3. A failed
  // conversion gives 0, not a limit.
  if (!Decimal::FromText(text).Trunc().ToInt64(&v)) return 0;
  return Limited(v);
}

}  // namespace qz
