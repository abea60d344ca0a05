// The recoveries of the daily transactions, the A/R postings and current
// items, the price list with its quick-load file and departments, and the
// summary transactions: each file's rule, the messages of missing files,
// and a key the index refuses.
#include "data/data_check.h"
#include "data/records/ar_item.h"
#include "data/records/daily_transaction.h"
#include "data/records/summary_transaction.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

// The fields the index key is joined from: type "A", number 12 and text "XYZ" give the key A12XYZ.
struct DailySeed {
  std::string type;
  int16_t int1;
  std::string text5;
};

// The parts of an item's key, set in fixed columns: the code padded to ten characters, the type,
// then the document right-aligned in nine, as in "5551234   C       10".
struct ItemSeed {
  std::string code, type, document;
};

class OtherFilesTest : public RecoveryTest {
 protected:
  // Record 1 is written as the defaults record, so seed i lands in record i + 2. No key is added
  // here; the index stays as it was until a recovery rebuilds it.
  void WriteDaily(const std::string& dos, int length, const std::vector<DailySeed>& seeds) {
    Program p;
    ASSERT_TRUE(p.files.OpenRecordFile(5, dos, length).ok());
    DailyRecord d(p.files);
    d.DailyDefaults();
    ASSERT_TRUE(d.DailyWrite(5, 1).ok());
    for (size_t i = 0; i < seeds.size(); ++i) {
      d.DailyDefaults();
      d.dailyType = seeds[i].type;
      d.dailyInt1 = seeds[i].int1;
      d.dailyText5 = seeds[i].text5;
      // This text is no part of the key, so finding it again after a recovery shows that the rest
      // of the record moved along with its key fields.
      d.dailyText6 = "CARRIED";
      ASSERT_TRUE(d.DailyWrite(5, static_cast<int>(i) + 2).ok());
    }
  }
  // Unlike the daily file, these files get no defaults record in front: seed i lands in record i +
  // 1, with i + 1 as its amount.
  void WriteItems(const std::string& dos, int length, const std::vector<ItemSeed>& seeds) {
    Program p;
    ASSERT_TRUE(p.files.OpenRecordFile(5, dos, length).ok());
    ArItemRecord item(p.files);
    for (size_t i = 0; i < seeds.size(); ++i) {
      item.ItemClear();
      item.arCustomerCode = seeds[i].code;
      item.arItemType = seeds[i].type;
      item.arDocument = seeds[i].document;
      item.arAmount1 = Decimal::FromInt(static_cast<int64_t>(i) + 1);
      ASSERT_TRUE(item.ItemWrite(5, static_cast<int>(i) + 1).ok());
    }
  }
};

