// ARROLL run headless on small stores: the aging of the balances byte by
// byte, the selection, the retiring of items, the files left as they were
// after Escape, another station's change during a roll, and rolls killed at
// seeded points and then finished.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "ar/roll.h"
#include "ar/roll_journal.h"
#include "data/data_check.h"
#include "data/file_names.h"
#include "data/locking.h"
#include "data/records/keys.h"
#include "data/rewrite_journal.h"
#include "frame/startup.h"
#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "print/sorted_extract.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

constexpr int kRecLen = 248;
constexpr char kRollDate[] = "070488";  // the tests' run date, 07-04-1988

Decimal D(const char* text) { return Decimal::FromText(text); }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Balances {
  const char* previous = "0";
  const char* current = "0";
  const char* charges = "0";
  const char* payments = "0";
  const char* finance = "0";
  const char* age1 = "0";
  const char* age2 = "0";
  const char* age3 = "0";
};

// The bytes of the rolled fields in a 248-byte customer record.
void PutRolled(std::string& rec, const Balances& b, const std::string& date) {
  rec.replace(169, 6, date);
  rec.replace(182, 4, EncodeAmount(D(b.payments)));
  rec.replace(206, 4, EncodeAmount(D(b.previous)));
  rec.replace(210, 4, EncodeAmount(D(b.current)));
  rec.replace(214, 4, EncodeAmount(D(b.charges)));
  rec.replace(218, 4, EncodeAmount(D(b.age1)));
  rec.replace(222, 4, EncodeAmount(D(b.age2)));
  rec.replace(226, 4, EncodeAmount(D(b.age3)));
  rec.replace(234, 4, EncodeAmount(D(b.finance)));
}

class RollTest : public StoreTest {
 protected:
  RunResult Roll(const std::string& keys, int station = 0) {
    return RunProgram("arroll", dir_, keys, station);
  }

  // Changes a customer's working values through its record module.
  void Change(int rec, const std::function<void(CustomerRecord&)>& change) {
    Program& p = *p_;
    CustomerRecord c(p.files, p.net);
    ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
    ASSERT_TRUE(c.CustomerRead(rec).ok());
    change(c);
    ASSERT_TRUE(c.CustomerWrite(rec).ok());
    p.files.CloseFile(1);
    p.idx.IdxFileOp("K", 1);
  }

  int Account(const std::string& code, const std::string& cycle, const Balances& b = {},
              const std::string& type = "A") {
    int rec = AddCustomer({code, "ROLL" + code.substr(0, 3), "", type});
    Change(rec, [&](CustomerRecord& c) {
      c.billingCycle = cycle;
      c.previousBalance = D(b.previous);
      c.currentBalance = D(b.current);
      c.currentCharges = D(b.charges);
      c.currentPayments = D(b.payments);
      c.currentFinanceCharge = D(b.finance);
      c.age1Balance = D(b.age1);
      c.age2Balance = D(b.age2);
      c.age3Balance = D(b.age3);
      c.ytdFinanceCharges = D("12.34");
    });
    return rec;
  }

  std::string Record(const std::string& data, int rec) {
    return data.substr(static_cast<size_t>(rec - 1) * kRecLen, kRecLen);
  }

  // The items of a code still in key 1 of the current items' index.
  int ItemsLeft(const std::string& code) {
    std::string code10 = code + std::string(10 - code.size(), ' ');
    int n = 0;
    for (const IndexEntryText& e : Entries(kRowArCurrentItems)) n += e.key.rfind(code10, 0) == 0;
    return n;
  }

  // Every file of the store with its bytes (the screen dump left out).
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() == "screen.txt") continue;
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  bool RollLeftovers() {
    return fs::exists(dir_ + "/TSAC1.1") || fs::exists(dir_ + "/QZROLL.1") || RollPending();
  }

  // Station 1's roll progress record as the file holds it (a kill may have
  // left it written by a step its journal will undo): false when there is
  // none.
  bool RollProgress(RollJournal* j) {
    const std::string image = TempDir::Read(dir_ + "/ROLL1.QZP");
    if (image.size() < 12) return false;
    return DecodeRollProgress(image.substr(8, image.size() - 12), j);
  }
  bool RollPending() {
    RollJournal j;
    return RollProgress(&j);
  }
};

// The aging examples: every byte of each record after the roll is the
// record before it with the rolled fields as expected.
TEST_F(RollTest, BalancesAgeAsTheExamplesShowByteForByte) {
  struct Case {
    const char* code;
    Balances before, after;
  } cases[] = {
      // A credit of -20.00 with 100.00 charges.
      {"2110001",
       {"-20", "80", "100", "0", "0", "0", "0", "0"},
       {"80", "80", "0", "0", "0", "80", "0", "0"}},
      // 50/30/50: the ages do not add up to the balance and give way to it.
      {"2110002",
       {"50", "30", "30", "50", "0", "50", "0", "0"},
       {"30", "30", "0", "0", "0", "30", "0", "0"}},
      // A negative balance with no aged balances.
      {"2110003",
       {"-15", "-15", "0", "0", "0", "0", "0", "0"},
       {"-15", "-15", "0", "0", "0", "0", "0", "0"}},
      // Payments above charges: a credit balance, every age 0.
      {"2110004",
       {"100", "-30", "20", "150", "0", "100", "0", "0"},
       {"-30", "-30", "0", "0", "0", "0", "0", "0"}},
      // Three aged balances with a finance charge: each moves one period.
      {"2110005",
       {"300", "353", "50", "0", "3", "100", "100", "100"},
       {"353", "353", "0", "0", "0", "53", "100", "200"}},
  };
  std::vector<int> recs;
  for (const Case& c : cases) recs.push_back(Account(c.code, "1", c.before));
  const std::string before = DataBytes(kRowCustomer);

  RunResult r = Roll("1+");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(22), " 5 Customers Updated")) << r.screen;

  const std::string after = DataBytes(kRowCustomer);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    std::string expected = Record(before, recs[i]);
    PutRolled(expected, cases[i].after, kRollDate);
    EXPECT_EQ(Record(after, recs[i]), expected) << cases[i].code;
  }
  EXPECT_FALSE(RollLeftovers());
}

// RollBalances on its own, for an amount the 4-byte field holds exactly.
TEST(RollBalancesTest, KeepsTheCurrentBalanceAndYearToDateFields) {
  FileLayer files;
  NetState net(0);
  CustomerRecord c(files, net);
  c.previousBalance = D("10.10");
  c.currentBalance = D("1234.56");
  c.currentCharges = D("1224.46");
  c.ytdFinanceCharges = D("7.50");
  c.lastYearFinanceCharges = D("3.25");
  RollBalances(c, "123198XYZ");
  EXPECT_EQ(c.previousBalance, D("1234.56"));
  EXPECT_EQ(c.age1Balance, D("1234.56"));
  EXPECT_EQ(c.currentBalance, D("1234.56"));
  EXPECT_EQ(c.ytdFinanceCharges, D("7.50"));
  EXPECT_EQ(c.lastYearFinanceCharges, D("3.25"));
  EXPECT_TRUE(c.currentCharges.IsZero());
  EXPECT_EQ(c.cycleRollDate, "123198");
}

