// File initialization: the files each choice makes, the erase question, the
// station dialog and the selection loop, driven with key scripts on a
// headless program.
#include <gtest/gtest.h>

#include "data/index.h"
#include "data/index_check.h"
#include "data/records/daily_transaction.h"
#include "screen/primitives.h"
#include "screen/ui.h"
#include "setup/fileset.h"
#include "setup/store_files.h"
#include "tests/setup/store_fixture.h"

namespace qz::testing {
namespace {

// Runs the file initialization choices on a store with the test file table and then looks at what
// they left: file sizes, raw bytes, index checks, records read back and the text on the screen.
// Run starts a new Program with a key script for each call, while the files on disk stay, so a
// second Run in the same test meets the files of the first. After a Run, program_ is the latest
// program, and its screen and bell count belong to that run alone.
class FilesetTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallTestTable();
  }
  // The characters of a screen row as stored (code page 437 bytes).
  std::string Row(int row) {
    // Column c ends up at index c - 1, so a substr starting at 1 begins at column 2.
    std::string out;
    for (int c = 1; c <= 80; ++c) out.push_back(static_cast<char>(program_->ui.screen.ch(row, c)));
    return out;
  }
  // Runs choices with a key script (the answers the choices ask for).
  void Run(const std::string& keys, std::initializer_list<int> choices) {
    Program& p = NewProgram(keys);
    Fileset f(p);
    for (int c : choices) f.RunChoice(c);
  }
  // Integer division ignores an incomplete last record: 400 bytes of 128 count as 3. Tests that
  // need an exact size compare SizeOf instead.
  int Records(const std::string& file, int length) {
    return static_cast<int>(SizeOf(file) / length);
  }
};

TEST_F(FilesetTest, CustomerMasterCreatedWithoutQuestionWhenAbsent) {
  Run("", {kChoiceCustomer});
  EXPECT_EQ(SizeOf("QzC1.Dat"), 0);
  EXPECT_EQ(SizeOf("QzC1.MAP"), 128);
  EXPECT_EQ(SizeOf("QzC1.IDX"), 1024);
  IndexCheckResult check = CheckIndex("F:QzC1.IDX");
  EXPECT_TRUE(check.ok) << check.fault;
  EXPECT_EQ(check.entries, 0u);
  std::string map = ReadBytes("QzC1.MAP");
  EXPECT_EQ(map[0], 11);  // key length 10 + 1
  EXPECT_EQ(map[12], 2);  // two keys
  EXPECT_EQ(Row(25).find("Exists"), std::string::npos);
}

TEST_F(FilesetTest, EraseQuestionNoKeepsFileByteForByte) {
  Run("", {kChoiceCustomer});
  WriteBytes("QzC1.Dat", std::string(248, 'x'));
  // Taken after the file is filled with x, so the comparison below covers this content too.
  const auto before = DirectoryFiles(".");
  Run("N", {kChoiceCustomer});
  EXPECT_EQ(DirectoryFiles("."), before);
  // The answer is echoed behind the question, here as the 36th character of the row.
  EXPECT_EQ(Row(25).substr(0, 36), "File 10 Exists - Erase It ? (Y,N)  N");
}

TEST_F(FilesetTest, EraseQuestionYesRecreatesAfterMessage) {
  Run("", {kChoiceCustomer});
  WriteBytes("QzC1.Dat", std::string(248, 'x'));
  // The x is passed over and the same question then takes the Y.
  Run("xY", {kChoiceCustomer});  // anything but Y or N is not taken
  EXPECT_EQ(SizeOf("QzC1.Dat"), 0);
  EXPECT_NE(Row(22).find("Initializing  10"), std::string::npos) << Row(22);
  EXPECT_TRUE(CheckIndex("F:QzC1.IDX").ok);
}

