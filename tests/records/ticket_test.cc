// Ticket record: the keys of the example, a round trip of every field, the
// independence of the item lines and the line total.
#include "data/records/ticket.h"

#include <gtest/gtest.h>

#include <string>

#include "data/record_file.h"
#include "platform/decimal.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

const char kFile[] = "F:QZR1.DAT";

// Every test starts with channel 2 open on the ticket file and the fields of rec_ defined, since
// TicketRead and TicketWrite are used here only after both steps.
class TicketTest : public RecordTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.OpenRecordFile(2, kFile, kTicketRecordLength).ok());
    ASSERT_TRUE(rec_.TicketDefineFields().ok());
  }
  // Returns the raw bytes of record n, counted from 1: record 4 starts at byte 3 * 256 = 768. The
  // file is read while channel 2 is closed and then opened again, so a test can go on with the
  // same record objects without defining their fields anew.
  std::string Record(int n) {
    files_.CloseFile(2);
    std::string all = dir_.Bytes("QZR1.DAT");
    EXPECT_TRUE(files_.OpenRecordFile(2, kFile, kTicketRecordLength).ok());
    return all.substr(static_cast<size_t>((n - 1) * 256), 256);
  }
  // Picks values that press on the field limits: text longer than its field, leading blanks, both
  // ends of the 16-bit range and negative amounts.
  void Fill(TicketRecord& t) {
    t.ticketStatus = -1;
    t.ticketCode1 = "2113333";
    t.ticketNumber = "123";
    t.ticketCode2 = "SMITH  JOH";
    t.ticketKeySuffix = 7;
    t.ticketText1 = "TEXT ONE IS TOO LONG";
    t.ticketInt1 = -32768;
    t.ticketText2 = "  T2";
    t.ticketInt2 = 32767;
    t.ticketText3 = "T3";
    t.ticketInt3 = 2;
    t.ticketCode3 = "42";
    t.ticketText4 = "T4";
    t.ticketAmount1 = Decimal::FromScaled(123456, -2);
    t.ticketAmount2 = Decimal::FromScaled(-5, -1);
    // Seven digits are one more than the field keeps, so 9999999 rounds up to 10000000 on the way
    // back.
    t.ticketAmount3 = Decimal::FromInt(9999999);
    t.ticketAmount4 = Decimal();
    for (int j = 1; j <= kTicketLines; ++j) {
      for (int k = 1; k <= kTicketLineInts; ++k) t.LineInt(j, k) = static_cast<int16_t>(j * 10 + k);
      t.LineAmount(j) = Decimal::FromScaled(j * 125, -2);
    }
  }

  TicketRecord rec_{files_, net_};
};

TEST(TicketKeysTest, KeysOfTheExample) {
  // The strings are passed by reference and put in stored form by the first call: number
  // right-aligned in six places, codes padded to ten and set in capitals. The later calls build on
  // these changed values.
  std::string code1 = "2113333", number = "123", code2 = "smithjohnx";
  EXPECT_EQ(TicketKeyText(1, 1, code1, number, code2, 0), "1   1230");
  EXPECT_EQ(number, "   123");
  EXPECT_EQ(code1, "2113333   ");
  EXPECT_EQ(code2, "SMITHJOHNX");
  EXPECT_EQ(TicketKeyText(2, 1, code1, number, code2, 0), "12113333      123");
  EXPECT_EQ(TicketKeyText(3, 1, code1, number, code2, 0), "1SMITHJOHNX");
  // Selector 0 gives all three keys joined by backslashes, while a selector beyond 3 gives an
  // empty string.
  EXPECT_EQ(TicketKeyText(0, 1, code1, number, code2, 0),
            "1   1230\\12113333      123\\1SMITHJOHNX");
  EXPECT_EQ(TicketKeyText(1, 12, code1, number, code2, -3), "12   123-3");
  EXPECT_EQ(TicketKeyText(4, 1, code1, number, code2, 0), "");

  std::string long_number = "1234567";
  // Only the last six digits of a long number enter the key: 2, then 234567, then suffix 0.
  EXPECT_EQ(TicketKeyText(1, 2, code1, long_number, code2, 0), "22345670");
}

TEST_F(TicketTest, TicketKeysSetsTheWorkingKey) {
  std::string code1 = "x", number = "5", code2 = "";
  rec_.TicketKeys(3, 2, code1, number, code2, 0);
  // An empty code still fills its ten places, so the key is the 2 and ten blanks.
  EXPECT_EQ(rec_.ticketKey, "2          ");
}

