// Text rules shared by the record modules (numeric value, justify, code
// read rule).
#include "data/records/record_text.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qz {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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
  if (!digits) return 0.0;
  // An exponent counts only when at least one digit follows it.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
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
  if (std::isinf(value))
    return value > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  return value;
}

double LeadValue(std::string_view text, std::size_t n) { return TextValue(text.substr(0, n)); }

std::string TrimmedText(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string RightTrimmedText(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::string();
  return std::string(text.substr(0, end + 1));
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string LeftJustified(std::string_view text, std::size_t width) {
  std::string s = TrimmedText(text);
  if (s.size() >= width) return s.substr(0, width);
  s.append(width - s.size(), ' ');
  return s;
}

std::string RightJustified(std::string_view text, std::size_t width) {
  std::string s = TrimmedText(text);
  if (s.size() >= width) return s.substr(s.size() - width);
  return std::string(width - s.size(), ' ') + s;
}

std::string IntegerText(long n) { return std::to_string(n); }

bool IsNumericCode(std::string_view code) { return LeadValue(code, 7) > 0; }

std::string ReadCodeField(std::string_view stored) {
  if (IsNumericCode(stored)) return TrimmedText(stored);
  return std::string(stored);
}

}  // namespace qz