TEST_F(FilesetTest, TicketMasterRecreatesDailyAndSummaryWithoutAsking) {
  // Old contents for the files that go with the ticket master: three daily and two summary
  // records. None of them may survive, and the script is empty, so there is no answer for a
  // question about them.
  WriteBytes("QzR2.Trn", std::string(128 * 3, 'x'));
  WriteBytes("QzR3.Trn", std::string(96 * 2, 'x'));
  WriteBytes("TQzR2.Trn", "old closed copy");
  WriteBytes("TQzR2.IDX", "old");
  Run("", {kChoiceTicket});
  EXPECT_EQ(SizeOf("QzR1.Dat"), 0);
  EXPECT_TRUE(CheckIndex("F:QzR1.IDX").ok);
  EXPECT_EQ(ReadBytes("QzR1.MAP")[12], 3);  // three keys
  EXPECT_EQ(ReadBytes("QzR1.MAP")[0], 18);  // key length 17 + 1
  EXPECT_EQ(SizeOf("QzR3.Trn"), 0);
  EXPECT_FALSE(fs::exists("TQzR2.Trn"));
  EXPECT_FALSE(fs::exists("TQzR2.IDX"));

  // The daily file holds only record 1, keyed with eight tildes.
  EXPECT_EQ(Records("QzR2.Trn", 128), 1);
  IndexCheckResult check = CheckIndex("F:QzR2.IDX");
  ASSERT_TRUE(check.ok) << check.fault;
  EXPECT_EQ(check.entries, 1u);
  auto entries = ListIndexPair("QzR2.IDX", "QzR2.MAP");
  ASSERT_EQ(entries.size(), 1u);
  // A tilde sorts after all ASCII letters and digits, so this key stays behind ordinary keys in
  // the index.
  EXPECT_EQ(entries[0].key, "~~~~~~~~");
  EXPECT_EQ(entries[0].record, 1u);
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "F:QzR2.Trn", 128).ok());
  DailyRecord daily(files);
  ASSERT_TRUE(daily.DailyRead(1, 1).ok());
  EXPECT_EQ(daily.dailyKey, "~~~~~~~~");
  EXPECT_EQ(daily.dailyType, "");
}

TEST_F(FilesetTest, SalesMasterRecreatesSecondSalesFileWithoutAsking) {
  // Seven records of x, so that both the new size and the new content differ from the old file.
  WriteBytes("QzS2.Dat", std::string(64 * 7, 'x'));
  Run("", {kChoiceSalesMaster});
  EXPECT_EQ(Records("QzS1.Dat", 64), 200);
  // Comparing the bytes with the first sales file covers the 200 records and their content at
  // once.
  EXPECT_EQ(ReadBytes("QzS2.Dat"), ReadBytes("QzS1.Dat"));
}

TEST_F(FilesetTest, PriceListAndQuickLoadHoldHundredRecordsEach) {
  Run("", {kChoicePriceList});
  EXPECT_EQ(Records("QzP1.Dat", 128), 100);
  EXPECT_EQ(SizeOf("QzP0.Trn"), 100 * 48);
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "F:QzP1.Dat", 128).ok());
  std::string d, star;
  int k = 0;
  // Each value checked here has its place in the record: the letter D, the record's own number and
  // a star. Reading 37 rather than 1 shows that the number follows the record.
  ASSERT_TRUE(files.GetValues(1, 37, {&d, &k, &star}).ok());
  EXPECT_EQ(d, "D");
  EXPECT_EQ(k, 37);
  EXPECT_EQ(star, "*");
}

TEST_F(FilesetTest, TextControlFilesHoldTheirLines) {
  auto lines = [](const std::string& f) {
    std::string s = ReadBytes(f);
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  };
  // Choice 4 runs the station dialog: 3 workstations, then Esc for the
  // "must initialize" notice.
  Run("3{CR}{ESC}", {kChoiceRetailControl, kChoiceOperators, kChoiceArControl, kChoiceCompany});
  EXPECT_EQ(lines("QzRC.Mas"), 150);
  EXPECT_EQ(lines("QzO1.Mas"), 40);
  EXPECT_EQ(lines("QzA0.Mas"), 25);
  EXPECT_EQ(lines("QzB1.Mas"), 1);

  FileLayer files;
  ASSERT_TRUE(files.OpenTextInput(1, "QzO1.Mas").ok());
  std::string name;
  int n = 0;
  std::vector<int> numbers;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(files.ReadText(1, {&name, &n}).ok());
    numbers.push_back(n);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 0, 0}));
  // The company file reads as 21 empty values.
  ASSERT_TRUE(files.OpenTextInput(2, "QzB1.Mas").ok());
  std::vector<std::string> company(21);
  // One reference for each string lets a single ReadText fill all 21. The references point into
  // company, so it must not be resized while they are in use.
  std::vector<ValueRef> refs;
  for (auto& v : company) refs.emplace_back(&v);
  ASSERT_TRUE(files.ReadText(2, refs).ok());
  EXPECT_EQ(company, std::vector<std::string>(21));
}