// Six records go in and three come out. Records 3, 4 and 5 are dropped, but only 3 and 5 reach the
// reject file, because record 4 was already marked deleted.
TEST_F(OtherFilesTest, DailyTransactionsRuleAndARefusedKey) {
  const FileNames n = Names(kRowDaily);
  WriteDaily(n.dataFileName, n.recordLength,
             {{"A", 12, "XYZ"},       // record 2: key A12XYZ
              {"B", 3, ""},           // no text: dropped though not deleted
              {"D", 4, "OLD"},        // deleted
              {"C", 123, "LONGKEY"},  // key of 11 characters: refused
              {"E", 1, "Q"}});        // record 6: key E1Q
  // The key 1 picks the open daily transactions; 2 would pick the temporary file names instead.
  FileFix& fix = NewProgram("1{ESC}");
  fix.RecoverDaily();
  ASSERT_TRUE(fix.outcome().finished) << fix.outcome().message;
  EXPECT_EQ(fix.outcome().dropped, 3);
  EXPECT_EQ(fix.outcome().rejected, 2);
  // Entries come in key order, and "~" sorts after the letters, so the defaults record 1 is last.
  // Record 6 has moved up to number 3, closing the gaps left by the dropped records.
  std::vector<IndexEntryText> want = {{1, "A12XYZ", 2}, {1, "E1Q", 3}, {1, "~~~~~~~~", 1}};
  EXPECT_EQ(Entries(kRowDaily), want);
  Program p;
  ASSERT_TRUE(p.files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
  DailyRecord d(p.files);
  d.DailyRead(5, 3);
  EXPECT_EQ(d.dailyText5, "Q");
  EXPECT_EQ(d.dailyText6, "CARRIED");
  // Nothing was written under a number the index did not give out: the
  // records after the three kept ones are deleted fillers.
  for (int r = 4; r <= 6; ++r) {
    d.DailyRead(5, r);
    EXPECT_EQ(d.dailyType, "D") << r;
  }
  // The fillers, marked deleted, are no records missing from the index.
  DataCheckReport report = CheckKeyedData(p_->run.FileTable, "G:QzR2.IDX");
  // The text after << is evaluated only when the check fails, and then either a note or a fault
  // exists, so indexing element 0 is within bounds.
  EXPECT_TRUE(report.ok() && report.notes.empty())
      << (report.ok() ? report.notes[0] : report.faults[0]);
  const std::string rejects = Slurp("QzR2.REJ");
  EXPECT_EQ(rejects.substr(0, 6), "    3 ");
  // A reject entry is a six-character record number, the raw record and CR LF, so the second entry
  // begins at 6 + recordLength + 2.
  EXPECT_EQ(rejects.substr(static_cast<size_t>(n.recordLength) + 8, 6), "    5 ");
}

// Record 1 becomes the defaults record unread: a record 1 that held
// anything else is kept in the reject file.
TEST_F(OtherFilesTest, DailyRecordOneThatIsNotTheDefaultsIsKept) {
  const FileNames n = Names(kRowDaily);
  WriteDaily(n.dataFileName, n.recordLength, {{"A", 12, "XYZ"}});
  // A first run over a proper defaults record rejects nothing, which shows that the reject counted
  // further down comes from the damaged byte alone.
  NewProgram("1{ESC}").RecoverDaily();
  EXPECT_EQ(fix_->outcome().rejected, 0);
  Damage(kRowDaily, 1, 3, '\x01');
  // Taken after the damage and before the next run, because the recovery rewrites the data file
  // and the reject file must hold the old bytes.
  const std::string old = Bytes(kRowDaily);
  NewProgram("1{ESC}").RecoverDaily();
  ASSERT_TRUE(fix_->outcome().finished) << fix_->outcome().message;
  EXPECT_EQ(fix_->outcome().rejected, 1);
  EXPECT_EQ(Slurp("QzR2.REJ"),
            "    1 " + old.substr(0, static_cast<size_t>(n.recordLength)) + "\r\n");
}

TEST_F(OtherFilesTest, ClosedDailyTransactionsUseTheTemporaryNames) {
  // No temporary file exists yet, so choosing 2 ends in the message, which names the option
  // chosen.
  FileFix& fix = NewProgram("2{ESC}");
  fix.RecoverDaily();
  EXPECT_EQ(fix.outcome().message, "* File Not Found For Option 2 * ");
  const FileNames n = Names(kRowDaily);
  WriteDaily("F:TQzR2.Trn", n.recordLength, {{"A", 1, "X"}});
  NewProgram("2").RecoverDaily();
  EXPECT_TRUE(fix_->outcome().finished);
  EXPECT_TRUE(CheckIndex("F:TQzR2.IDX").ok);
  // Two entries: the defaults record that WriteDaily puts first, and the one seed.
  EXPECT_EQ(ListIndexPair(Host("F:TQzR2.IDX"), Host("F:TQzR2.MAP")).size(), 2u);
}

TEST_F(OtherFilesTest, PostingsAndCurrentItems) {
  const FileNames posting = Names(kRowArPostings);
  WriteItems(posting.dataFileName, posting.recordLength,
             {{"5551234", "C", "10"}, {"5551234", "P", ""}, {"5551234", "D", "11"}});
  NewProgram("{ESC}").RecoverPostings();
  // The deleted third record is left out without counting as a reject.
  EXPECT_EQ(fix_->outcome().rejected, 1);  // the blank document
  std::vector<IndexEntryText> want = {{1, "5551234   C       10", 1}};
  EXPECT_EQ(Entries(kRowArPostings), want);
  DataCheckReport report = CheckKeyedData(p_->run.FileTable, "G:QzA3.IDX");
  EXPECT_TRUE(report.ok() && report.notes.empty())
      << (report.ok() ? report.notes[0] : report.faults[0]);
  // The temporary postings are preferred when they exist.
  WriteItems("F:TQzA3.Trn", posting.recordLength, {{"5550000", "C", "7"}});
  NewProgram("").RecoverPostings();
  EXPECT_TRUE(CheckIndex("F:TQzA3.IDX").ok);
  // Both names have to go: with either file left, the recovery would still find postings to work
  // on.
  fs::remove("QzA3.Trn");
  fs::remove("TQzA3.Trn");
  NewProgram("{ESC}").RecoverPostings();
  EXPECT_EQ(fix_->outcome().message, " * No Postings Found * ");

  // Only the last two bytes unprintable: not damaged; the byte before: damaged.
  const FileNames items = Names(kRowArCurrentItems);
  WriteItems(items.dataFileName, items.recordLength,
             {{"5551111", "C", "1"}, {"5552222", "C", "2"}});
  Damage(kRowArCurrentItems, 1, items.recordLength - 1, '\x01');
  Damage(kRowArCurrentItems, 1, items.recordLength - 2, '\x01');
  Damage(kRowArCurrentItems, 2, items.recordLength - 3, '\x01');
  NewProgram("{ESC}").RecoverCurrentItems();
  EXPECT_EQ(fix_->outcome().bad, 1);
  std::vector<IndexEntryText> items_want = {{1, "5551111   C        1", 1}};
  EXPECT_EQ(Entries(kRowArCurrentItems), items_want);
}

TEST_F(OtherFilesTest, PriceListQuickLoadAndDepartments) {
  const FileNames price = Names(kRowPriceList);
  const FileNames dept = Names(kRowDepartments);
  {
    Program p;
    ASSERT_TRUE(p.files.OpenRecordFile(5, price.dataFileName, price.recordLength).ok());
    // Values follow the record's field order. The blanks around SHIRT and PAIR are there to be
    // trimmed; the checks after the recovery expect the bare words.
    std::vector<Value> shirt{"S", 1, "  SHIRT  "};
    for (int i = 0; i < 10; ++i) {
      shirt.emplace_back(" PAIR ");
      shirt.emplace_back(Decimal::FromInt(i));
    }
    for (int i = 0; i < 10; ++i) shirt.emplace_back(i);
    ASSERT_TRUE(p.files.PutValues(5, 1, shirt).ok());
    ASSERT_TRUE(p.files.OpenRecordFile(6, dept.dataFileName, dept.recordLength).ok());
    std::vector<Value> d{"DRY", "CLEAN", Decimal::FromInt(3), "1"};
    // Amounts 100 to 111 are all nonzero, so the later comparison with zero can pass only if the
    // recovery cleared them.
    for (int i = 0; i < 12; ++i) d.emplace_back(Decimal::FromInt(100 + i));
    d.insert(d.end(), {Value(7), Value("A"), Value("B"), Value(Decimal::FromInt(9))});
    ASSERT_TRUE(p.files.PutValues(6, 2, d).ok());
  }
  // The damaged record is rejected and its place is filled with a default description, "Category
  // 7", rather than being closed up.
  Damage(kRowPriceList, 7, 5, '\x02');
  FileFix& fix = NewProgram("{ESC}");
  fix.RecoverPriceList();
  ASSERT_TRUE(fix.outcome().finished) << fix.outcome().message;
  EXPECT_EQ(fix.outcome().rejected, 1);
  Program p;
  ASSERT_TRUE(p.files.OpenRecordFile(5, price.dataFileName, price.recordLength).ok());
  ASSERT_TRUE(p.files.OpenRecordFile(6, "F:QzP0.Trn", 48).ok());
  ASSERT_TRUE(p.files.OpenRecordFile(7, dept.dataFileName, dept.recordLength).ok());
  struct Case {
    int record;
    // Default descriptions count from 1 to 10 and start over: record 20 gives Category 10 and
    // record 23 gives Category 3. Record 1 keeps its own text.
    const char* description;
  } cases[] = {{1, "SHIRT"}, {7, "Category 7"}, {20, "Category 10"}, {23, "Category 3"}};
  for (const Case& c : cases) {
    std::string v1, v3, q1, q2;
    int v2 = 0, q3 = 0;
    ASSERT_TRUE(p.files.GetValues(5, c.record, {&v1, &v2, &v3}).ok());
    EXPECT_EQ(v3, c.description) << c.record;
    ASSERT_TRUE(p.files.GetValues(6, c.record, {&q1, &q2, &q3}).ok());
    // The quick-load file carries the same description under the same record number, padded to 20
    // characters.
    EXPECT_EQ(q2, LeftJustified(c.description, 20)) << c.record;
  }
  std::string pair_text;
  std::string v1, v3;
  int v2 = 0;
  // Fewer targets than fields are passed, so just the leading four are read; the fourth is the
  // text of the first pair.
  ASSERT_TRUE(p.files.GetValues(5, 1, {&v1, &v2, &v3, &pair_text}).ok());
  EXPECT_EQ(pair_text, "PAIR");
  // Departments keep their texts and lose their twelve amounts.
  std::string t1, t2, t4;
  Decimal d3, amount5, amount16;
  std::vector<Decimal> amounts(12);
  // Targets must stand in field order. The digits in the names are field positions: four fields,
  // the twelve amounts as 5 to 16, then 17 and 18.
  std::vector<ValueRef> refs{&t1, &t2, &d3, &t4};
  for (Decimal& a : amounts) refs.emplace_back(&a);
  int i17 = 0;
  std::string t18;
  refs.emplace_back(&i17);
  refs.emplace_back(&t18);
  ASSERT_TRUE(p.files.GetValues(7, 2, refs).ok());
  EXPECT_EQ(t2, "CLEAN");
  EXPECT_EQ(i17, 7);
  EXPECT_EQ(t18, "A");
  for (const Decimal& a : amounts) EXPECT_TRUE(a == Decimal());
  EXPECT_EQ(Bytes(kRowDepartments).size(), 20u * static_cast<size_t>(dept.recordLength));
}

TEST_F(OtherFilesTest, SummaryTransactions) {
  // The store starts without a summary file, so the first run can only report that.
  FileFix& fix = NewProgram("{ESC}");
  fix.RecoverSummary();
  EXPECT_EQ(fix.outcome().message, " * No Summary Transactions Found * ");
  const FileNames n = Names(kRowSummary);
  {
    Program p;
    ASSERT_TRUE(p.files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
    SummaryRecord s(p.files);
    for (int r = 1; r <= 3; ++r) {
      s.summaryKey = "KEY" + std::to_string(r);
      s.summaryText1 = "T";
      ASSERT_TRUE(s.SummaryWrite(5, r).ok());
    }
  }
  Damage(kRowSummary, 3, 2, '\x04');
  // Saved before the recovery overwrites records 1 and 3, to compare with what the reject file
  // keeps of them.
  const std::string old = Bytes(kRowSummary);
  NewProgram("{ESC}").RecoverSummary();
  EXPECT_TRUE(fix_->outcome().finished);
  // Record 1, which the recovery makes the empty record, and the damaged one.
  EXPECT_EQ(fix_->outcome().rejected, 2);
  const size_t length = static_cast<size_t>(n.recordLength);
  EXPECT_EQ(Slurp("QzR3.REJ"), "    1 " + old.substr(0, length) + "\r\n    3 " +
                                   old.substr(2 * length, length) + "\r\n");
  Program p;
  ASSERT_TRUE(p.files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
  SummaryRecord s(p.files);
  // KEY2 stays in record 2 because record 1 is reserved for the empty record. Record 3 is not cut
  // off but turned into another empty one.
  const char* want[] = {"~~~~~~~~", "KEY2", "~~~~~~~~"};
  for (int r = 1; r <= 3; ++r) {
    s.SummaryRead(5, r);
    EXPECT_EQ(s.summaryKey, want[r - 1]) << r;
  }
  // The object still holds record 3 from the last pass of the loop; its old text "T" must be gone
  // along with its key.
  EXPECT_EQ(s.summaryText1, "");
}

}  // namespace
}  // namespace qz::testing
