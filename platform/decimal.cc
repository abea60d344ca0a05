// Decimal arithmetic and its byte and text forms (layouts in decimal.h).
#include "platform/decimal.h"

namespace qz {

namespace {

using u128 = unsigned __int128;

// Exact while n is at most 38, the largest power of ten that fits in 128 bits. A negative n gives
// 1.
u128 Pow10(int n) {
  u128 r = 1;
  for (int i = 0; i < n; i++) r *= 10;
  return r;
}

const uint64_t kTop = 100000000000000ULL;  // 10^14

int DigitCount(u128 m) {
  int n = 0;
  while (m != 0) {
    m /= 10;
    n++;
  }
  return n;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

Decimal Decimal::Overflow() {
  Decimal d;
  d.ok_ = false;
  return d;
}

// Normalises and rounds for the conversions and arithmetic alike, so a nonzero result leaves here
// with a 14-digit coefficient. FromInt(86) arrives as m = 86, q = 0; it is padded to
// 86000000000000 with q = -12, and p = -12 + 14 = 2.
Decimal Decimal::Make(bool neg, u128 m, int q) {
  Decimal d;
  // Zero returns before neg is looked at, so no negative zero is built here.
  if (m == 0) return d;
  int n = DigitCount(m);
  if (n > kDigits) {
    int drop = n - kDigits;
    u128 div = Pow10(drop);
    u128 r = m % div;
    m /= div;
    if (r >= div / 2) m++;  // half away from zero; div is at least 10
    q += drop;
    // Rounding up can carry into a fifteenth digit: 99999999999999 plus one is 10^14. It is cut
    // back to 10^13 and the exponent raised, which loses nothing because the last digit is 0.
    if (m == kTop) {
      m /= 10;
      q++;
    }
  } else if (n < kDigits) {
    m *= Pow10(kDigits - n);
    q -= kDigits - n;
  }
  int p = q + kDigits;
  // The range is tested only after rounding, because a carry can raise the power by one.
  if (p > kMaxPower) return Overflow();
  if (p < kMinPower) return d;  // underflow to zero
  d.neg_ = neg;
  d.power_ = p;
  d.coef_ = static_cast<uint64_t>(m);
  return d;
}

Decimal Decimal::FromInt(int64_t v) { return FromScaled(v, 0); }

Decimal Decimal::FromScaled(int64_t coefficient, int exponent10) {
  bool neg = coefficient < 0;
  // Negating the smallest int64_t directly would overflow, so one is added before the negation and
  // again after it, in 128 bits.
  u128 m = neg ? static_cast<u128>(-(coefficient + 1)) + 1 : static_cast<u128>(coefficient);
  return Make(neg, m, exponent10);
}

// Returns false only when there is no digit at all; a number out of range still returns true, with
// a value that is not ok or is zero. *end is left at the first unread character, which lets Parse
// reject trailing text while FromText ignores it.
bool Decimal::Scan(std::string_view t, bool skip_blanks, Decimal* out, size_t* end) {
  size_t i = 0;
  auto skip = [&] {
    if (skip_blanks)
      while (i < t.size() && IsBlank(t[i])) i++;
  };
  while (i < t.size() && IsBlank(t[i])) i++;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    i++;
    skip();
  }
  // Up to 30 significant digits are kept exactly; later digits only move the
  // exponent (they cannot change a result rounded to 14 digits, since the
  // 15th digit is among the kept ones and decides rounding half away from
  // zero).
  u128 m = 0;
  int kept = 0;
  long q = 0;
  bool any = false, point = false;
  while (i < t.size()) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (kept < 30) {
        // Leading zeros do not use up the 30 kept digits, but after the point they still lower q.
        // "0.00123" ends with m = 123 and q = -5.
        if (m != 0 || c != '0') {
          m = m * 10 + static_cast<unsigned>(c - '0');
          kept++;
        }
        if (point) q--;
      } else if (!point) {
        q++;
      }
      i++;
      skip();
    } else if (c == '.' && !point) {
      point = true;
      i++;
      skip();
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
      eneg = t[j] == '-';
      j++;
    }
    // The exponent letter is consumed only when a digit follows it. "12E" therefore reads as 12
    // and stops at the E, which FromText accepts and Parse refuses.
    if (j < t.size() && t[j] >= '0' && t[j] <= '9') {
      long e = 0;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
        // The cap stops e from growing past 999999, so a long run of exponent digits cannot
        // overflow; the remaining digits are still consumed.
        if (e < 100000) e = e * 10 + (t[j] - '0');
        j++;
      }
      q += eneg ? -e : e;
      i = j;
    }
  }
  *end = i;
  // Zero is settled before the exponent is tested, so "0E5000" is zero and not an overflow. The
  // limits of 1000 below then keep q small enough to narrow to int for Make.
  if (m == 0) {
    *out = Decimal();
    return true;
  }
  if (q > 1000) {
    *out = Overflow();
    return true;
  }
  if (q < -1000) {
    *out = Decimal();
    return true;
  }
  *out = Make(neg, m, static_cast<int>(q));
  return true;
}