TEST_F(FilesetTest, TablesAndJournal) {
  // None of these choices gets any key, so each must finish without waiting for an answer.
  Run("", {kChoiceTaxTable, kChoiceCreditLimitTable, kChoiceTermsTable, kChoiceMessageTable,
           kChoiceDepartments, kChoicePickupJournal, kChoiceSummary, kChoiceArCurrentItems,
           kChoiceArPostings});
  EXPECT_EQ(Records("QzA4.Dat", 64), 20);
  EXPECT_EQ(Records("QzA5.Dat", 64), 20);
  EXPECT_EQ(Records("QzA2.Dat", 64), 10);
  EXPECT_EQ(Records("QzM1.Dat", 128), 30);
  EXPECT_EQ(Records("QzD1.Dat", 128), 20);
  EXPECT_EQ(SizeOf("QzR3.Trn"), 0);
  EXPECT_TRUE(CheckIndex("F:QzA1.IDX").ok);
  EXPECT_TRUE(CheckIndex("F:QzA3.IDX").ok);
  // The first byte of the map is the key length plus 1, so 21 stands for a key of 20.
  EXPECT_EQ(ReadBytes("QzA1.MAP")[0], 21);

  // The pick-up journal: record 1 only, first integer 2, the rest blank or 0.
  std::string journal = ReadBytes("QzJ1.Dat");
  // The checks below cover the whole record: 2 + 22 + 2 + 6 + 18 = 50 bytes. The integer 2 is
  // stored low byte first, and its string needs an explicit length because it contains a zero
  // byte.
  ASSERT_EQ(journal.size(), 50u);
  EXPECT_EQ(journal.substr(0, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(journal.substr(2, 22), std::string(22, ' '));
  EXPECT_EQ(journal.substr(24, 2), std::string(2, '\0'));
  EXPECT_EQ(journal.substr(26, 6), std::string(6, ' '));
  EXPECT_EQ(journal.substr(32, 18), std::string(18, '\0'));

  // A terms record reads back with decimal zeros; the departments carry "1".
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "F:QzA2.Dat", 64).ok());
  std::string t1, t2;
  Decimal v3, v4;
  // Record 10 is the last of the terms file, so reading it also shows that the values were written
  // to the end.
  ASSERT_TRUE(files.GetValues(1, 10, {&t1, &t2, &v3, &v4}).ok());
  EXPECT_TRUE(v3.IsZero());
  ASSERT_TRUE(files.OpenRecordFile(2, "F:QzD1.Dat", 128).ok());
  std::string a, b, fourth;
  Decimal c;
  ASSERT_TRUE(files.GetValues(2, 20, {&a, &b, &c, &fourth}).ok());
  EXPECT_EQ(fourth, "1");
}

TEST_F(FilesetTest, StationTotalUpWritesRecordsAndAsksForRetailControl) {
  // The file has one record for the total and one for each workstation: 2 give 3 records, 4 give
  // 5. The Esc answers the notice that appears when the total is set up.
  Run("2{CR}{ESC}", {26});
  EXPECT_EQ(SizeOf("Qz2.Mas"), 3 * 64);
  Run("4{CR}{ESC}", {26});
  EXPECT_EQ(SizeOf("Qz2.Mas"), 5 * 64);
  EXPECT_NE(Row(22).find(" * You MUST Initialize -RETAIL CONTROL FILE- Next *"), std::string::npos)
      << Row(22);
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "Qz2.Mas", 64).ok());
  std::string total, v2, v3, dev1, dev2;
  ASSERT_TRUE(files.GetValues(1, 1, {&total, &v2, &v3}).ok());
  EXPECT_EQ(total, "4");
  // Record 5 belongs to workstation 4, since record 1 holds the total.
  ASSERT_TRUE(files.GetValues(1, 5, {&dev1, &dev2}).ok());
  EXPECT_EQ(dev1, "9");
  EXPECT_EQ(dev2, "");
}

TEST_F(FilesetTest, StationTotalDownWritesFewerRecordsSilently) {
  Run("4{CR}{ESC}", {26});
  // This script has no Esc, because a lower total brings no notice to answer.
  Run("2{CR}", {26});
  EXPECT_EQ(SizeOf("Qz2.Mas"), 5 * 64);  // records 4 and 5 stay
  EXPECT_EQ(Row(22).find("MUST"), std::string::npos);
  // The row still shows the total found at the start, 4, while the newly entered 2 is in
  // FieldResult.
  EXPECT_NE(Row(22).find(" Total WorkStations Now = 4"), std::string::npos) << Row(22);
  EXPECT_EQ(program_->ui.FieldResult, "2");
}

