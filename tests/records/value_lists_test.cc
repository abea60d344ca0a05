// Value-list records: daily and summary transactions, A/R items and
// postings, and the A/R tables with the credit-limit look-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/record_file.h"
#include "data/records/ar_item.h"
#include "data/records/ar_tables.h"
#include "data/records/daily_transaction.h"
#include "data/records/summary_transaction.h"
#include "platform/decimal.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

using ValueListTest = RecordTest;

// Writes one record with every kind of value, reads it through a second object, then covers the
// two special inputs: integer zeros in decimal places and a record that was never written.
TEST_F(ValueListTest, DailyTransactionRoundTripAndDefaults) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "F:QZR2.TRN", 512).ok());
  DailyRecord d(files_);
  // A new daily record carries eight tildes as its key until one is assigned, unlike a summary
  // record, whose key starts empty.
  EXPECT_EQ(d.dailyKey, "~~~~~~~~");
  d.dailyText1 = "A";
  d.dailyKey = "S12X";
  d.dailyType = "S";
  d.dailyInt1 = -12;
  d.dailyText5 = "X";
  // Blanks at both ends are part of the value. Texts in a value list come back exactly as written,
  // neither trimmed nor padded, and an empty text stays empty.
  d.dailyText6 = " six ";
  d.dailyText7 = "";
  d.dailyInt8 = 8;
  d.dailyText9 = "9";
  d.dailyInt10 = 10;
  d.dailyInt11 = 11;
  d.dailyAmount1 = Decimal::FromScaled(1234567891, -2);
  d.dailyAmount2 = Decimal::FromInt(-2);
  d.dailyAmount3 = Decimal::FromScaled(1, -2);
  d.dailyAmount4 = Decimal();
  d.dailyInt16 = 16;
  d.dailyText17 = "17";
  d.dailyText22 = "22";
  d.dailyAmount5 = Decimal::FromInt(5);
  ASSERT_TRUE(d.DailyWrite(1, 2).ok());

  // A fresh object starts from its defaults, so matching values can only have come through the
  // file.
  DailyRecord b(files_);
  ASSERT_TRUE(b.DailyRead(1, 2).ok());
  EXPECT_EQ(b.dailyText1, "A");
  EXPECT_EQ(b.dailyKey, "S12X");
  EXPECT_EQ(b.dailyType, "S");
  EXPECT_EQ(b.dailyInt1, -12);
  EXPECT_EQ(b.dailyText5, "X");
  EXPECT_EQ(b.dailyText6, " six ");
  EXPECT_EQ(b.dailyText7, "");
  EXPECT_EQ(b.dailyInt8, 8);
  EXPECT_EQ(b.dailyText9, "9");
  EXPECT_EQ(b.dailyInt10, 10);
  EXPECT_EQ(b.dailyInt11, 11);
  EXPECT_EQ(b.dailyAmount1, Decimal::FromScaled(1234567891, -2));
  EXPECT_EQ(b.dailyAmount2, Decimal::FromInt(-2));
  EXPECT_EQ(b.dailyAmount3, Decimal::FromScaled(1, -2));
  EXPECT_TRUE(b.dailyAmount4.IsZero());
  EXPECT_EQ(b.dailyInt16, 16);
  EXPECT_EQ(b.dailyText17, "17");
  EXPECT_EQ(b.dailyText22, "22");
  EXPECT_EQ(b.dailyAmount5, Decimal::FromInt(5));

  // A read and a write carry the record unchanged.
  const std::string before = dir_.Bytes("QZR2.TRN");
  ASSERT_TRUE(b.DailyWrite(1, 2).ok());
  EXPECT_EQ(dir_.Bytes("QZR2.TRN"), before);

  // Integer zeros where decimals stand read back as decimal zeros.
  std::vector<Value> zeros(23, Value(0));
  zeros[1] = Value("K");
  ASSERT_TRUE(files_.PutValues(1, 3, zeros).ok());
  // A nonzero amount is put in first, so the zero seen afterwards proves that DailyRead stored it
  // and did not just leave the field alone.
  b.dailyAmount1 = Decimal::FromInt(9);
  ASSERT_TRUE(b.DailyRead(1, 3).ok());
  EXPECT_TRUE(b.dailyAmount1.IsZero());
  EXPECT_TRUE(b.dailyAmount5.IsZero());
  EXPECT_EQ(b.dailyKey, "K");

  // A record never written reads as empty.
  EXPECT_TRUE(b.DailyRead(1, 9).IsNotFound());
  // A read that finds nothing empties the key. The tildes come back only through DailyDefaults, so
  // the two states stay distinct.
  EXPECT_EQ(b.dailyKey, "");
  b.DailyDefaults();
  EXPECT_EQ(b.dailyKey, "~~~~~~~~");
  EXPECT_EQ(b.dailyType, "");
}

