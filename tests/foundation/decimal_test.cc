// The decimal number against hand-worked values and a table made with an
// independent decimal implementation (14 digits, rounding half away from
// zero).
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

// Two upper-case digits for each byte with a blank between bytes, so a failed comparison shows the
// stored form itself. Reading the bytes as unsigned keeps c >> 4 within 0 to 15 for bytes from 80
// up: C1 gives "C" and "1".
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Uses EXPECT_TRUE because the ASSERT macros need a void function. A refused text is therefore
// reported, and the test goes on with whatever d holds.
Decimal D(const char* text) {
  Decimal d;
  EXPECT_TRUE(Decimal::Parse(text, &d)) << text;
  return d;
}

// The first byte holds the sign in its top bit and the power of ten plus 64 (hex 40) below it; the
// digits follow two to a byte, read as a fraction 0.ddd. So 86 is 0.86 times 10 to the 2nd, 42 86,
// and -1 is 0.1 times 10 to the 1st with the sign bit set, C1 10.
TEST(DecimalTest, EightByteFormOfTheExamples) {
  struct Case {
    int64_t value;
    const char* bytes;
  } cases[] = {
      {0, "00 00 00 00 00 00 00 00"},
      {1, "41 10 00 00 00 00 00 00"},
      {-1, "C1 10 00 00 00 00 00 00"},
      {86, "42 86 00 00 00 00 00 00"},
      {65536, "45 65 53 60 00 00 00 00"},
      {-32768, "C5 32 76 80 00 00 00 00"},
      {12345678901234, "4E 12 34 56 78 90 12 34"},
  };
  for (const Case& c : cases) {
    Decimal d = Decimal::FromInt(c.value);
    EXPECT_EQ(Hex(d.ToBytes8()), c.bytes) << c.value;
    Decimal back = Decimal::FromBytes8(d.ToBytes8());
    EXPECT_TRUE(back == d) << c.value;
  }
  // Fractions lower the power: 0.1 has power 0, byte 40, and 0.015 is 0.15 times 10 to the -1,
  // byte 3F.
  EXPECT_EQ(Hex(D("0.1").ToBytes8()), "40 10 00 00 00 00 00 00");
  EXPECT_EQ(Hex(D("0.015").ToBytes8()), "3F 15 00 00 00 00 00 00");
}

TEST(DecimalTest, DamagedEightByteFormIsNotOk) {
  // The half byte A is no decimal digit. The length 8 must be given, or the string would end at
  // the first zero byte and only the length check below would be tested.
  EXPECT_FALSE(Decimal::FromBytes8(std::string("\x41\x1A\0\0\0\0\0\0", 8)).ok());
  EXPECT_FALSE(Decimal::FromBytes8("short").ok());
}

TEST(DecimalTest, MatchesIndependentTable) {
  struct Row {
    const char *a, *b, *sum, *diff, *prod, *quot;
  } rows[] = {
#include "decimal_table.inc"
  };
  for (const Row& r : rows) {
    Decimal a = D(r.a), b = D(r.b);
    SCOPED_TRACE(std::string(r.a) + " , " + r.b);
    // Both sides are compared as stored bytes, so a wrong last digit or power shows up directly in
    // the message.
    EXPECT_EQ(Hex((a + b).ToBytes8()), Hex(D(r.sum).ToBytes8()));
    EXPECT_EQ(Hex((a - b).ToBytes8()), Hex(D(r.diff).ToBytes8()));
    EXPECT_EQ(Hex((a * b).ToBytes8()), Hex(D(r.prod).ToBytes8()));
    // "None" marks a row without a quotient; it is not a number that D could read.
    if (std::string(r.quot) != "None") {
      EXPECT_EQ(Hex((a / b).ToBytes8()), Hex(D(r.quot).ToBytes8()));
    }
  }
}

TEST(DecimalTest, AmountsAreExactDecimals) {
  Decimal sum;
  // Ten binary doubles of 0.1 add up to slightly less than 1; decimal digits give 1 exactly.
  for (int i = 0; i < 10; i++) sum += D("0.10");
  EXPECT_TRUE(sum == Decimal::FromInt(1));
  EXPECT_EQ((D("1") / D("3")).ToText(), "0.33333333333333");
  // The fifteenth digit, a 6, turns the last kept 6 into 7. The negative case below rounds by size
  // in the same way, away from zero.
  EXPECT_EQ((D("2") / D("3")).ToText(), "0.66666666666667");
  EXPECT_EQ((D("-2") / D("3")).ToText(), "-0.66666666666667");
  // 99999999999999.5 needs 15 digits: rounds away from zero into a new power.
  EXPECT_EQ((D("99999999999999") + D("0.5")).ToText(), "1E+14");
}