// Cycle " 5": the customers stored with a blank and 5, not "05"; cash and
// deleted customers never; the rolled customer's three items all retired.
TEST_F(RollTest, OneCycleRollsOnlyItsLiveAccountCustomersAndRetiresTheirItems) {
  const Balances owed{"10", "10", "0", "0", "0", "10", "0", "0"};
  int five = Account("5550001", "5", owed);
  int five_too = Account("5550002", " 5", owed);
  int zero_five = Account("5550003", "05", owed);
  int cash = Account("5550004", "5", owed, "C");
  int deleted = Account("5550005", "5", owed);
  Change(deleted, [](CustomerRecord& c) { c.status = "D"; });
  std::vector<int> items;
  for (const char* doc : {"101", "102", "103"})
    items.push_back(AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", doc));
  AddArItem(kRowArCurrentItems, "5550003", "ROLL555", "C", "104");
  AddArItem(kRowArCurrentItems, "5550004", "ROLL555", "C", "105");
  const std::string before = DataBytes(kRowCustomer);

  RunResult r = Roll("25{CR}+");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;

  const std::string after = DataBytes(kRowCustomer);
  for (int rec : {five, five_too}) EXPECT_EQ(ReadCustomer(rec)->cycleRollDate, kRollDate);
  for (int rec : {zero_five, cash, deleted})
    EXPECT_EQ(Record(after, rec), Record(before, rec)) << rec;
  EXPECT_EQ(ItemsLeft("5550001"), 0);
  for (int rec : items) {
    auto item = ReadArItem(kRowArCurrentItems, rec);
    EXPECT_EQ(item->arItemType, "D");
    EXPECT_EQ(item->arText1, "KEEP");  // the rest of the item goes back as read
  }
  EXPECT_EQ(ItemsLeft("5550003"), 1);
  EXPECT_EQ(ItemsLeft("5550004"), 1);
  EXPECT_TRUE(Check(kRowArCurrentItems).ok) << Check(kRowArCurrentItems).fault;
  EXPECT_FALSE(RollLeftovers());
}

// An item is marked "D" whatever form its values were written in: one in
// the usual form keeps every other byte as it was (a decimal written
// "1.50" included), one with a number where a text belongs is read and
// written value by value.
TEST_F(RollTest, ItemsOfEveryStoredFormAreRetired) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  struct Case {
    const char* document;
    const char* bytes;  // the record as stored, before the blanks
    const char* after;  // the record after the roll ("": written afresh)
  } cases[] = {
      {"101", "T4:KEEPT7:5550001T7:ROLL555T1:CT0:T0:I0;T3:101I0;I0;N1.50;N0;N0;N0;",
       "T4:KEEPT7:5550001T7:ROLL555T1:DT0:T0:I0;T3:101I0;I0;N1.50;N0;N0;N0;"},
      {"102", "T4:KEEPT7:5550001T7:ROLL555T1:CT0:T0:I0;I102;I0;I0;N0;N0;N0;N0;", ""},
      {"103", "T4:KEEPN5550001;T7:ROLL555T1:CT0:T0:I0;T3:103I0;I0;N0;N0;N0;N0;", ""},
  };
  std::vector<int> recs;
  FileNames names;
  BuildFileNames(p_->run.FileTable, kRowArCurrentItems, &names);
  {
    Program& p = *p_;
    for (const Case& c : cases) {
      recs.push_back(AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", c.document));
      ASSERT_TRUE(p.files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok());
      std::string& buf = p.files.RecordBuffer(4);
      buf.assign(static_cast<size_t>(names.recordLength), ' ');
      buf.replace(0, std::strlen(c.bytes), c.bytes);
      ASSERT_TRUE(p.files.PutRecord(4, recs.back()).ok());
      p.files.CloseFile(4);
    }
  }
  RunResult r = Roll("1+");
  EXPECT_TRUE(Has(r.Row(22), " 1 Customers Updated")) << r.screen;
  EXPECT_EQ(ItemsLeft("5550001"), 0);
  const std::string items = DataBytes(kRowArCurrentItems);
  const size_t length = static_cast<size_t>(names.recordLength);
  for (size_t k = 0; k < recs.size(); ++k) {
    auto item = ReadArItem(kRowArCurrentItems, recs[k]);
    EXPECT_EQ(item->arItemType, "D") << cases[k].document;
    EXPECT_EQ(item->arText1, "KEEP");
    EXPECT_EQ(TrimmedText(item->arDocument), cases[k].document);
    if (*cases[k].after != 0) {
      EXPECT_EQ(TrimmedText(items.substr((recs[k] - 1) * length, length)), cases[k].after);
    }
  }
  EXPECT_TRUE(Check(kRowArCurrentItems).ok) << Check(kRowArCurrentItems).fault;
}

TEST_F(RollTest, EscapeAtTheStartPromptTouchesNoFile) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
  const auto before = Files();
  RunResult r = Roll("1{ESC}25{CR}{ESC}2{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(1), "A/R Menu")) << r.screen;  // Escape chained to ARMENU
  EXPECT_EQ(Files(), before);
}

TEST_F(RollTest, AnEmptySelectionSaysSoAndUpdatesNoCustomer) {
  Account("5550001", "1", {}, "C");
  RunResult r = Roll("1+");
  EXPECT_TRUE(Has(r.Row(22), "No such Account Customers can be located")) << r.screen;
  r = Roll("1+{ESC}");
  EXPECT_TRUE(Has(r.Row(22), " 0 Customers Updated")) << r.screen;
  r = Roll("29{CR}+{ESC}");  // no customer of cycle 9 either
  EXPECT_TRUE(Has(r.Row(22), " 0 Customers Updated")) << r.screen;
  EXPECT_FALSE(RollLeftovers());
}

// Without the items index no customer is rolled: the roll would leave them
// with items it could not retire.
TEST_F(RollTest, AMissingItemsIndexRollsNoCustomer) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
  FileNames names;
  BuildFileNames(p_->run.FileTable, kRowArCurrentItems, &names);
  fs::remove(ResolveDosName(names.indexFileName).path);
  const auto before = Files();
  RunResult r = Roll("1+");
  EXPECT_TRUE(Has(r.Row(22), "22:Index File Not Created on Open")) << r.screen;
  r = Roll("1+{ESC}");
  EXPECT_TRUE(Has(r.Row(22), " 0 Customers Updated")) << r.screen;
  EXPECT_EQ(Files(), before);
}

// An item whose index entry does not match its record (its entry can not be
// removed): the customer's retiring ends with a message naming it, and the
// roll goes on with the next customer.
TEST_F(RollTest, AnItemThatCanNotBeRemovedEndsOnlyItsCustomersRetiring) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  Account("5550002", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  int bad = AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
  AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "102");
  AddArItem(kRowArCurrentItems, "5550002", "ROLL555", "C", "201");
  {
    Program& p = *p_;
    FileNames names;
    BuildFileNames(p.run.FileTable, kRowArCurrentItems, &names);
    ASSERT_TRUE(p.files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok());
    ArItemRecord item(p.files);
    ASSERT_TRUE(item.ItemRead(4, bad).ok());
    item.arDocument = "999";
    ASSERT_TRUE(item.ItemWrite(4, bad).ok());
    p.files.CloseFile(4);
  }
  RunResult r = Roll("1+");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(25), "Items Of Customer 5550001 Not Retired")) << r.screen;
  // The run ended there waiting for Escape, as if stopped: finishing it
  // meets the item again, and goes on.
  r = Roll("+{ESC}");
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;
  r = Roll("");  // nothing is left half-done: a new run shows the menu
  EXPECT_TRUE(Has(r.Row(5), "Roll Billing Cycle")) << r.screen;
  EXPECT_EQ(ItemsLeft("5550002"), 0);
  EXPECT_EQ(ItemsLeft("5550001"), 2);
  EXPECT_EQ(ReadArItem(kRowArCurrentItems, bad)->arItemType, "C");
}