Decimal Decimal::FromText(std::string_view text) {
  Decimal d;
  size_t end = 0;
  if (!Scan(text, true, &d, &end)) return Decimal();
  return d;
}

bool Decimal::Parse(std::string_view text, Decimal* out) {
  Decimal d;
  size_t end = 0;
  // Blanks inside the number are not skipped here: "1 234" stops after the 1 and fails the end
  // test below, whereas FromText reads it as 1234.
  if (!Scan(text, false, &d, &end)) return false;
  while (end < text.size() && IsBlank(text[end])) end++;
  if (end != text.size()) return false;
  *out = d;
  return true;
}

Decimal Decimal::FromBytes8(std::string_view b) {
  if (b.size() != 8) return Overflow();
  uint64_t c = 0;
  for (int i = 1; i < 8; i++) {
    unsigned char x = static_cast<unsigned char>(b[i]);
    unsigned hi = x >> 4, lo = x & 15;
    if (hi > 9 || lo > 9) return Overflow();
    c = c * 100 + hi * 10 + lo;
  }
  // Every form whose digits are all zero is zero, whatever its first byte
  // holds: files carried over from older installations can hold a zero with
  // its sign bit set or with a power (80 00 ..., 41 00 ...).
  if (c == 0) return Decimal();
  unsigned char b0 = static_cast<unsigned char>(b[0]);
  // A form whose first digit is 0 is accepted and normalised.
  return Make((b0 & 0x80) != 0, c, (b0 & 0x7f) - 64 - kDigits);
}