TEST_F(TicketTest, RoundTripOfEveryField) {
  Fill(rec_);
  ASSERT_TRUE(rec_.TicketWrite(4).ok());
  const std::string r = Record(4);
  // Integers lie low byte first in two's complement, so -1 is two 0xff bytes and 7 is 07 00.
  EXPECT_EQ(r.substr(0, 2), std::string("\xff\xff", 2));
  EXPECT_EQ(r.substr(2, 10), "2113333   ");
  EXPECT_EQ(r.substr(12, 6), "   123");
  EXPECT_EQ(r.substr(28, 2), std::string("\x07\x00", 2));
  EXPECT_EQ(r.substr(66, 6), "    42");
  EXPECT_EQ(r.substr(96, 2), std::string("\x0b\x00", 2));  // line 1, integer 1 = 11

  // A second object shares the channel but none of the values, so what it holds after TicketRead
  // came from the file.
  TicketRecord b(files_, net_);
  ASSERT_TRUE(b.TicketDefineFields().ok());
  ASSERT_TRUE(b.TicketRead(4).ok());
  EXPECT_EQ(b.ticketStatus, -1);
  // A code of digits loses its padding when read, whereas the alphabetic codes in
  // CodeRulesOfAlphabeticCodes keep their ten places.
  EXPECT_EQ(b.ticketCode1, "2113333");
  EXPECT_EQ(b.ticketNumber, "   123");
  EXPECT_EQ(b.ticketCode2, "SMITH  JOH");
  EXPECT_EQ(b.ticketKeySuffix, 7);
  EXPECT_EQ(b.ticketText1, "TEXT ONE I");
  EXPECT_EQ(b.ticketInt1, -32768);
  EXPECT_EQ(b.ticketText2, "  T2      ");
  EXPECT_EQ(b.ticketInt2, 32767);
  EXPECT_EQ(b.ticketText3, "T3        ");
  EXPECT_EQ(b.ticketInt3, 2);
  EXPECT_EQ(b.ticketCode3, "    42");
  EXPECT_EQ(b.ticketText4, "T4      ");
  EXPECT_EQ(b.ticketAmount1, Decimal::FromScaled(123456, -2));
  EXPECT_EQ(b.ticketAmount2, Decimal::FromScaled(-5, -1));
  EXPECT_EQ(b.ticketAmount3, Decimal::FromInt(10000000));  // six digits kept
  EXPECT_TRUE(b.ticketAmount4.IsZero());
  for (int j = 1; j <= kTicketLines; ++j) {
    for (int k = 1; k <= kTicketLineInts; ++k) {
      if (k == 5) continue;  // not stored
      EXPECT_EQ(b.LineInt(j, k), j * 10 + k) << j << "," << k;
    }
    EXPECT_EQ(b.LineAmount(j), Decimal::FromScaled(j * 125, -2));
  }
  // Position 6 of line j holds 10j + 6, which over ten lines sums to 550 + 60 = 610.
  EXPECT_EQ(b.ticketLineTotal6, 10 * 55 + 6 * 10);

  // A read followed by a write leaves every byte as it was.
  ASSERT_TRUE(b.TicketWrite(4).ok());
  EXPECT_EQ(Record(4), r);
}

TEST_F(TicketTest, CodeRulesOfAlphabeticCodes) {
  rec_.TicketDefaults();
  rec_.ticketCode1 = "SMITH";
  rec_.ticketCode2 = "SMITH";
  rec_.ticketCode3 = "AB";
  ASSERT_TRUE(rec_.TicketWrite(1).ok());
  ASSERT_TRUE(rec_.TicketRead(1).ok());
  EXPECT_EQ(rec_.ticketCode1, "SMITH     ");
  EXPECT_EQ(rec_.ticketCode2, "SMITH     ");
  EXPECT_EQ(rec_.ticketCode3, "AB    ");
  EXPECT_EQ(rec_.ticketNumber, "      ");
}

TEST_F(TicketTest, LineTenIsIndependent) {
  Fill(rec_);
  ASSERT_TRUE(rec_.TicketWrite(1).ok());
  const std::string before = Record(1);
  ASSERT_TRUE(rec_.TicketRead(1).ok());
  for (int k = 1; k <= kTicketLineInts; ++k) rec_.LineInt(10, k) = -1;
  rec_.LineAmount(10) = Decimal::FromInt(77);
  ASSERT_TRUE(rec_.TicketWrite(1).ok());
  const std::string after = Record(1);
  EXPECT_EQ(after.substr(0, 96 + 16 * 9), before.substr(0, 96 + 16 * 9));
  EXPECT_NE(after.substr(240), before.substr(240));
  ASSERT_TRUE(rec_.TicketRead(1).ok());
  EXPECT_EQ(rec_.LineInt(9, 7), 97);
  EXPECT_EQ(rec_.LineInt(10, 7), -1);
  EXPECT_EQ(rec_.LineAmount(10), Decimal::FromInt(77));
}

TEST_F(TicketTest, LineTotalOfPositionSix) {
  rec_.TicketDefaults();
  rec_.LineInt(1, 6) = 2;
  rec_.LineInt(2, 6) = 3;
  ASSERT_TRUE(rec_.TicketWrite(1).ok());
  TicketRecord b(files_, net_);
  ASSERT_TRUE(b.TicketDefineFields().ok());
  ASSERT_TRUE(b.TicketRead(1).ok());
  EXPECT_EQ(b.ticketLineTotal6, 5);
  EXPECT_TRUE(b.TicketRead(2).IsNotFound());
  // The failed read must also clear the total, which still stood at 5 from record 1.
  EXPECT_EQ(b.ticketLineTotal6, 0);
}

}  // namespace
}  // namespace qz