// Under a file-size limit the items index's map can not take the numbers
// of more retired items: the roll stops with its journal, and finishing it
// once the limit is gone retires the rest, leaving no entry that names a
// retired item.
TEST_F(RollTest, AnItemEntryThatCanNotBeRemovedStopsTheRollToBeFinished) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  for (int i = 0; i < 300; ++i)
    AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", std::to_string(1000 + i));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  RunResult r = Roll("1+{ESC}{ESC}{ESC}{ESC}");
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(r.exit_code, kExitOk);
  EXPECT_TRUE(RollLeftovers());
  EXPECT_GT(ItemsLeft("5550001"), 0);
  r = Roll("+");
  EXPECT_TRUE(Has(r.Row(22), " 1 Customers Updated")) << r.screen;
  EXPECT_FALSE(RollLeftovers());
  EXPECT_EQ(ItemsLeft("5550001"), 0);
}

// A customer whose type changed after the extract was made, or that was
// deleted since, is skipped and not counted: an extract and journal as an
// interrupted roll leaves them, listing such customers.  A customer that
// already carries the roll's date (another roll of the same day rolled it)
// is rolled when its position comes: the journal, not the date, says whom
// the interrupted roll rolled.
TEST_F(RollTest, ACustomerNoLongerOnAccountOrDeletedIsSkippedAndNotCounted) {
  int was_account = Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"}, "C");
  int account = Account("5550002", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  int deleted = Account("5550003", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  Change(deleted, [](CustomerRecord& c) { c.status = "D"; });
  int rolled = Account("5550004", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  Change(rolled, [](CustomerRecord& c) { c.cycleRollDate = kRollDate; });
  AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
  std::string extract =
      EncodeInt16(static_cast<int16_t>(was_account)) + EncodeInt16(static_cast<int16_t>(deleted)) +
      EncodeInt16(static_cast<int16_t>(rolled)) + EncodeInt16(static_cast<int16_t>(account));
  std::ofstream(dir_ + "/TSAC1.1", std::ios::binary) << extract;
  RollJournal j;
  j.roll_date = kRollDate;
  j.count = 4;
  RollJournalFile journal;
  journal.Create("QZROLL.1", j);
  const std::string before = DataBytes(kRowCustomer);

  // Offered at start-up; Escape leaves it as it is for later.
  const auto files = Files();
  RunResult r = Roll("");
  EXPECT_TRUE(Has(r.screen, "** AN INTERRUPTED ROLL **")) << r.screen;
  EXPECT_TRUE(Has(r.screen, "0 of 4 customers done")) << r.screen;
  EXPECT_TRUE(Has(r.Row(25), "Press <+> To Finish The Roll")) << r.screen;
  r = Roll("{ESC}");
  EXPECT_TRUE(Has(r.Row(1), "A/R Menu")) << r.screen;
  EXPECT_EQ(Files(), files);

  r = Roll("+");
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;
  for (int rec : {was_account, deleted})
    EXPECT_EQ(Record(DataBytes(kRowCustomer), rec), Record(before, rec)) << rec;
  EXPECT_EQ(ReadCustomer(rolled)->previousBalance, D("10"));
  EXPECT_EQ(ReadCustomer(rolled)->age2Balance, D("10"));  // aged once more
  EXPECT_EQ(ItemsLeft("5550001"), 1);
  EXPECT_EQ(ReadCustomer(account)->cycleRollDate, kRollDate);
  EXPECT_FALSE(RollLeftovers());
}

// A station that dies half-way through changing a customer the roll is
// waiting for leaves its rewrite journal: the roll plays it back before it
// reads the customer, so it rolls the record as it was, and no later
// play-back can put back a record from before the roll.
TEST_F(RollTest, AChangeLeftHalfDoneDuringTheRollIsPlayedBackFirst) {
  int first = Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  int held = Account("5550002", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  OfdLockTable table2;
  FileLayer files2;
  NetState net2(2, table2);
  net2.UseFileLayer(files2);
  FileNames names;
  BuildFileNames(p_->run.FileTable, kRowCustomer, &names);
  ASSERT_TRUE(files2.OpenRecordFile(1, names.dataFileName, names.recordLength).ok());
  int status = net2.LogRecord(1, held);
  status = net2.LockRecordSet(0);
  ASSERT_EQ(status, 0);

  RunResult r;
  std::thread roll([&] { r = Roll("1+", 1); });
  for (int i = 0; i < 600 && ReadCustomer(first)->cycleRollDate != kRollDate; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    // Station 2 journals the record, writes its change, and dies.
    CustomerRecord c(files2, net2);
    c.customerChannel = 1;
    ASSERT_TRUE(c.CustomerDefineFields().ok());
    ASSERT_TRUE(BeginRewrite(files2, 1, held, {}).ok());
    ASSERT_TRUE(c.CustomerRead(held).ok());
    c.currentBalance = D("99");
    ASSERT_TRUE(c.CustomerWrite(held).ok());
  }
  const std::string journal = RewriteJournalName(names.dataFileName);
  ASSERT_TRUE(FileExists(journal));
  net2.ClearRecordSet();
  files2.CloseFile(1);
  roll.join();
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;
  EXPECT_FALSE(FileExists(journal));
  auto c = ReadCustomer(held);
  EXPECT_EQ(c->previousBalance, D("10"));  // rolled from the record as it was
  EXPECT_EQ(c->currentBalance, D("10"));
  EXPECT_EQ(c->cycleRollDate, kRollDate);
}

// A journal whose customer in retiring is, at its record number, no customer
// this roll rolled (no roll date: the file was packed since): that record's
// items are not retired, and it is taken as any customer of the extract.
TEST_F(RollTest, AJournalsRetiringRecordWithoutTheRollDateKeepsItsItems) {
  int other = Account("5550001", "2", {"10", "10", "0", "0", "0", "10", "0", "0"});
  int account = Account("5550002", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
  std::ofstream(dir_ + "/TSAC1.1", std::ios::binary)
      << EncodeInt16(static_cast<int16_t>(other)) + EncodeInt16(static_cast<int16_t>(account));
  RollJournal j;
  j.selection = 'C';
  j.cycle_code = " 1";
  j.roll_date = kRollDate;
  j.count = 2;
  j.phase = RollPhase::kRetiring;
  j.record = static_cast<uint16_t>(other);
  j.updated = 1;
  RollJournalFile journal;
  journal.Create("QZROLL.1", j);
  const std::string before = Record(DataBytes(kRowCustomer), other);

  RunResult r = Roll("+");
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;
  EXPECT_EQ(Record(DataBytes(kRowCustomer), other), before);
  EXPECT_EQ(ItemsLeft("5550001"), 1);
  EXPECT_EQ(ReadCustomer(account)->cycleRollDate, kRollDate);
  EXPECT_FALSE(RollLeftovers());
}

// An interrupted roll that can not be finished (its customer list gone, or
// its journal damaged in both slots) says so in full on the prompt line,
// and leaves nothing behind: the next start shows the menu.
TEST_F(RollTest, AnInterruptedRollThatCanNotBeFinishedSaysSoInFull) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  struct Case {
    bool with_extract;
    std::string journal_bytes;  // empty: a sound journal
    const char* keys;           // up to the message
    const char* message;
  } cases[] = {
      {false, "", "+", "* Roll Not Finished: Its List %TSAC1.1 Is Missing *"},
      {true, std::string(256, 'x'), "", "* Roll Journal %QZROLL.1 Is Damaged - Not Finished *"},
  };
  FileNames names;  // '%' in a message: the customer file's drive
  BuildFileNames(p_->run.FileTable, kRowCustomer, &names);
  for (const Case& c : cases) {
    std::string message = c.message;
    message.replace(message.find('%'), 1, names.dataFileName.substr(0, 2));
    if (c.with_extract) std::ofstream(dir_ + "/TSAC1.1", std::ios::binary) << EncodeInt16(1);
    RollJournal j;
    j.roll_date = kRollDate;
    j.count = 1;
    RollJournalFile journal;
    journal.Create("QZROLL.1", j);
    if (!c.journal_bytes.empty())
      std::ofstream(dir_ + "/QZROLL.1", std::ios::binary) << c.journal_bytes;
    RunResult r = Roll(c.keys);
    EXPECT_TRUE(Has(r.Row(25), message + " ...Press <Esc>")) << r.screen;
    r = Roll(std::string(c.keys) + "{ESC}{ESC}");
    r = Roll("");
    EXPECT_TRUE(Has(r.Row(5), "Roll Billing Cycle")) << r.screen;
    EXPECT_FALSE(RollLeftovers()) << c.message;
  }
  EXPECT_NE(ReadCustomer(1)->cycleRollDate, kRollDate);
}

// Station 2 holds a customer's record lock (as custmnt does while the user
// changes it): the roll waits for it, then rolls the customer as changed.
TEST_F(RollTest, ACustomerBeingChangedElsewhereIsWaitedForAndRolledAsChanged) {
  int first = Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  int held = Account("5550002", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});

  OfdLockTable table2;
  FileLayer files2;
  NetState net2(2, table2);
  net2.UseFileLayer(files2);
  Program& p = *p_;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  ASSERT_TRUE(files2.OpenRecordFile(1, names.dataFileName, names.recordLength).ok());
  int status = net2.LogRecord(1, held);
  status = net2.LockRecordSet(0);
  ASSERT_EQ(status, 0);

  RunResult r;
  std::thread roll([&] { r = Roll("1+", 1); });
  // The roll does the first customer, then waits at the held one.
  for (int i = 0; i < 600 && ReadCustomer(first)->cycleRollDate != kRollDate; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadCustomer(first)->cycleRollDate, kRollDate);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(ReadCustomer(held)->cycleRollDate, kRollDate);
  {
    // Station 2 saves its change: a new charge of 25.00.
    CustomerRecord c(files2, net2);
    c.customerChannel = 1;
    ASSERT_TRUE(c.CustomerDefineFields().ok());
    ASSERT_TRUE(c.CustomerRead(held).ok());
    c.currentCharges = D("25");
    c.currentBalance = D("35");
    c.reference = "CHANGED";
    ASSERT_TRUE(c.CustomerWrite(held).ok());
  }
  net2.ClearRecordSet();
  roll.join();
  EXPECT_TRUE(Has(r.Row(22), " 2 Customers Updated")) << r.screen;
  auto c = ReadCustomer(held);
  EXPECT_EQ(TrimmedText(c->reference), "CHANGED");
  EXPECT_EQ(c->previousBalance, D("35"));
  EXPECT_EQ(c->age1Balance, D("25"));
  EXPECT_EQ(c->age2Balance, D("10"));
  EXPECT_TRUE(c->currentCharges.IsZero());
}

// A second roll of the same station (two programs without station numbers
// are both station 1) while one runs is refused, touching nothing.
TEST_F(RollTest, ASecondRollOfTheSameStationIsRefused) {
  Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
  OfdLockTable table;
  FileLayer files;
  NetState net(1, table);
  net.UseFileLayer(files);
  FileNames names;
  BuildFileNames(p_->run.FileTable, kRowCustomer, &names);
  ASSERT_TRUE(files.OpenRecordFile(1, names.dataFileName, names.recordLength).ok());
  int status = net.LogRecord(1, 40001);  // the running roll's station lock
  status = net.LockRecordSet(0);
  ASSERT_EQ(status, 0);
  const auto before = Files();
  RunResult r = Roll("1+", 1);
  EXPECT_TRUE(Has(r.Row(25), "A Roll Is Running At Station 1")) << r.screen;
  EXPECT_EQ(Files(), before);
}

// Rolls of a demo store killed at seeded moments and then finished: every
// account customer rolled exactly once, every item retired, the indexes
// sound, nothing left behind.
class KilledRollTest : public RollTest {
 protected:
  int demo_customers() const override { return 120; }
};

pid_t StartProgram(const std::string& program, const std::string& dir, const std::string& keys) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("QZ_KEYS", keys.c_str(), 1);
    setenv("QZ_DATE", "07-04-1988", 1);
    unsetenv("QZ_SCREEN");
    unsetenv("QZ_STATION");
    std::string path = std::string(QZ_BIN_DIR) + "/" + program;
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST_F(KilledRollTest, AKilledRollIsFinishedRollingEveryCustomerOnce) {
  // The expected result: each account customer rolled once from the store
  // as made.
  const std::string pristine = dir_ + ".pristine";
  fs::copy(dir_, pristine, fs::copy_options::recursive);
  const std::string made = DataBytes(kRowCustomer);
  std::map<int, std::string> expected;
  {
    Program& p = *p_;
    CustomerRecord c(p.files, p.net);
    ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
    for (int rec = 1; rec * kRecLen <= static_cast<int>(made.size()); ++rec) {
      ASSERT_TRUE(c.CustomerRead(rec).ok());
      if (c.customerType != "A" || c.status != "O") continue;
      RollBalances(c, kRollDate);
      std::string bytes = Record(made, rec);
      Balances b;  // the rolled fields from the working values
      std::string texts[8];
      Decimal* values[8] = {&c.previousBalance, &c.currentBalance,       &c.currentCharges,
                            &c.currentPayments, &c.currentFinanceCharge, &c.age1Balance,
                            &c.age2Balance,     &c.age3Balance};
      for (int k = 0; k < 8; ++k) texts[k] = values[k]->ToText();
      b = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
           texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), texts[7].c_str()};
      PutRolled(bytes, b, kRollDate);
      expected[rec] = bytes;
    }
    p.files.CloseFile(1);
    p.idx.IdxFileOp("K", 1);
  }
  ASSERT_GT(expected.size(), 20u);

  // How long a whole roll takes here.
  auto t0 = std::chrono::steady_clock::now();
  RunResult whole = Roll("1+");
  const auto full = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(Has(whole.Row(22), std::to_string(expected.size()) + " Customers Updated"))
      << whole.screen;

  std::mt19937 rng(20261222);
  const long full_us = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
  // QZ_KILL_TRIALS sets more trials for a long run by hand.
  const char* more = std::getenv("QZ_KILL_TRIALS");
  const int trials = more != nullptr && std::atoi(more) > 0 ? std::atoi(more) : 6;
  for (int trial = 0; trial < trials; ++trial) {
    fs::remove_all(dir_);
    fs::copy(pristine, dir_, fs::copy_options::recursive);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const long at = std::uniform_int_distribution<long>(full_us / 4, full_us)(rng);
    pid_t pid = StartProgram("arroll", dir_, "1+");
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);

    bool pending = RollPending();
    if (pending && trial % 2 == 1) {
      // The finishing run is killed too, and finished in its turn.
      const long again = std::uniform_int_distribution<long>(full_us / 8, full_us / 2)(rng);
      pid = StartProgram("arroll", dir_, "+");
      std::this_thread::sleep_for(std::chrono::microseconds(again));
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      pending = RollPending();
    }
    RunResult r = Roll(pending ? "+" : "");
    if (!pending) {
      // Killed before the roll began (or after it ended): a new roll, if
      // nothing was rolled yet.
      bool rolled_any = false;
      for (const auto& [rec, bytes] : expected)
        rolled_any |= ReadCustomer(rec)->cycleRollDate == kRollDate;
      if (!rolled_any) r = Roll("1+");
    }
    const std::string after = DataBytes(kRowCustomer);
    for (const auto& [rec, bytes] : expected)
      ASSERT_EQ(Record(after, rec), bytes)
          << "trial " << trial << " at " << at << "us, rec " << rec;
    EXPECT_TRUE(Entries(kRowArCurrentItems).empty()) << "trial " << trial;
    for (int row : {kRowCustomer, kRowArCurrentItems})
      EXPECT_TRUE(Check(row).ok) << "trial " << trial << ": " << Check(row).fault;
    // Records and index agree: no entry without its record, and every
    // retired item out of the index.
    DataCheckReport data = CheckKeyedData(p_->run.FileTable);
    EXPECT_TRUE(data.ok()) << "trial " << trial << ": " << data.faults[0];
    EXPECT_TRUE(data.notes.empty()) << "trial " << trial << ": " << data.notes[0];
    EXPECT_FALSE(RollLeftovers()) << "trial " << trial;
  }
  fs::remove_all(pristine);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// From the main menu, the A/R menu starts the roll, and the unattended
// keys end back in the shell with status 0.
TEST_F(RollTest, TheMainMenuReachesTheRollAndAnUnattendedRunEndsCleanly) {
  int rec = Account("5550001", "5", {"10", "10", "0", "0", "0", "10", "0", "0"});
  RunResult r = RunProgram("mainmenu", dir_, "4125{CR}+{ESC}{ESC}{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, kExitOk) << r.screen;
  EXPECT_EQ(ReadCustomer(rec)->cycleRollDate, kRollDate);
  EXPECT_FALSE(RollLeftovers());
}

// A user's roll in a real terminal, from the main menu of a demo store:
// one cycle, then everyone, each with its count.
TEST_F(RollTest, ARollFromTheMainMenuInARealTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Account("5550001", "5", {"10", "10", "0", "0", "0", "10", "0", "0"});
  Account("5550002", "3", {"10", "10", "0", "0", "0", "10", "0", "0"});
  TmuxSession t(dir_, std::string(QZ_BIN_DIR) + "/mainmenu");
  ASSERT_TRUE(t.ok());
  t.WaitFor("5   Leave");
  t.Send("4");
  t.WaitFor("2   Back To Main Menu");
  t.Send("1");
  std::string pane = t.WaitFor("Roll for Billing Cycle Code");
  EXPECT_TRUE(Has(pane, "** WARNING **")) << pane;
  t.Send("2");
  t.WaitFor("Enter Billing Cycle Code");
  t.Send("5");
  t.Send("Enter");
  t.WaitFor("Press <+> To Begin Update");
  t.Send("+");
  pane = t.WaitFor("Customers Updated");
  EXPECT_TRUE(Has(pane, " 1 Customers Updated")) << pane;
  t.Send("Escape");
  t.WaitFor("Select Option");
  t.Send("1");
  t.WaitFor("Press <+> To Begin Update");
  t.Send("+");
  // The customer of cycle 5 already carries today's date: asked, and
  // rolled again on Y.
  pane = t.WaitFor("Roll Again? (Y,N)");
  EXPECT_TRUE(Has(pane, " * 1 Customers Already Rolled Today - Roll Again? (Y,N) * ")) << pane;
  t.Send("Y");
  pane = t.WaitFor("Customers Updated");
  EXPECT_TRUE(Has(pane, " 2 Customers Updated")) << pane;
}

// The journal's two slots: the newest sound slot is taken, so a write cut
// short or damaged leaves the one before it in force.
TEST(RollJournalTest, TheNewestSoundSlotIsTaken) {
  TempDir dir;
  RollJournal j;
  j.selection = 'C';
  j.cycle_code = " 5";
  j.roll_date = "122226";
  j.count = 40000;  // above 32767: stored unsigned
  RollJournalFile file;
  file.Create("QZROLL.1", j);
  j.done = 7;
  j.phase = RollPhase::kWriting;
  j.record = 40001;
  j.updated = 6;
  j.after.previousBalance = Decimal::FromText("-12.5");
  j.after.cycleRollDate = "122226";
  file.Write(j);  // sequence 2, slot 0
  RollJournal got;
  ASSERT_TRUE(RollJournalFile::Load("QZROLL.1", &got));
  EXPECT_EQ(got.sequence, 2u);
  EXPECT_EQ(got.done, 7);
  EXPECT_EQ(got.record, 40001);
  EXPECT_EQ(got.count, 40000);
  EXPECT_EQ(got.cycle_code, " 5");
  EXPECT_TRUE(got.after == j.after);
  EXPECT_FALSE(got.before == j.after);

  const std::string whole = TempDir::Read("QZROLL.1");
  struct Damage {
    const char* what;
    size_t at;
    uint32_t expect_sequence;  // 0: no sound slot
  } damages[] = {
      {"newest slot's magic", 0, 1},
      {"newest slot's payload", 40, 1},
      {"newest slot's checksum", 125, 1},
      {"older slot's payload", 128 + 40, 2},
  };
  for (const Damage& d : damages) {
    std::string bytes = whole;
    bytes[d.at] = static_cast<char>(bytes[d.at] ^ 0x5A);
    TempDir::Write("QZROLL.1", bytes);
    ASSERT_TRUE(RollJournalFile::Load("QZROLL.1", &got)) << d.what;
    EXPECT_EQ(got.sequence, d.expect_sequence) << d.what;
  }
  TempDir::Write("QZROLL.1", whole.substr(0, 100));  // cut short, nothing sound
  EXPECT_FALSE(RollJournalFile::Load("QZROLL.1", &got));
  file.Remove();
  EXPECT_FALSE(std::filesystem::exists("QZROLL.1"));
}

// A roll is unfinished while some station's journal has customers not yet
// done; a journal with all done (its tidying cut short), a damaged one, or
// the journal's work name, is none.
TEST(RollJournalTest, AnUnfinishedRollIsFoundAtAnyStation) {
  TempDir dir;
  const std::string customers = "F:QzC1.Dat";
  EXPECT_EQ(UnfinishedRollStation(customers), "");
  RollJournal j;
  j.roll_date = "122226";
  j.count = 3;
  RollJournalFile file;
  file.Create(RollJournalName(customers, "3"), j);
  const std::string sound = TempDir::Read("QZROLL.3");
  TempDir::Write("qzroll.12.new", sound);
  j.done = 3;
  file.Write(j);
  EXPECT_EQ(UnfinishedRollStation(customers), "");
  j.done = 2;
  file.Write(j);
  EXPECT_EQ(UnfinishedRollStation(customers), "3");
  TempDir::Write("QZROLL.3", std::string(256, 'x'));
  EXPECT_EQ(UnfinishedRollStation(customers), "");
  TempDir::Write("qzroll.12", sound);
  EXPECT_EQ(UnfinishedRollStation(customers), "12");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// What a batch run of arroll gave.
struct BatchRun {
  int exit_code = -1;
  std::string out, err;
};

// arroll with arguments, as cron starts it: its own session (no terminal),
// standard input /dev/null, no key script, the tests' run date.
BatchRun RunBatch(const std::string& dir, const std::vector<std::string>& args, int station = 0,
                  const char* date = "07-04-1988") {
  static int runs = 0;
  const std::string base = fs::temp_directory_path() /
                           ("qz-batch-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
  const std::string out_file = base + ".out", err_file = base + ".err";
  std::string path = std::string(QZ_BIN_DIR) + "/arroll";
  std::vector<std::string> argv_s = {path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string station_text = std::to_string(station);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    unsetenv("QZ_KEYS");
    unsetenv("QZ_SCREEN");
    unsetenv("QZ_DRIVES");
    setenv("QZ_DATE", date, 1);
    if (station > 0) {
      setenv("QZ_STATION", station_text.c_str(), 1);
    } else {
      unsetenv("QZ_STATION");
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  BatchRun r;
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = TempDir::Read(out_file);
  r.err = TempDir::Read(err_file);
  fs::remove(out_file);
  fs::remove(err_file);
  return r;
}

// Every file of a directory with its bytes, the screen dump left out.
std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    // The screen dump, the station journals (working files of the stations
    // that ran) and the index kit's journals (which carry each pair's change
    // counter, moved on by every change, an undone one too) are left out.
    if (e.path().filename() == "screen.txt" ||
        e.path().filename().string().rfind("QZSTEP.", 0) == 0 ||
        UpperText(e.path().extension().string()) == ".JNL")
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The first differing file of two stores, "" when they are alike.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const auto fa = FilesOf(a), fb = FilesOf(b);
  for (const auto& [name, bytes] : fa) {
    auto it = fb.find(name);
    if (it == fb.end()) return name + " only in the screen run's store";
    if (it->second != bytes)
      return name + " differs (" + std::to_string(bytes.size()) + " and " +
             std::to_string(it->second.size()) + " bytes)";
  }
  for (const auto& [name, bytes] : fb)
    if (!fa.count(name)) return name + " only in the batch run's store";
  return "";
}

// The count of " N Customers Updated" on a screen, -1 when none.
int ShownCount(const RunResult& r) {
  const std::string row = r.Row(22);
  const size_t at = row.find(" Customers Updated");
  if (at == std::string::npos) return -1;
  return std::atoi(row.substr(0, at).c_str());
}

int PrintedCount(const BatchRun& b) {
  const std::string head = "arroll: ";
  const size_t at = b.out.find(" customers updated");
  if (b.out.rfind(head, 0) != 0 || at == std::string::npos) return -1;
  return std::atoi(b.out.substr(head.size(), at - head.size()).c_str());
}

class RollBatchTest : public RollTest {
 protected:
  // Enough account customers for a roll to be caught half-way.
  int demo_customers() const override { return 400; }

  // A second copy of the store, for the other kind of run.
  std::string Twin() {
    const std::string twin = dir_ + ".twin";
    fs::remove_all(twin);
    fs::copy(dir_, twin, fs::copy_options::recursive);
    return twin;
  }
  void TearDown() override {
    fs::remove_all(dir_ + ".twin");
    RollTest::TearDown();
  }

  // A roll of everyone killed half-way: its journal and extract left.
  // keys: the screen run's, from the start of the program.
  bool KillARollHalfWay(const std::string& keys = "1+") {
    const std::string saved = dir_ + ".saved";
    fs::remove_all(saved);
    fs::copy(dir_, saved, fs::copy_options::recursive);
    bool made = false;
    for (int attempt = 0; attempt < 30 && !made; ++attempt) {
      if (attempt > 0) {  // nothing or everything rolled: the store as it was
        fs::remove_all(dir_);
        fs::copy(saved, dir_, fs::copy_options::recursive);
      }
      // Killed the moment its journal shows a customer done.
      pid_t pid = StartProgram("arroll", dir_, keys);
      RollJournal seen;
      int st = 0;
      bool ended = false;
      for (int spin = 0; spin < 200000 && !ended; ++spin) {
        if (RollProgress(&seen) && seen.done > 0) break;
        ended = waitpid(pid, &st, WNOHANG) == pid;
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
      RollJournal j;
      made = RollProgress(&j) && j.done > 0 && j.done < j.count;
    }
    fs::remove_all(saved);
    return made;
  }

  // Customers carrying the tests' run date as their roll date.
  int RolledToday() {
    const std::string data = DataBytes(kRowCustomer);
    int n = 0;
    for (size_t at = 0; at + kRecLen <= data.size(); at += kRecLen)
      n += data.compare(at + 169, 6, kRollDate) == 0;
    return n;
  }
};

// The batch command and the screen with a key script, on the same stores,
// leave every file byte for byte the same, with the same count and end.
TEST_F(RollBatchTest, TheBatchCommandAndTheScreenLeaveTheSameFiles) {
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: the case can not be made here
    const char* keys;
    std::vector<std::string> args;
    int screen_exit, batch_exit;
    int count;            // -1: the run ends at a message before any count
    const char* message;  // on standard error, "" for none
  } cases[] = {
      {"the demo store",
       [] { return true; },
       "1+",
       {"--everyone"},
       kExitScriptEnd,
       kExitOk,
       -2,
       ""},
      {"the demo store, one cycle",
       [] { return true; },
       "22{CR}+",
       {"--cycle", "2"},
       kExitScriptEnd,
       kExitOk,
       -2,
       ""},
      {"a damaged store",
       [this] {
         // An item whose index entry does not match its record.
         Program& p = *p_;
         FileNames names;
         BuildFileNames(p.run.FileTable, kRowArCurrentItems, &names);
         const int bad = AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", "101");
         Account("5550001", "1", {"10", "10", "0", "0", "0", "10", "0", "0"});
         if (!p.files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok()) return false;
         ArItemRecord item(p.files);
         if (!item.ItemRead(4, bad).ok()) return false;
         item.arDocument = "999";
         const bool ok = item.ItemWrite(4, bad).ok();
         p.files.CloseFile(4);
         return ok;
       },
       "1+",
       {"--everyone"},
       kExitScriptEnd,
       kExitScriptEnd,
       -1,
       "Items Of Customer 5550001 Not Retired"},
      {"an empty selection",
       [] { return true; },
       "29{CR}+{ESC}",
       {"--cycle", "9"},
       kExitScriptEnd,
       kExitOk,
       0,
       kNoAccountsMessage},
      {"a roll killed half-way",
       [this] { return KillARollHalfWay(); },
       "+",
       {"--everyone"},
       kExitScriptEnd,
       kExitOk,
       -2,
       "finishing the interrupted roll"},
  };
  const std::string pristine = dir_ + ".pristine";
  fs::copy(dir_, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::copy(pristine, dir_, fs::copy_options::recursive);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    if (!c.make()) {
      ADD_FAILURE() << c.what << ": could not be made";
      continue;
    }
    const std::string twin = Twin();
    RunResult screen = RunProgram("arroll", dir_, c.keys);
    BatchRun batch = RunBatch(twin, c.args);
    EXPECT_EQ(screen.exit_code, c.screen_exit) << c.what << "\n" << screen.screen;
    EXPECT_EQ(batch.exit_code, c.batch_exit) << c.what << "\n" << batch.err;
    EXPECT_EQ(FirstDifference(dir_, twin), "") << c.what;
    if (c.count == -1) {
      EXPECT_EQ(batch.out, "") << c.what;
    } else {
      EXPECT_EQ(PrintedCount(batch), ShownCount(screen)) << c.what << "\n" << batch.out;
      if (c.count >= 0) {
        EXPECT_EQ(PrintedCount(batch), c.count) << c.what;
      }
      EXPECT_GE(ShownCount(screen), 0) << c.what << "\n" << screen.screen;
    }
    EXPECT_TRUE(Has(batch.err, c.message)) << c.what << "\n" << batch.err;
  }
  fs::remove_all(pristine);
}

// A roll of one cycle, then the same day a roll of everyone that is killed
// half-way and finished, leaves the files byte for byte as the two rolls
// uninterrupted: the customers of the first roll are aged again exactly
// once, whatever date they carry.
TEST_F(RollBatchTest, AKilledSecondRollOfTheDayEndsAsTheUninterruptedOne) {
  ASSERT_EQ(RunBatch(dir_, {"--cycle", "2"}).exit_code, kExitOk);
  ASSERT_GT(RolledToday(), 0);
  const std::string twin = Twin();
  BatchRun whole = RunBatch(twin, {"--everyone", "--again"});
  ASSERT_EQ(whole.exit_code, kExitOk) << whole.err;

  ASSERT_TRUE(KillARollHalfWay("1+Y"));
  BatchRun finish = RunBatch(dir_, {"--everyone", "--again"});
  EXPECT_EQ(finish.exit_code, kExitOk) << finish.err;
  EXPECT_TRUE(Has(finish.err, "finishing the interrupted roll")) << finish.err;
  EXPECT_EQ(PrintedCount(finish), PrintedCount(whole));
  EXPECT_EQ(FirstDifference(dir_, twin), "");
}

// The batch command's own forms: the dry run changes nothing and says how
// many; a store-wide guard or a wrong argument is refused with the reason.
TEST_F(RollBatchTest, DryRunAndRefusals) {
  const auto before = Files();
  BatchRun b = RunBatch(dir_, {"--everyone", "--dry-run"});
  EXPECT_EQ(b.exit_code, kExitOk) << b.err;
  EXPECT_TRUE(Has(b.out, "customers would be updated")) << b.out;
  EXPECT_EQ(Files(), before);

  BatchRun j = RunBatch(dir_, {"--cycle=2", "--dry-run", "--json"});
  EXPECT_EQ(j.exit_code, kExitOk) << j.err;
  EXPECT_TRUE(Has(j.out, "\"end\":\"done\",\"dry_run\":true")) << j.out;
  EXPECT_EQ(Files(), before);

  // The run date is the system's (here QZ_DATE's), not a fixed one.
  {
    const std::string twin = Twin();
    BatchRun d = RunBatch(twin, {"--cycle", "2"}, 0, "12-22-2026");
    EXPECT_EQ(d.exit_code, kExitOk) << d.err;
    const std::string data = TempDir::Read(twin + "/QzC1.Dat");
    int dated = 0;
    for (size_t at = 0; at + kRecLen <= data.size(); at += kRecLen)
      dated += data.compare(at + 169, 6, "122226") == 0;
    EXPECT_GT(dated, 0);
  }

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--cycle"},
                                             {"--everyone", "--cycle", "3"},
                                             {"--cycle", "123"},
                                             {"--everyone", "--fast"}}) {
    if (args.empty()) continue;  // no arguments: the screen program
    BatchRun u = RunBatch(dir_, args);
    EXPECT_EQ(u.exit_code, kExitUsage) << args[0];
    EXPECT_TRUE(Has(u.err, "arroll:")) << u.err;
  }
  EXPECT_EQ(Files(), before);
}

// Rolling twice on one day: the screen asks, N or Escape (or a key script
// that ends there) changes nothing, Y rolls; the batch command refuses
// unless given --again.
TEST_F(RollBatchTest, ARollOfCustomersRolledTodayIsAskedFor) {
  const std::string pristine = dir_ + ".pristine";
  ASSERT_EQ(RunBatch(dir_, {"--cycle", "2"}).exit_code, kExitOk);
  const auto rolled = Files();
  const int rolled_today = RolledToday();
  ASSERT_GT(rolled_today, 0);
  const std::string question = " * " + std::to_string(rolled_today) +
                               " Customers Already Rolled Today - Roll Again? (Y,N) * ";
  for (const char* keys : {"1+", "1+N", "1+{ESC}", "22{CR}+n"}) {
    RunResult r = RunProgram("arroll", dir_, keys);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << keys;
    if (std::string(keys) == "1+") {
      EXPECT_TRUE(Has(r.Row(25), question)) << r.screen;
    }
    EXPECT_EQ(Files(), rolled) << keys;
  }
  BatchRun b = RunBatch(dir_, {"--everyone"});
  EXPECT_EQ(b.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(b.err, std::to_string(rolled_today) + " customers already rolled today"))
      << b.err;
  EXPECT_EQ(b.out, "");
  EXPECT_EQ(Files(), rolled);

  const std::string twin = Twin();
  RunResult r = RunProgram("arroll", dir_, "1+Y");
  BatchRun again = RunBatch(twin, {"--everyone", "--again"});
  EXPECT_EQ(again.exit_code, kExitOk) << again.err;
  EXPECT_EQ(PrintedCount(again), ShownCount(r)) << r.screen;
  EXPECT_EQ(FirstDifference(dir_, twin), "");
  EXPECT_NE(Files(), rolled);
}

// One roll at a time in a store: while station 2's roll runs, or while it is
// unfinished, a roll at station 1 is refused, naming station 2.
TEST_F(RollBatchTest, ARollAtAnotherStationKeepsANewOneOff) {
  const auto before = Files();
  const std::string message = " * A Roll Is Running At Station 2 * ";
  {
    // Station 2's roll runs: it holds the store's roll lock and its own.
    OfdLockTable table;
    FileLayer files;
    NetState net(2, table);
    net.UseFileLayer(files);
    FileNames names;
    BuildFileNames(p_->run.FileTable, kRowCustomer, &names);
    ASSERT_TRUE(files.OpenRecordFile(1, names.dataFileName, names.recordLength).ok());
    int status = net.LogRecord(1, 40000);
    status = net.LogRecord(1, 40002);
    status = net.LockRecordSet(0);
    ASSERT_EQ(status, 0);
    RunResult r = Roll("1+", 1);
    EXPECT_TRUE(Has(r.Row(25), message)) << r.screen;
    BatchRun b = RunBatch(dir_, {"--everyone"}, 1);
    EXPECT_EQ(b.exit_code, kExitScriptEnd);
    EXPECT_TRUE(Has(b.err, "A Roll Is Running At Station 2")) << b.err;
    EXPECT_EQ(Files(), before);
  }
  // Station 2's roll was interrupted: its journal has customers to do.
  std::ofstream(dir_ + "/TSAC1.2", std::ios::binary) << EncodeInt16(1) + EncodeInt16(2);
  RollJournal j;
  j.roll_date = kRollDate;
  j.count = 2;
  RollJournalFile journal;
  journal.Create("QZROLL.2", j);
  const auto unfinished = Files();
  RunResult r = Roll("1+", 1);
  EXPECT_TRUE(Has(r.Row(25), message)) << r.screen;
  BatchRun b = RunBatch(dir_, {"--cycle", "2"}, 1);
  EXPECT_EQ(b.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(b.err, "A Roll Is Running At Station 2")) << b.err;
  EXPECT_EQ(Files(), unfinished);
}

// The interrupted-roll box holds its longest line inside its frame.
TEST_F(RollBatchTest, TheInterruptedRollBoxKeepsItsBorder) {
  RollJournal j;
  j.roll_date = "063026";
  j.count = 32766;
  j.done = 17511;
  RollJournalFile journal;
  journal.Create("QZROLL.1", j);
  RunResult r = Roll("");
  const std::string line = "Started 06/30/26, 17511 of 32766 customers done";
  const std::string row = r.Columns(8);
  const size_t at = row.find(line);
  ASSERT_NE(at, std::string::npos) << r.screen;
  const size_t right = row.find('#', at);
  ASSERT_NE(right, std::string::npos) << row;
  EXPECT_GT(right, at + line.size() - 1);
  EXPECT_EQ(r.Columns(4).substr(right, 1), "#");
  EXPECT_EQ(r.Columns(12).substr(right, 1), "#");
}

// The engine on its own, with an observer that records what it is told:
// the progress and the messages in their order; a question answered no
// changes nothing.
struct Recorder : RollObserver {
  std::vector<std::string> seen;
  bool finish = true, again = false;
  void Progress(const RollProgress& p) override {
    switch (p.event) {
      case RollEvent::kRolling:
        seen.push_back("rolling");
        break;
      case RollEvent::kWaiting:
        seen.push_back("waiting " + p.code);
        break;
      case RollEvent::kRollingAgain:
        seen.push_back("rolling again");
        break;
      case RollEvent::kCustomerRolled:
        seen.push_back("rolled " + std::to_string(p.position) + "/" + std::to_string(p.count) +
                       " (" + std::to_string(p.rolled) + ")");
        break;
    }
  }
  bool Notice(const RollNotice& n) override {
    seen.push_back("notice" + n.text);
    return true;
  }
  bool FinishNow(const InterruptedRoll& r) override {
    seen.push_back("finish " + std::to_string(r.done) + "/" + std::to_string(r.count) + "?");
    return finish;
  }
  bool RollAgain(int n, const std::string&) override {
    seen.push_back("again " + std::to_string(n) + "?");
    return again;
  }
};

class RollEngineTest : public RollTest {};

TEST_F(RollEngineTest, TheObserverSeesTheProgressAndTheMessagesInOrder) {
  const Balances owed{"10", "10", "0", "0", "0", "10", "0", "0"};
  Account("5550001", "4", owed);
  Account("5550002", "4", owed);
  Account("5550003", "4", owed, "C");
  Account("5550004", "4", owed);
  int bad = AddArItem(kRowArCurrentItems, "5550002", "ROLL555", "C", "201");
  AddArItem(kRowArCurrentItems, "5550004", "ROLL555", "C", "401");
  AddArItem(kRowArCurrentItems, "5550004", "ROLL555", "C", "402");
  {
    Program& p = *p_;
    FileNames names;
    BuildFileNames(p.run.FileTable, kRowArCurrentItems, &names);
    ASSERT_TRUE(p.files.OpenRecordFile(4, names.dataFileName, names.recordLength).ok());
    ArItemRecord item(p.files);
    ASSERT_TRUE(item.ItemRead(4, bad).ok());
    item.arDocument = "999";
    ASSERT_TRUE(item.ItemWrite(4, bad).ok());
    p.files.CloseFile(4);
  }
  Program p(UiOptions::Headless(""), NetState(1));
  Status started = StartRun(p, ProgramId::kArRoll);
  ASSERT_TRUE(started.ok()) << started.message();
  BillingRoll roll(p);
  Recorder rec;
  RollOutcome o = RunRoll(roll, {.cycle_code = CycleCodeOf("4")}, rec);
  EXPECT_EQ(o.end, RollOutcome::End::kDone);
  EXPECT_EQ(o.rolled, 3);
  EXPECT_EQ(o.selected, 3);
  EXPECT_EQ(o.items_retired, 2);
  EXPECT_EQ(o.roll_date, kRollDate);
  const std::vector<std::string> expected = {
      "rolling",
      "rolled 1/3 (1)",
      "notice * Items Of Customer 5550002 Not Retired: C 201 * ",
      "rolled 2/3 (2)",
      "rolled 3/3 (3)",
  };
  EXPECT_EQ(rec.seen, expected);
  EXPECT_EQ(o.messages, std::vector<std::string>{expected[2].substr(6)});

  // The same selection again: asked, and no changes nothing.
  const auto rolled = Files();
  Recorder no;
  o = RunRoll(roll, {.cycle_code = " 4"}, no);
  EXPECT_EQ(o.end, RollOutcome::End::kDeclined);
  EXPECT_EQ(o.rolled_today, 3);
  EXPECT_EQ(o.rolled, 0);
  EXPECT_EQ(no.seen, (std::vector<std::string>{"rolling", "again 3?"}));
  EXPECT_EQ(Files(), rolled);

  // An interrupted roll not finished when asked: nothing changes.
  std::ofstream(dir_ + "/TSAC1.1", std::ios::binary) << EncodeInt16(1);
  RollJournal j;
  j.roll_date = kRollDate;
  j.count = 1;
  RollJournalFile journal;
  journal.Create("QZROLL.1", j);
  const auto pending = Files();
  Recorder later;
  later.finish = false;
  o = FinishInterruptedRoll(roll, later);
  EXPECT_EQ(o.end, RollOutcome::End::kDeclined);
  EXPECT_EQ(later.seen, std::vector<std::string>{"finish 0/1?"});
  EXPECT_EQ(Files(), pending);
}

// The index refuses a group's removals only when the group would remove
// an entry twice, as an extract that lists a customer twice makes it do:
// the group is undone and its customers rolled again one at a time, and
// every item is retired once, its entry gone, the index sound.
TEST_F(RollEngineTest, AGroupWhoseRemovalsTheIndexRefusesIsRolledAgainOneByOne) {
  const Balances owed{"10", "10", "0", "0", "0", "10", "0", "0"};
  const int twice = Account("5550001", "4", owed);
  const int once = Account("5550002", "4", owed);
  std::vector<int> items;
  for (const char* doc : {"101", "102"})
    items.push_back(AddArItem(kRowArCurrentItems, "5550001", "ROLL555", "C", doc));
  items.push_back(AddArItem(kRowArCurrentItems, "5550002", "ROLL555", "C", "201"));
  std::ofstream(dir_ + "/TSAC1.1", std::ios::binary)
      << EncodeInt16(static_cast<int16_t>(twice)) << EncodeInt16(static_cast<int16_t>(twice))
      << EncodeInt16(static_cast<int16_t>(once));
  RollJournal j;
  j.roll_date = kRollDate;
  j.count = 3;
  RollJournalFile journal;
  ASSERT_TRUE(journal.Create("QZROLL.1", j).ok());

  Program p(UiOptions::Headless(""), NetState(1));
  Status started = StartRun(p, ProgramId::kArRoll);
  ASSERT_TRUE(started.ok()) << started.message();
  BillingRoll roll(p);
  Recorder rec;
  RollOutcome o = FinishInterruptedRoll(roll, rec);
  EXPECT_EQ(o.end, RollOutcome::End::kDone);
  EXPECT_EQ(o.items_retired, 3);
  EXPECT_TRUE(o.messages.empty());
  EXPECT_EQ(ItemsLeft("5550001") + ItemsLeft("5550002"), 0);
  for (int rec_no : items) EXPECT_EQ(ReadArItem(kRowArCurrentItems, rec_no)->arItemType, "D");
  EXPECT_EQ(ReadCustomer(once)->cycleRollDate, kRollDate);
  EXPECT_TRUE(Check(kRowArCurrentItems).ok) << Check(kRowArCurrentItems).fault;
  EXPECT_FALSE(RollLeftovers());
}

}  // namespace
}  // namespace qz