std::string Decimal::ToBytes8() const {
  std::string out(8, '\0');
  uint64_t c = coef_;
  int p = power_;
  // A value that is not ok has no byte form of its own. It is written as the largest value,
  // fourteen nines with power 63, and reads back as an ok number.
  if (!ok_) {
    c = kTop - 1;
    p = kMaxPower;
  }
  if (c == 0) return out;
  out[0] = static_cast<char>((neg_ ? 0x80 : 0) | (p + 64));
  for (int i = 7; i >= 1; i--) {
    unsigned lo = c % 10;
    c /= 10;
    unsigned hi = c % 10;
    c /= 10;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::array<uint8_t, Decimal::kDigits> Decimal::digits() const {
  std::array<uint8_t, kDigits> d{};
  uint64_t c = coef_;
  for (int i = kDigits - 1; i >= 0; i--) {
    d[i] = static_cast<uint8_t>(c % 10);
    c /= 10;
  }
  return d;
}

std::string Decimal::ToText() const {
  if (!ok_) return "Overflow";
  if (coef_ == 0) return "0";
  std::string digs;
  for (uint8_t x : digits()) digs.push_back(static_cast<char>('0' + x));
  while (digs.size() > 1 && digs.back() == '0') digs.pop_back();
  int n = static_cast<int>(digs.size());
  std::string s = neg_ ? "-" : "";
  // value = 0.digs x 10^power_
  if (power_ > kDigits || power_ < -kDigits) {
    // d.ddd E power-1
    s += digs[0];
    if (n > 1) {
      s.push_back('.');
      s.append(digs, 1, std::string::npos);
    }
    // One digit stands before the point here, against none in 0.digs, so the exponent shown is one
    // less than power_: power 21 with digits 15 gives 1.5E+20.
    int e = power_ - 1;
    s += e < 0 ? "E-" : "E+";
    s += std::to_string(e < 0 ? -e : e);
  } else if (power_ <= 0) {
    s += "0.";
    s.append(static_cast<size_t>(-power_), '0');
    s += digs;
  } else if (power_ >= n) {
    s += digs + std::string(power_ - n, '0');
  } else {
    s.append(digs, 0, static_cast<size_t>(power_));
    s.push_back('.');
    s.append(digs, static_cast<size_t>(power_), std::string::npos);
  }
  return s;
}

Decimal Decimal::Negate() const {
  Decimal d = *this;
  // Zero keeps its plus sign. A value that is not ok also has a zero coefficient, so it passes
  // through unchanged and Sub still hands it to Add as not ok.
  if (d.coef_ != 0) d.neg_ = !d.neg_;
  return d;
}

Decimal Decimal::Abs() const {
  Decimal d = *this;
  d.neg_ = false;
  return d;
}

Decimal Decimal::Add(const Decimal& b) const {
  if (!ok_ || !b.ok_) return Overflow();
  if (coef_ == 0) return b;
  if (b.coef_ == 0) return *this;
  const Decimal* x = this;
  const Decimal* y = &b;
  // Because coefficients are normalised, comparing power first and coefficient second orders the
  // magnitudes. The larger operand then supplies the sign, and mx - my cannot go below zero.
  if (x->power_ < y->power_ || (x->power_ == y->power_ && x->coef_ < y->coef_)) std::swap(x, y);
  // |x| >= |y|.  When y lies more than 17 places below x, it is under a
  // thousandth of x's last digit and x rounded to 14 digits is the result.
  int diff = x->power_ - y->power_;
  if (diff > 17) return *x;
  // With diff at most 17 the scaled coefficient stays below 10^31, so the sum or difference is
  // exact in 128 bits and is rounded just once, in Make.
  u128 mx = static_cast<u128>(x->coef_) * Pow10(diff);
  u128 my = y->coef_;
  int q = y->power_ - kDigits;
  if (x->neg_ == y->neg_) return Make(x->neg_, mx + my, q);
  if (mx == my) return Decimal();
  return Make(x->neg_, mx - my, q);
}

Decimal Decimal::Sub(const Decimal& b) const { return Add(b.Negate()); }

Decimal Decimal::Mul(const Decimal& b) const {
  if (!ok_ || !b.ok_) return Overflow();
  if (coef_ == 0 || b.coef_ == 0) return Decimal();
  // Two 14-digit coefficients give at most 28 digits, so the product is exact before Make rounds
  // it.
  u128 m = static_cast<u128>(coef_) * b.coef_;
  return Make(neg_ != b.neg_, m, power_ + b.power_ - 2 * kDigits);
}

Decimal Decimal::Div(const Decimal& b) const {
  if (!ok_ || !b.ok_ || b.coef_ == 0) return Overflow();
  if (coef_ == 0) return Decimal();
  // The quotient has at least 15 digits; dropping the remainder cannot
  // change rounding half away from zero, since the half point is a whole
  // number of units.
  u128 m = static_cast<u128>(coef_) * Pow10(15) / b.coef_;
  return Make(neg_ != b.neg_, m, power_ - b.power_ - 15);
}

Decimal Decimal::Round(int places) const {
  // Cutting off extreme values of places here and below also keeps power_ + places from
  // overflowing an int.
  if (!ok_ || coef_ == 0 || places > 200) return *this;
  if (places < -200) return Decimal();
  // Keep the digits above 10^-places.
  int keep = power_ + places;  // digits of coef_ that stay
  if (keep >= kDigits) return *this;
  // keep = 0 must go on to the division, since the first digit may still round up: 0.5 to 0 places
  // has m = 0 and a remainder of exactly half, giving 1.
  if (keep < 0) return Decimal();
  u128 div = Pow10(kDigits - keep);
  u128 m = coef_ / div;
  if (coef_ % div >= div / 2) m++;
  return Make(neg_, m, -places);
}

Decimal Decimal::Trunc() const {
  if (!ok_ || coef_ == 0) return *this;
  if (power_ >= kDigits) return *this;
  if (power_ <= 0) return Decimal();
  u128 m = coef_ / Pow10(kDigits - power_);
  return Make(neg_, m, 0);
}

bool Decimal::IsInteger() const { return ok_ && Trunc().Compare(*this) == 0; }

int Decimal::Compare(const Decimal& b) const {
  if (!ok_ || !b.ok_) return ok_ == b.ok_ ? 0 : (ok_ ? -1 : 1);
  auto sign = [](const Decimal& d) { return d.coef_ == 0 ? 0 : (d.neg_ ? -1 : 1); };
  int sa = sign(*this), sb = sign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int mag;
  // The power decides alone when it differs, since no coefficient has a leading zero. For two
  // negative values the result is reversed at the end.
  if (power_ != b.power_)
    mag = power_ < b.power_ ? -1 : 1;
  else if (coef_ != b.coef_)
    mag = coef_ < b.coef_ ? -1 : 1;
  else
    mag = 0;
  return sa > 0 ? mag : -mag;
}

bool Decimal::ToInt64(int64_t* out) const {
  if (!ok_) return false;
  Decimal r = Round(0);
  if (r.coef_ == 0) {
    *out = 0;
    return true;
  }
  if (r.power_ > 18) return false;
  u128 m = r.coef_;
  // Round(0) has cleared the fractional digits, so the division is exact: 123 is held as
  // 12300000000000 with power 3 and is divided by 10^11.
  if (r.power_ >= kDigits)
    m *= Pow10(r.power_ - kDigits);
  else
    m /= Pow10(kDigits - r.power_);
  if (m > static_cast<u128>(INT64_MAX)) return false;
  *out = r.neg_ ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
  return true;
}

bool Decimal::ToInt16(int16_t* out) const {
  int64_t v;
  // The range is tested after rounding: 32767.4 is accepted as 32767, while 32767.5 becomes 32768
  // and is refused.
  if (!ToInt64(&v) || v < -32768 || v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

std::string EncodeAmount(const Decimal& value) {
  std::string out(4, '\0');
  if (value.IsZero()) return out;
  Decimal v = value;
  uint64_t c = 0;
  int p = 0;
  if (v.ok()) {
    // Round to six significant digits.
    Decimal r = v.Round(6 - v.exponent());
    if (r.ok() && !r.IsZero()) {
      auto d = r.digits();
      for (int i = 0; i < 6; i++) c = c * 10 + d[i];
      p = r.exponent();
    }
  }
  if (c == 0) {  // overflow: the largest six-digit amount
    c = 999999;
    p = Decimal::kMaxPower;
  }
  out[0] = static_cast<char>((value.negative() ? 0x80 : 0) | (p + 64));
  for (int i = 3; i >= 1; i--) {
    unsigned lo = c % 10;
    c /= 10;
    unsigned hi = c % 10;
    c /= 10;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

Decimal DecodeAmount(std::string_view bytes) {
  if (bytes.size() != 4) return Decimal::Overflow();
  // This test must precede decoding: blanks are bytes 20h, whose nibbles are valid digits, and
  // would read as a tiny nonzero amount.
  if (bytes == "    ") return Decimal();  // a field never set: blanks
  std::string b8(bytes);
  // The six stored digits are the leading ones, so zero bytes at the end complete the 8-byte form
  // without changing the value.
  b8.append(4, '\0');
  return Decimal::FromBytes8(b8);
}

}  // namespace qz
