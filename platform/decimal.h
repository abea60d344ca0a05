// Decimal: the exact decimal floating-point number every non-integer value of
// the suite is computed with (amounts, balances, piece counts).
//
// A value carries 14 significant decimal digits, a sign and a power of ten:
// value = 0.d1 d2 ... d14 x 10^p, with p from -64 to 63 and d1 != 0 unless the
// value is zero.  Every operation rounds its exact result to 14 digits, half
// away from zero; a result below the smallest power underflows to zero, one
// above the largest power makes the value "not ok" (overflow), as does a
// division by zero or a damaged byte form.  A value that is not ok stays not ok
// through further arithmetic, so a caller can test once at the end.
//
// 8-byte form (ToBytes8 / FromBytes8), the in-memory layout of the suite:
//   byte 0     bit 7: sign (1 = negative); bits 0-6: p + 64
//   bytes 1-7  d1..d14 as packed BCD, two digits a byte, high nibble first
//   zero is written as eight 0 bytes; any form whose digits are all zero
//   reads as zero, whatever byte 0 holds (80 00 ..., 41 00 ...).  Examples: 1 = 41 10 00 00 00 00
//   00 00, -1 = C1 10 00 ..., 86 = 42 86 00 ..., 65536 = 45 65 53 60 00 ...
//
// 4-byte amount form (EncodeAmount / DecodeAmount), used in record fields:
//   byte 0     as byte 0 above
//   bytes 1-3  d1..d6 packed BCD, high nibble first
//   the value is rounded half away from zero to six significant digits when
//   stored; zero is written as four 0 bytes, and reads, like the 8-byte
//   form, from any form whose digits are all zero.
#ifndef QZ_PLATFORM_DECIMAL_H_
#define QZ_PLATFORM_DECIMAL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

class Decimal {
 public:
  static constexpr int kDigits = 14;
  static constexpr int kMinPower = -64;
  static constexpr int kMaxPower = 63;

  // Zero.
  Decimal() = default;

  static Decimal FromInt(int64_t v);
  // coefficient x 10^exponent10, e.g. FromScaled(123456, -2) is 1234.56.
  static Decimal FromScaled(int64_t coefficient, int exponent10);
  // Numeric value of a text, read leniently: blanks, tabs and
  // line feeds anywhere are skipped, then an optional sign, digits with at
  // most one ".", an optional exponent ("E" or "D", sign, digits); reading
  // stops at the first character that does not fit.  No number gives 0.
  static Decimal FromText(std::string_view text);
  // Strict parse: the whole text (surrounding blanks allowed) must be one
  // number in the form above.  Returns false and leaves *out alone otherwise.
  static bool Parse(std::string_view text, Decimal* out);
  // The 8-byte form; returns a not-ok value when a digit nibble is above 9
  // or the text is not 8 bytes long.  All-zero digits give zero.
  static Decimal FromBytes8(std::string_view bytes);
  // A not-ok value (overflow).
  static Decimal Overflow();

  std::string ToBytes8() const;

  // Plain text: "0", "86", "-1234.56", "0.001"; values whose digits lie far
  // from the decimal point use an exponent: "1.5E+20", "-2.25E-18".  A value
  // that is not ok gives "Overflow".  FromText and Parse read every form back
  // exactly.
  std::string ToText() const;

  bool ok() const { return ok_; }
  bool IsZero() const { return ok_ && coef_ == 0; }
  bool negative() const { return neg_; }
  // The 14 digits d1..d14 (each 0-9); all 0 for zero.
  std::array<uint8_t, kDigits> digits() const;
  // p of value = 0.d1..d14 x 10^p; 0 for zero.
  int exponent() const { return coef_ == 0 ? 0 : power_; }

  Decimal Add(const Decimal& b) const;
  Decimal Sub(const Decimal& b) const;
  Decimal Mul(const Decimal& b) const;
  Decimal Div(const Decimal& b) const;
  Decimal Negate() const;
  Decimal Abs() const;
  // Rounded half away from zero to `places` decimal places (negative places
  // round to tens, hundreds...).
  Decimal Round(int places) const;
  // Integer part, towards zero.
  Decimal Trunc() const;

  // -1, 0 or 1.  Values that are not ok compare equal to each other and
  // above every ok value.
  int Compare(const Decimal& b) const;

  // Rounded half away from zero to an integer.  Returns false when the value
  // is not ok or does not fit.
  bool ToInt64(int64_t* out) const;
  bool ToInt16(int16_t* out) const;
  // True when the value has no fractional part.
  bool IsInteger() const;

  Decimal operator+(const Decimal& b) const { return Add(b); }
  Decimal operator-(const Decimal& b) const { return Sub(b); }
  Decimal operator*(const Decimal& b) const { return Mul(b); }
  Decimal operator/(const Decimal& b) const { return Div(b); }
  Decimal operator-() const { return Negate(); }
  Decimal& operator+=(const Decimal& b) { return *this = Add(b); }
  Decimal& operator-=(const Decimal& b) { return *this = Sub(b); }
  bool operator==(const Decimal& b) const { return Compare(b) == 0; }
  bool operator<(const Decimal& b) const { return Compare(b) < 0; }
  bool operator<=(const Decimal& b) const { return Compare(b) <= 0; }
  bool operator>(const Decimal& b) const { return Compare(b) > 0; }
  bool operator>=(const Decimal& b) const { return Compare(b) >= 0; }

 private:
  // Rounds |m| x 10^q to 14 digits and builds the value.
  static Decimal Make(bool neg, unsigned __int128 m, int q);
  // Reads a number at the start of text; see FromText and Parse.
  static bool Scan(std::string_view text, bool skip_blanks, Decimal* out, size_t* end);

  bool ok_ = true;
  bool neg_ = false;
  int power_ = 0;      // p
  uint64_t coef_ = 0;  // d1..d14 as an integer, 10^13 <= coef_ < 10^14, or 0
};

// The 4-byte amount field form (see the top of this file).  A value beyond
// the largest power, or not ok, is stored as the largest six-digit amount of
// its sign.  DecodeAmount of four blanks (a field that was never set) is
// zero; of a text that is not 4 bytes or holds a digit nibble above 9, a
// value that is not ok.
std::string EncodeAmount(const Decimal& value);
Decimal DecodeAmount(std::string_view bytes);

}  // namespace qz

#endif  // QZ_PLATFORM_DECIMAL_H_
