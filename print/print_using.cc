// Picture formatting of numbers and texts (the customer screen, listings).
#include "print/print_using.h"

#include <cctype>
#include <cstddef>

namespace qz {
namespace {

// Turns decimal text into rounded, column-aligned output by working on the digit characters, so no
// binary floating point disturbs them. A number is split into sign, digits and the position of its
// point, rounded by a carry through the digits, then fitted to the width of its field. The picture
// is scanned from left to right, each field takes the next argument, and numeric fields go through
// the rounding. No state outlives a call.
struct Parsed {
  bool negative = false;
  std::string digits;  // without leading zeros issues: may be empty for 0
  int point = 0;       // digits before the decimal point
};

// Reads a number the way a numeric value of a text is taken: leading blanks
// skipped, an optional sign, digits, one point, more digits, an optional
// exponent; reading stops at the first character that cannot continue it.
Parsed Parse(std::string_view s) {
  Parsed p;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    p.negative = s[i] == '-';
    ++i;
  }
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      p.digits.push_back(c);
      if (!seen_point) ++p.point;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  // The exponent only moves the point: "1.5E2" has digits "15" and point 1 + 2 = 3, padded below
  // to "150"; "5E-2" has point 1 - 2 = -1, so one zero goes in front, giving "05" and point 0.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    bool neg_exp = false;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
      neg_exp = s[j] == '-';
      ++j;
    }
    int e = 0;
    bool any = false;
    // The limit is tested before each digit, so e stays at 9999 or less and cannot overflow.
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && e < 1000) {
      e = e * 10 + (s[j] - '0');
      ++j;
      any = true;
    }
    if (any) p.point += neg_exp ? -e : e;
  }
  // Normalise so that 0 <= point <= digits.size().
  while (p.point < 0) {
    p.digits.insert(p.digits.begin(), '0');
    ++p.point;
  }
  while (static_cast<int>(p.digits.size()) < p.point) p.digits.push_back('0');
  return p;
}

bool AllZero(const std::string& d) {
  for (char c : d)
    if (c != '0') return false;
  return true;
}

}  // namespace

std::string RoundDecimalText(std::string_view number, int decimals) {
  if (decimals < 0) decimals = 0;
  Parsed p = Parse(number);
  std::string intpart = p.digits.substr(0, p.point);
  std::string frac = p.digits.substr(p.point);
  // The first dropped digit alone decides and the sign plays no part, so halves move away from
  // zero.
  bool round_up = static_cast<int>(frac.size()) > decimals && frac[decimals] >= '5';
  frac.resize(decimals, '0');
  if (round_up) {
    // A carry may cross the point, so both parts are joined: "9.995" to 2 places gives "999", then
    // "1000", split again into "10" and "00".
    std::string all = intpart + frac;
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[k] == '9') all[k--] = '0';
    if (k >= 0) {
      ++all[k];
    } else {
      all.insert(all.begin(), '1');
    }
    intpart = all.substr(0, all.size() - decimals);
    frac = all.substr(all.size() - decimals);
  }
  size_t nz = intpart.find_first_not_of('0');
  intpart = nz == std::string::npos ? "0" : intpart.substr(nz);
  // A value that rounds to zero loses its minus: "-0.004" to 2 places is "0.00".
  bool zero = AllZero(intpart) && AllZero(frac);
  std::string out = (p.negative && !zero) ? "-" : "";
  out += intpart;
  if (decimals > 0) out += "." + frac;
  return out;
}

std::string FormatUsing(std::string_view picture, const std::vector<UsingArg>& args) {
  std::string out;
  size_t next_arg = 0;
  bool any_field = false;
  size_t i = 0;
  auto take = [&]() -> const UsingArg* {
    if (next_arg >= args.size()) return nullptr;
    return &args[next_arg++];
  };
  while (true) {
    if (i >= picture.size()) {
      // Use the picture again while arguments remain (only if it has fields).
      if (next_arg < args.size() && any_field) {
        // Each further pass takes at least one argument, so the loop ends; a picture without
        // fields would repeat forever.
        i = 0;
        continue;
      }
      break;
    }
    char c = picture[i];
    if (c == '_' && i + 1 < picture.size()) {
      out.push_back(picture[i + 1]);
      i += 2;
      continue;
    }
    if (c == '\\') {
      size_t j = i + 1;
      while (j < picture.size() && picture[j] == ' ') ++j;
      if (j < picture.size() && picture[j] == '\\') {
        size_t width = j - i + 1;
        any_field = true;
        const UsingArg* a = take();
        // With no argument left the output ends here: literals already copied stay, the rest of
        // the picture is dropped.
        if (a == nullptr) break;
        std::string t = a->text;
        t.resize(width, ' ');
        out += t;
        i = j + 1;
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '#' || (c == '.' && i + 1 < picture.size() && picture[i + 1] == '#')) {
      size_t j = i;
      int before = 0, after = 0;
      bool point = false;
      while (j < picture.size()) {
        if (picture[j] == '#') {
          (point ? after : before)++;
        } else if (picture[j] == '.' && !point) {
          point = true;
        } else {
          break;
        }
        ++j;
      }
      size_t width = j - i;
      any_field = true;
      const UsingArg* a = take();
      if (a == nullptr) break;
      std::string n = RoundDecimalText(a->text, after);
      // A field that starts with the point has no place for the leading zero: 0.5 in ".##" is
      // ".50".
      if (before == 0 && n.rfind("0.", 0) == 0) n.erase(0, 1);
      if (before == 0 && n.rfind("-0.", 0) == 0) n.erase(1, 1);
      // A number that is too wide is not cut: 123 in "##" gives "%123", which shifts whatever
      // follows it.
      if (n.size() > width) {
        out += "%" + n;
      } else {
        out += std::string(width - n.size(), ' ') + n;
      }
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace qz