TEST_F(ValueListTest, SummaryTransactionRoundTrip) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "F:QZR3.TRN", 256).ok());
  SummaryRecord s(files_);
  EXPECT_EQ(s.summaryKey, "");
  s.summaryText1 = "1";
  // The tildes are ordinary text to the file and return unchanged in a summary record.
  s.summaryKey = "~~~~~~~~";
  s.summaryText3 = "3";
  s.summaryInt4 = -4;
  s.summaryText5 = "5";
  s.summaryAmount6 = Decimal::FromInt(6);
  s.summaryAmount9 = Decimal::FromScaled(-99, -2);
  ASSERT_TRUE(s.SummaryWrite(1, 1).ok());
  SummaryRecord b(files_);
  ASSERT_TRUE(b.SummaryRead(1, 1).ok());
  EXPECT_EQ(b.summaryText1, "1");
  EXPECT_EQ(b.summaryKey, "~~~~~~~~");
  EXPECT_EQ(b.summaryText3, "3");
  EXPECT_EQ(b.summaryInt4, -4);
  EXPECT_EQ(b.summaryText5, "5");
  EXPECT_EQ(b.summaryAmount6, Decimal::FromInt(6));
  // This amount was never assigned before the write, so it must travel as zero between its filled
  // neighbours.
  EXPECT_TRUE(b.summaryAmount7.IsZero());
  EXPECT_EQ(b.summaryAmount9, Decimal::FromScaled(-99, -2));
}

// Items and postings use the same field names, but each object holds its own copy. Both are
// written and read in turn on channels 3 and 4 to show that neither disturbs the other.
TEST_F(ValueListTest, ItemsAndPostingsKeepSeparateValues) {
  ASSERT_TRUE(files_.OpenRecordFile(3, "F:QZA1.DAT", 256).ok());
  ASSERT_TRUE(files_.OpenRecordFile(4, "F:QZA3.DAT", 256).ok());
  CurrentItemRecord item(files_);
  PostingRecord posting(files_);
  item.arText1 = "t1";
  item.arCustomerCode = "2113333";
  item.arNameKey = "SMITH  JOH";
  item.arItemType = "C";
  item.arText5 = "t5";
  item.arText6 = "t6";
  item.arInt7 = -7;
  item.arDocument = "45";
  item.arInt9 = 9;
  item.arInt10 = 10;
  item.arAmount1 = Decimal::FromScaled(1050, -2);
  item.arAmount2 = Decimal::FromInt(-2);
  item.arAmount3 = Decimal::FromInt(3);
  // Amounts with different scales sit side by side: 1050 at -2 is 10.50 and 4 at -3 is 0.004. Each
  // must keep its own scale through the file.
  item.arAmount4 = Decimal::FromScaled(4, -3);
  ASSERT_TRUE(item.CurrentItemWrite(3, 1).ok());
  posting.arCustomerCode = "5551234";
  posting.arItemType = "P";
  ASSERT_TRUE(posting.PostingWrite(4, 1).ok());

  CurrentItemRecord b(files_);
  ASSERT_TRUE(b.CurrentItemRead(3, 1).ok());
  ASSERT_TRUE(posting.PostingRead(4, 1).ok());
  EXPECT_EQ(b.arText1, "t1");
  EXPECT_EQ(b.arCustomerCode, "2113333");
  EXPECT_EQ(b.arNameKey, "SMITH  JOH");
  EXPECT_EQ(b.arItemType, "C");
  EXPECT_EQ(b.arText5, "t5");
  EXPECT_EQ(b.arText6, "t6");
  EXPECT_EQ(b.arInt7, -7);
  EXPECT_EQ(b.arDocument, "45");
  EXPECT_EQ(b.arInt9, 9);
  EXPECT_EQ(b.arInt10, 10);
  EXPECT_EQ(b.arAmount1, Decimal::FromScaled(1050, -2));
  EXPECT_EQ(b.arAmount2, Decimal::FromInt(-2));
  EXPECT_EQ(b.arAmount3, Decimal::FromInt(3));
  EXPECT_EQ(b.arAmount4, Decimal::FromScaled(4, -3));
  EXPECT_EQ(posting.arCustomerCode, "5551234");
  EXPECT_EQ(posting.arText1, "");
  // Reading the posting, with its code 5551234, must not have reached into the item object.
  EXPECT_EQ(item.arCustomerCode, "2113333");

  // A read and a write carry the item unchanged, byte for byte.
  files_.CloseFile(3);
  const std::string before = dir_.Bytes("QZA1.DAT");
  ASSERT_TRUE(files_.OpenRecordFile(3, "F:QZA1.DAT", 256).ok());
  ASSERT_TRUE(b.CurrentItemWrite(3, 1).ok());
  files_.CloseFile(3);
  EXPECT_EQ(dir_.Bytes("QZA1.DAT"), before);

  // ItemKeyOf gets copies of the fields, so b keeps its values whatever the call does to its
  // arguments. The result comes back in key.
  std::string code = b.arCustomerCode, type = b.arItemType, doc = b.arDocument, key;
  ItemKeyOf(code, type, doc, key);
  // The code fills ten places, the type C follows, and the document number 45 stands at the right
  // end behind blanks.
  EXPECT_EQ(key, "2113333   C       45");
}