TEST_F(FilesetTest, OneWorkstationShowsNoTotalAndKeepsRecordOneValues) {
  Run("1{CR}{ESC}", {26});
  EXPECT_EQ(SizeOf("Qz2.Mas"), 128);
  // Values 2 and 3 of record 1, set by the installation, survive a new total.
  {
    FileLayer files;
    ASSERT_TRUE(files.OpenRecordFile(1, "Qz2.Mas", 64).ok());
    ASSERT_TRUE(files.PutValues(1, 1, {Value("1"), Value("LPT1"), Value("X")}).ok());
  }
  // The 128 bytes of one workstation show the total empty; so the same total
  // again is a total above the old one, and the retail control file is asked
  // for.
  Run("1{CR}", {26});
  EXPECT_NE(Row(22).find(" * You MUST Initialize -RETAIL CONTROL FILE- Next *"), std::string::npos)
      << Row(22);
  {
    Program& p = NewProgram("");
    Fileset f(p);
    StoreFiles store({p.files, p.net, p.idx, p.run.FileTable}, f);
    std::string total = "?", v2, v3;
    bool found = false;
    ASSERT_TRUE(store.ReadStationHeader(&total, &v2, &v3, &found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(total, "");  // " Total WorkStations Now = " and nothing after it
    EXPECT_EQ(v2, "LPT1");
  }
  FileLayer files;
  ASSERT_TRUE(files.OpenRecordFile(1, "Qz2.Mas", 64).ok());
  std::string total, v2, v3;
  ASSERT_TRUE(files.GetValues(1, 1, {&total, &v2, &v3}).ok());
  EXPECT_EQ(total, "1");
  EXPECT_EQ(v2, "LPT1");
  EXPECT_EQ(v3, "X");
}

TEST_F(FilesetTest, ZeroWorkstationsIsAskedAgain) {
  // The 0 and the empty entry each ring the bell and are asked again; then 3 is taken and gives 3
  // + 1 records.
  Run("0{CR}{CR}3{CR}{ESC}", {26});
  EXPECT_EQ(program_->ui.bell_count, 2);
  EXPECT_EQ(SizeOf("Qz2.Mas"), 4 * 64);
}

TEST_F(FilesetTest, SelectionLoopBeepsOutsideTheMenuAndIgnoresTwoAndTwenty) {
  // Two digits complete a choice at once, while a single digit needs Enter. The script therefore
  // reads as 0, 21, 25, 2, 20 and Esc.
  Program& p = NewProgram("0{CR}21252{CR}20{ESC}");
  Fileset f(p);
  f.SelectionLoop();
  EXPECT_EQ(p.ui.bell_count, 3);              // 0, 21 and 25
  EXPECT_EQ(DirectoryFiles(".").size(), 2u);  // only the file table and key tables
  EXPECT_EQ(Row(25).substr(0, 26), "Select File To Initialize ");
}

TEST_F(FilesetTest, SelectionLoopRunsChoicesUntilEscape) {
  Program& p = NewProgram(
      "10"
      "18{ESC}");
  Fileset f(p);
  // The menu is drawn by a separate call so that its text, colours and frame can be checked before
  // the loop uses up the keys.
  f.DrawMenu();
  EXPECT_EQ(Row(3).substr(1, 23), " *** CONTROL FILES *** ");
  EXPECT_EQ(Row(17).substr(1, 19), "10 Customer Master ");
  EXPECT_EQ(Row(14).substr(41, 22), "26 Set Station Devices");
  // Headings in colour 1, items in colour 0.
  EXPECT_EQ(p.ui.screen.attr(3, 5), ColorAttribute(1));
  EXPECT_EQ(p.ui.screen.attr(13, 45), ColorAttribute(1));
  EXPECT_EQ(p.ui.screen.attr(17, 3), ColorAttribute(0));
  EXPECT_EQ(p.ui.screen.attr(14, 43), ColorAttribute(0));
  EXPECT_EQ(p.ui.screen.ch(2, 1), 201);  // box from (2, 1) to (21, 80)
  EXPECT_EQ(p.ui.screen.ch(21, 80), 188);
  EXPECT_EQ(p.ui.screen.ch(2, 40), 203);  // the divider: top tee, line, bottom tee
  EXPECT_EQ(p.ui.screen.ch(12, 40), 186);
  EXPECT_EQ(p.ui.screen.ch(21, 40), 202);
  f.SelectionLoop();
  // Choice 10 made the first index and choice 18 the second, so the loop went on after the first
  // one finished.
  EXPECT_TRUE(CheckIndex("F:QzC1.IDX").ok);
  EXPECT_TRUE(CheckIndex("F:QzA1.IDX").ok);
}

TEST_F(FilesetTest, ConfirmNeedsYes) {
  {
    // Small letters count as answers too: n refuses here and y accepts below.
    Program& p = NewProgram("n");
    EXPECT_FALSE(Fileset(p).Confirm());
    EXPECT_NE(ScreenText(p.ui).find("******* WARNING *******"), std::string::npos);
    EXPECT_EQ(Row(25).substr(0, 14), "Proceed? (Y,N)");
  }
  Program& p = NewProgram("y");
  EXPECT_TRUE(Fileset(p).Confirm());
}

// A row that describes no file, or whose names platform/paths refuses, is
// refused with a message and nothing changes.
TEST_F(FilesetTest, RefusedRowsChangeNothing) {
  struct Case {
    int row;
    std::string length, name, key_length;
    int choice;
    const char* fault = "";  // the reason on the message bar
  } cases[] = {
      {1, "0", "QzC1.Dat", "10", kChoiceCustomer},
      {1, "248", "../QzC1.Dat", "10", kChoiceCustomer},
      {1, "248", "QzC1.Dat", "", kChoiceCustomer},
      {1, "248", "QzC1.Dat", "200", kChoiceCustomer},
      {6, "40", "QzJ1.Dat", "", kChoicePickupJournal},
      {1, "200", "QzC1.Dat", "10", kChoiceCustomer},
      {2, "128", "QzR1.Dat", "17", kChoiceTicket},
      {20, "64", "a/b.Dat", "", kChoiceSalesMaster},
      {4, "128", "Qz/R2.Trn", "8", kChoiceTicket},
      {17, "128", "", "", kChoiceMessageTable, "row 17 (): record length 128 but no file name"},
      {9, "128", "../QzA2.Dat", "20", kChoiceArPostings,
       "row 9 (../QzA2.Dat): the name leaves its drive's directory"},
  };
  check_file_table_ = false;  // the rows are refused by the choice itself
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.length + " " + c.key_length);
    std::vector<TableRow> rows = TestTableRows();
    rows[c.row - 1].length = c.length;
    rows[c.row - 1].name = c.name;
    rows[c.row - 1].key_length = c.key_length;
    InstallTestTable(rows);
    WriteBytes("QzC1.Dat", "keep");
    WriteBytes("QzS1.Dat", "keep");
    WriteBytes("QzR1.Dat", "keep");
    WriteBytes("QzJ1.Dat", "keep");
    const auto before = DirectoryFiles(".");
    Run("{ESC}", {c.choice});
    EXPECT_EQ(DirectoryFiles("."), before);
    EXPECT_EQ(program_->ui.bell_count, 1);
    EXPECT_NE(Row(22).find(" * "), std::string::npos) << Row(22);
    EXPECT_NE(Row(22).find(c.fault), std::string::npos) << Row(22);
  }
  // A name without a dot is a name like any other.
  std::vector<TableRow> rows = TestTableRows();
  rows[kRowMessageTable - 1].name = "QzM1";
  InstallTestTable(rows);
  Run("", {kChoiceMessageTable});
  EXPECT_EQ(Records("QzM1", 128), 30);
}