TEST(DecimalTest, OverflowAndDivisionByZeroAreNotOk) {
  // Seven bits hold the power, so 63 is the highest (byte 7F), and 9E+62, which is 0.9 times 10 to
  // the 63rd, just fits. Times 100 it would need power 65.
  Decimal big = D("9E+62");
  EXPECT_TRUE(big.ok());
  EXPECT_FALSE((big * D("100")).ok());
  EXPECT_FALSE((D("1") / Decimal()).ok());
  EXPECT_FALSE(((D("1") / Decimal()) + D("1")).ok());  // stays not ok
  EXPECT_TRUE((D("1E-40") * D("1E-40")).IsZero());     // underflow to zero
  EXPECT_EQ(Decimal::Overflow().ToText(), "Overflow");
}

// FromText never refuses: it skips blanks, even between digits, and stops at the first character
// that cannot continue the number, so "12.5.3" gives 12.5. D works as an exponent letter like E,
// and an exponent without digits counts as none. Eighteen digits are rounded to fourteen.
TEST(DecimalTest, FromTextTakesTextTheBasicWay) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"", "0"},
      {"abc", "0"},
      {"  42", "42"},
      {"555 1234", "5551234"},
      {"5551234ABC", "5551234"},
      {"-1.5", "-1.5"},
      {".25", "0.25"},
      {"12.5.3", "12.5"},
      {"1E3", "1000"},
      {"2.5D-2", "0.025"},
      {"  -  7", "-7"},
      {"1e", "1"},
      {"0000086", "86"},
      {"123456789012345678", "1.2345678901235E+17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal::FromText(c.text).ToText(), c.value) << '"' << c.text << '"';
  }
}

// Unlike FromText, Parse wants the whole text to be one number. Blanks around it are allowed, but
// an inner blank, a trailing letter or an empty text is refused.
TEST(DecimalTest, ParseIsStrict) {
  Decimal d;
  EXPECT_TRUE(Decimal::Parse(" -12.50 ", &d));
  EXPECT_EQ(d.ToText(), "-12.5");
  for (const char* bad : {"", "12a", "1 2", "--1", ".", "1.2.3"}) {
    EXPECT_FALSE(Decimal::Parse(bad, &d)) << bad;
  }
}

TEST(DecimalTest, TextRoundTrips) {
  for (const char* t : {"0", "1", "-1", "0.001", "1234.56", "12345678901234", "1.2345678901234E+20",
                        "-2.25E-18", "0.00000000000001", "100000000000000"}) {
    Decimal d = D(t);
    Decimal back;
    ASSERT_TRUE(Decimal::Parse(d.ToText(), &back)) << t;
    EXPECT_EQ(Hex(back.ToBytes8()), Hex(d.ToBytes8())) << t;
  }
  EXPECT_EQ(D("1.2345678901234E+20").ToText(), "1.2345678901234E+20");
  EXPECT_EQ(D("0.000123").ToText(), "0.000123");
}

// Places count digits after the point, and negative places count to its left: 1234.5 at -2 gives
// 1200. 1.005 gives 1.01 because the 5 is held exactly, and -0.0049 becomes a plain 0 without a
// minus.
TEST(DecimalTest, RoundingAndIntegers) {
  struct Case {
    const char* value;
    int places;
    const char* rounded;
  } cases[] = {
      {"9.996", 2, "10"},     {"2.5", 0, "3"}, {"-2.5", 0, "-3"},   {"1.005", 2, "1.01"},
      {"1234.5", -2, "1200"}, {"0.4", 0, "0"}, {"-0.0049", 2, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D(c.value).Round(c.places).ToText(), c.rounded) << c.value;
  }
  int16_t i16 = 0;
  // Rounding comes before the range check: 32767.4 becomes 32767 and fits, while 32767.5 becomes
  // 32768 and does not.
  EXPECT_TRUE(D("32767.4").ToInt16(&i16));
  EXPECT_EQ(i16, 32767);
  EXPECT_FALSE(D("32767.5").ToInt16(&i16));
  EXPECT_TRUE(D("-32768").ToInt16(&i16));
  EXPECT_EQ(i16, -32768);
  // Trunc drops the fraction towards zero, where rounding would give -8.
  EXPECT_EQ(D("-7.9").Trunc().ToText(), "-7");
  EXPECT_TRUE(D("120").IsInteger());
  EXPECT_FALSE(D("12.5").IsInteger());
}