// Both tables are first given a record with integer zeros where decimals belong, then a filled
// record that makes the round trip through a second object.
TEST_F(ValueListTest, TablesReadIntegerZerosAsDecimals) {
  ASSERT_TRUE(files_.OpenRecordFile(1, "F:QZA2.TBL", 128).ok());
  ASSERT_TRUE(files_.PutValues(1, 1, {"", "", 0, 0, "", "", 0}).ok());
  TermsRecord terms(files_);
  // Starting from 1 makes the later zero a result of the read and not of the constructor.
  terms.termsValue3 = Decimal::FromInt(1);
  ASSERT_TRUE(terms.TermsRead(1, 1).ok());
  EXPECT_TRUE(terms.termsValue3.IsZero());
  EXPECT_TRUE(terms.termsValue4.IsZero());
  EXPECT_TRUE(terms.termsValue7.IsZero());
  terms.termsValue1 = "NET 30";
  terms.termsValue7 = Decimal::FromScaled(15, -1);
  ASSERT_TRUE(terms.TermsWrite(1, 2).ok());
  TermsRecord t2(files_);
  ASSERT_TRUE(t2.TermsRead(1, 2).ok());
  EXPECT_EQ(t2.termsValue1, "NET 30");
  EXPECT_EQ(t2.termsValue7, Decimal::FromScaled(15, -1));
  // Channel 1 is used for both tables, so the first must be closed before the second is opened.
  files_.CloseFile(1);

  ASSERT_TRUE(files_.OpenRecordFile(1, "F:QZA4.TBL", 128).ok());
  ASSERT_TRUE(files_.PutValues(1, 1, {"", 0, 0, "", 0, 0, "", 0, 0, ""}).ok());
  TaxRecord tax(files_);
  ASSERT_TRUE(tax.TaxRead(1, 1).ok());
  EXPECT_TRUE(tax.taxValue9.IsZero());
  tax.taxValue1 = "STATE";
  // 625 at scale -4 is 0.0625, so four decimal places have to survive.
  tax.taxValue2 = Decimal::FromScaled(625, -4);
  tax.taxValue10 = "END";
  ASSERT_TRUE(tax.TaxWrite(1, 2).ok());
  TaxRecord tax2(files_);
  ASSERT_TRUE(tax2.TaxRead(1, 2).ok());
  EXPECT_EQ(tax2.taxValue1, "STATE");
  EXPECT_EQ(tax2.taxValue2, Decimal::FromScaled(625, -4));
  EXPECT_EQ(tax2.taxValue10, "END");
}