// A drive mapped to a directory that is not there refuses the choice with
// the file and the directory, and nothing is made.
TEST_F(FilesetTest, ADriveWithoutItsDirectoryRefusesTheChoice) {
  setenv("QZ_DRIVES", "F=no-such-dir", 1);
  const auto before = DirectoryFiles(".");
  Run("{ESC}", {kChoiceCustomer});
  unsetenv("QZ_DRIVES");
  EXPECT_EQ(DirectoryFiles("."), before);
  EXPECT_EQ(program_->ui.bell_count, 1);
  EXPECT_NE(Row(22).find("F:QzC1.Dat: drive F is the directory no-such-dir"), std::string::npos)
      << Row(22);
}

// A record length too short for the values of a table: said so, and no
// half-made file is left.
TEST_F(FilesetTest, RecordTooShortForItsValuesLeavesNoFile) {
  std::vector<TableRow> rows = TestTableRows();
  // Eight bytes can not hold the values of a tax record, so the failure comes while the records
  // are being written and not from the table row itself.
  rows[kRowTaxTable - 1].length = "8";
  InstallTestTable(rows);
  Run("{ESC}", {kChoiceTaxTable});
  EXPECT_FALSE(fs::exists("QzA4.Dat"));
  EXPECT_EQ(program_->ui.bell_count, 1);
  // The message names the file concerned.
  EXPECT_NE(Row(22).find("QzA4.Dat"), std::string::npos) << Row(22);
}

}  // namespace
}  // namespace qz::testing