TEST(DecimalTest, CompareOrdersBySignPowerAndDigits) {
  const char* ascending[] = {"-1000", "-999.99", "-1", "-0.001", "0", "0.001", "0.01", "1", "86"};
  for (size_t i = 0; i + 1 < std::size(ascending); i++) {
    EXPECT_LT(D(ascending[i]).Compare(D(ascending[i + 1])), 0) << ascending[i];
    EXPECT_GT(D(ascending[i + 1]).Compare(D(ascending[i])), 0) << ascending[i];
  }
  EXPECT_TRUE(D("1.50") == D("1.5"));
}

// The amount form has the same first byte but only three digit bytes. 1234565 keeps 123456, and
// the next digit 5 lifts it to 123457, so it reads back as 1234570: whatever lies past six digits
// is lost on writing.
TEST(DecimalTest, AmountFieldKeepsSixDigitsRoundedHalfAwayFromZero) {
  struct Case {
    const char* value;
    const char* bytes;
    const char* back;
  } cases[] = {
      {"1234.56", "44 12 34 56", "1234.56"},
      {"0", "00 00 00 00", "0"},
      {"1234567", "47 12 34 57", "1234570"},  // seven digits keep six
      {"1234565", "47 12 34 57", "1234570"},  // half away from zero
      {"-1234565", "C7 12 34 57", "-1234570"},
      {"999999.5", "47 10 00 00", "1000000"},  // rounding carries into a new power
      {"0.0123456789", "3F 12 34 57", "0.0123457"},
      {"-1", "C1 10 00 00", "-1"},
  };
  for (const Case& c : cases) {
    std::string enc = EncodeAmount(D(c.value));
    EXPECT_EQ(Hex(enc), c.bytes) << c.value;
    EXPECT_EQ(DecodeAmount(enc).ToText(), c.back) << c.value;
  }
  EXPECT_FALSE(DecodeAmount(std::string("\x41\xAA\0\0", 4)).ok());
  EXPECT_FALSE(DecodeAmount("abc").ok());
  // Blanks are bytes 20, whose half bytes would pass as decimal digits, so a blank field reads as
  // zero by a rule of its own.
  EXPECT_TRUE(DecodeAmount("    ").IsZero());
}

// The reverse of Hex. The digits must come in whole pairs, because p moves on two characters at a
// time.
std::string Bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// With all digits zero, the sign and power in the first byte must count for nothing, or the
// leftovers would disturb later sums and comparisons.
TEST(DecimalTest, EveryAllZeroDigitFormReadsAsZero) {
  const char* forms[] = {"00 00 00 00", "80 00 00 00", "41 00 00 00",
                         "C1 00 00 00", "7F 00 00 00", "FF 00 00 00"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    std::string four = Bytes(form);
    Decimal z = DecodeAmount(four);
    ASSERT_TRUE(z.IsZero());
    EXPECT_FALSE(z.negative());
    // The eight-byte form only adds digit bytes, so four zero bytes widen an amount without
    // changing its value.
    Decimal z8 = Decimal::FromBytes8(four + std::string(4, '\0'));
    EXPECT_TRUE(z8.IsZero());
    EXPECT_EQ(Hex(z.ToBytes8()), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(EncodeAmount(z)), "00 00 00 00");  // written back as all 0 bytes
    // Added to and compared with other amounts as the zero it is.
    Decimal sum = z + D("12.50");
    EXPECT_EQ(sum, D("12.5"));
    EXPECT_EQ(Hex(EncodeAmount(sum)), "42 12 50 00");
    // -0.01 is 0.1 times 10 to the -1: power byte 3F plus the sign bit gives BF.
    EXPECT_EQ(Hex(EncodeAmount(z - D("0.01"))), "BF 10 00 00");
    EXPECT_EQ(z.Compare(Decimal()), 0);
    // A zero that kept power byte 7F would rank above 0.00001 if powers were compared.
    EXPECT_LT(z.Compare(D("0.00001")), 0);
    EXPECT_GT(z.Compare(D("-0.00001")), 0);
    EXPECT_EQ(DecodeAmount(Bytes("42 12 50 00")).Compare(z), 1);
    EXPECT_TRUE((z * D("3")).IsZero());
  }
}

}  // namespace
}  // namespace qz