// Supplies the file table row from which CreditLimitOf finds its table. The name and the 64 in
// this row must agree with the file that MakeTable creates, or the look-up would not reach the
// prepared records.
class CreditLimitTest : public RecordTest {
 protected:
  CreditLimitTest() {
    auto& row = table_.cell[kRowCreditLimitTable];
    row[1] = "F";
    row[2] = "F";
    row[4] = "64";
    row[5] = "QZA5.TBL";
  }
  // Creates twenty empty records and then overwrites number 3 with a limit of 2500, so the tests
  // have a filled record, empty ones and numbers past the end. Channel 7 is closed again because
  // the look-up opens the file itself on the channel it is given.
  void MakeTable() {
    ASSERT_TRUE(files_.OpenRecordFile(7, "F:QZA5.TBL", 64).ok());
    for (int n = 1; n <= 20; ++n) ASSERT_TRUE(files_.PutValues(7, n, {"", 0, "", ""}).ok());
    CreditLimitRecord r(files_);
    r.creditText1 = "GOLD";
    r.creditLimit = Decimal::FromInt(2500);
    ASSERT_TRUE(r.CreditLimitWrite(7, 3).ok());
    files_.CloseFile(7);
  }
  FileTable table_;
};

// Zero and blank codes, with or without leading blanks, give the limit 999999 without a look-up.
// MakeTable is not called, and the last check shows that the look-up did not create the file
// either.
TEST_F(CreditLimitTest, CodeZeroOrBlankNeedsNoFile) {
  for (const char* code : {"0", " 0", "", "  "}) {
    Decimal limit = Decimal::FromInt(1);
    ASSERT_TRUE(CreditLimitOf(files_, net_, table_, 5, code, limit).ok());
    EXPECT_EQ(limit, Decimal::FromInt(999999)) << "'" << code << "'";
  }
  EXPECT_FALSE(files_.IsOpen(5));
  EXPECT_FALSE(FileExists("F:QZA5.TBL"));
}

TEST_F(CreditLimitTest, LooksUpTheTableAndClosesIt) {
  MakeTable();
  Decimal limit;
  // The code is the record number as text, and a leading blank does not matter: " 3" finds record
  // 3.
  ASSERT_TRUE(CreditLimitOf(files_, net_, table_, 5, " 3", limit).ok());
  EXPECT_EQ(limit, Decimal::FromInt(2500));
  // The channel is free again after each look-up, which is what lets the next calls use 5 once
  // more.
  EXPECT_FALSE(files_.IsOpen(5));
  ASSERT_TRUE(CreditLimitOf(files_, net_, table_, 5, "4", limit).ok());
  EXPECT_TRUE(limit.IsZero());  // a table record never filled
  // Number 25 lies past the twenty records. That is no error: the call succeeds and the limit is
  // zero, just as for the empty record 4.
  ASSERT_TRUE(CreditLimitOf(files_, net_, table_, 5, "25", limit).ok());
  EXPECT_TRUE(limit.IsZero());  // beyond the table
}

TEST_F(CreditLimitTest, FailuresLeaveTheCallersFilesAlone) {
  MakeTable();
  // Channel 5 is already taken, so the look-up has to fail. It must set the limit to zero and
  // leave the caller's file open under its own name, not close a channel it did not open.
  ASSERT_TRUE(files_.OpenRecordFile(5, "F:OTHER.DAT", 16).ok());
  Decimal limit = Decimal::FromInt(1);
  EXPECT_FALSE(CreditLimitOf(files_, net_, table_, 5, "3", limit).ok());
  EXPECT_TRUE(limit.IsZero());
  EXPECT_TRUE(files_.IsOpen(5));
  EXPECT_EQ(files_.DosName(5), "F:OTHER.DAT");
  // A negative code fails even on a free channel, and that channel must not be left open.
  EXPECT_FALSE(CreditLimitOf(files_, net_, table_, 6, "-2", limit).ok());
  EXPECT_FALSE(files_.IsOpen(6));
}

}  // namespace
}  // namespace qz
