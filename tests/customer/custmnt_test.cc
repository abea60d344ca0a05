// Headless runs of custmnt with key scripts on a small store: lookup and
// browsing, add, change with the carrying of codes into tickets and A/R
// items, delete with its reference checks, and two stations.  After each run
// the files are read back through the record modules and the index checker.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <map>
#include <set>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "platform/exit_codes.h"
#include "platform/paths.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

// Rows of the file table: BuildFileNames takes one together with run.FileTable, and FindKey,
// Entries, Check and DataBytes take the same numbers.
constexpr int kCustomers = 1, kTickets = 2, kCurrentItems = 8, kPostings = 9;

// Each customer of this store has a part to play. BROWN, an account customer, has tickets,
// postings and a current item, so a new code must reach every file; SMITH has a name as code; the
// two JONES share the code prefix 2113333; OLD has just a posting and CURRENT just a current item,
// so each meets one reference check of the delete.
class CustmntTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone; without this test the
    // adds below would run on a store that was not made.
    if (HasFatalFailure()) return;
    jones_mary = AddCustomer({"2113333", "JONES", "MARY"});
    jones_bob = AddCustomer({"2113333ABC", "JONES", "BOB"});
    smith = AddCustomer({"SMITH  JOH", "SMITH", "JOHN"});
    brown = AddCustomer({"5551234", "BROWN", "ALICE", "A"});
    zed = AddCustomer({"9990000", "ZED", "ZOE"});
    old_posting = AddCustomer({"4440000", "OLD", "POSTING"});
    current = AddCustomer({"3330000", "CURRENT", "ITEM", "A"});
    // The first argument is the status digit that also leads ticket keys 2 and 3: 1 is a drop-in,
    // 2 a ticket picked up. MARY has just a picked-up one, which the delete test relies on.
    AddTicket(2, "1001", "2113333", "JONES  MAR");
    AddTicket(1, "1002", "SMITH  JOH", "SMITH  JOH");
    t1003 = AddTicket(1, "1003", "5551234", "BROWN  ALI");
    t1004 = AddTicket(2, "1004", "5551234", "BROWN  ALI");
    t1005 = AddTicket(1, "1005", "9990000", "ZED    ZOE");
    p45 = AddArItem(kPostings, "5551234", "BROWN  ALI", "C", "45");
    p46 = AddArItem(kPostings, "5551234", "BROWN  ALI", "P", "46");
    AddArItem(kPostings, "4440000", "OLD    POS", "C", "12");
    c47 = AddArItem(kCurrentItems, "5551234", "BROWN  ALI", "C", "47");
    AddArItem(kCurrentItems, "3330000", "CURRENTITE", "C", "13");
  }

  // EXPECT rather than ASSERT lets the loop go on after a bad row, so one run reports each damaged
  // index by its row number.
  void ExpectIndexesSound() {
    for (int row : {kCustomers, kTickets, kCurrentItems, kPostings}) {
      IndexCheckResult r = Check(row);
      EXPECT_TRUE(r.ok) << "row " << row << ": " << r.fault;
    }
  }

  // Record numbers as the Add calls returned them. Tests compare them with FindKey, which answers
  // 0 for a key that is not there.
  int jones_mary = 0, jones_bob = 0, smith = 0, brown = 0, zed = 0, old_posting = 0, current = 0;
  int t1003 = 0, t1004 = 0, t1005 = 0, p45 = 0, p46 = 0, c47 = 0;
};

// Finds the text anywhere in the line, so the column is not tested, and an expected name also
// matches a longer one that starts the same way.
bool Has(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

// ---- Lookup and browsing ----

struct LookupCase {
  // The first character picks the menu option and the rest is typed at its prompts: "15551{CR}" is
  // option 1, then 5551 and Enter.
  const char* keys;
  const char* last;   // expected on the LName line
  const char* first;  // expected on the FName line
};

// By code the store runs 2113333, 2113333ABC, 3330000, 4440000, 5551234, 9990000, SMITH  JOH; by
// name it runs BROWN, CURRENT, JONES BOB, JONES MARY, OLD, SMITH, ZED. The expected neighbours
// follow from these two orders: 3000000 is not on file, so the next code, 3330000, is shown. After
// "+ZED{CR}" a second "+" returns to code order, where PgUp from 9990000 gives BROWN, while by
// name it would give SMITH.
TEST_F(CustmntTest, LookupShowsTheFoundOrNearestCustomer) {
  const LookupCase cases[] = {
      {"1", "JONES", "MARY"},                   // first by code
      {"15551{CR}", "BROWN", "ALICE"},          // prefix of a code
      {"12113333{CR}", "JONES", "MARY"},        // exact code, not 2113333ABC
      {"13000000{CR}", "CURRENT", "ITEM"},      // nearest after
      {"1{PGUP}", "JONES", "MARY"},             // before the first: stays
      {"1{PGDN}", "JONES", "BOB"},              // 2113333ABC follows 2113333
      {"1SMITH{CR}", "SMITH", "JOHN"},          // a name code found by phone
      {"1SMITH{CR}{PGDN}", "SMITH", "JOHN"},    // past the last: stays
      {"1+ZED{CR}", "ZED", "ZOE"},              // by name
      {"1+ZED{CR}{PGDN}", "ZED", "ZOE"},        // past the last name: stays
      {"1+JONES,M{CR}", "JONES", "MARY"},       // part of a name
      {"1+{PGDN}", "OLD", "POSTING"},           // "+" keeps JONES MARY, then name order
      {"15551{CR}+{PGDN}", "CURRENT", "ITEM"},  // BROWN, then the next name
      {"1+ZED{CR}+{PGUP}", "BROWN", "ALICE"},
      {"1ZZZZ{CR}", "SMITH", "JOHN"},  // past every code: the last
      {"1+ZZZ{CR}", "ZED", "ZOE"},     // past every name: the last
      {"1+A{CR}", "BROWN", "ALICE"},   // before every name: the first   // back by code from ZED
  };
  for (const LookupCase& c : cases) {
    RunResult r = Custmnt(c.keys);
    // The script running out is the normal end of a headless run; the screen is then the one the
    // last key left, and that is what the rows below are read from.
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << c.keys;
    EXPECT_TRUE(Has(r.Row(4), std::string("2 LName:") + c.last)) << c.keys << "\n" << r.screen;
    EXPECT_TRUE(Has(r.Row(5), std::string("3 FName:") + c.first)) << c.keys << "\n" << r.screen;
  }
}

// The option starts at the phone prompt; one "+" turns it to the name prompt, and the help line on
// row 22 goes with it.
TEST_F(CustmntTest, PlusSwitchesThePrompt) {
  RunResult by_phone = Custmnt("1");
  EXPECT_TRUE(Has(by_phone.Row(25), "Enter Phone #")) << by_phone.screen;
  RunResult by_name = Custmnt("1+");
  EXPECT_TRUE(Has(by_name.Row(25), "Enter Last,First Name")) << by_name.screen;
  EXPECT_TRUE(Has(by_name.Row(22), "<+>=Change Code"));
  EXPECT_TRUE(Has(by_name.Row(22), "<PgDn>=Next"));
}

// MARY was added without a type and gets the short layout; BROWN is type A and gets fields 19 and
// up. The code is shown split after three digits for a phone, 2113333 as 211-3333, and after seven
// characters for a name, so "SMITH  JOH" gains a third space.
TEST_F(CustmntTest, ScreenLayoutFollowsTheCustomerType) {
  RunResult cash = Custmnt("1");
  EXPECT_TRUE(Has(cash.Row(3), "1  Code:211-3333")) << cash.screen;
  EXPECT_FALSE(Has(cash.Row(3), "19  Mess Code:"));
  EXPECT_TRUE(Has(cash.Row(16), "Last Pmnt:00/00/00")) << cash.screen;
  RunResult account = Custmnt("15551234{CR}");
  EXPECT_TRUE(Has(account.Row(3), "19  Mess Code:0  22 Bill Cyc:")) << account.screen;
  EXPECT_TRUE(Has(account.Row(5), "21 Cred Limit:0   999999")) << account.screen;
  EXPECT_TRUE(Has(account.Row(7), "23 Previous Balance:       0.00")) << account.screen;
  RunResult name_code = Custmnt("1SMITH{CR}");
  EXPECT_TRUE(Has(name_code.Row(3), "1  Code:SMITH   JOH")) << name_code.screen;
}

TEST_F(CustmntTest, EmptyCustomerFileSaysSoAndLetsTheUserAdd) {
  // A second store without customers.
  StoreTest::TearDown();
  // The base SetUp is called by name because this fixture's own would add its customers again.
  StoreTest::SetUp();
  // Display, change and delete all begin from a customer on file; option 2, the add, does not and
  // is left out of the loop.
  for (const char* option : {"1", "3", "4"}) {
    RunResult r = Custmnt(option);
    EXPECT_EQ(r.exit_code, kExitScriptEnd);
    EXPECT_TRUE(Has(r.Row(25), "No Customers On File")) << option << "\n" << r.screen;
  }
  RunResult back = Custmnt("1{ESC}");
  EXPECT_TRUE(Has(back.Row(7), "1   Display Customer")) << back.screen;
}

// ---- Add ----

TEST_F(CustmntTest, AddRefusesACustomerAlreadyOnFile) {
  std::string before = DataBytes(kCustomers);
  // The name key holds seven places of the last name and three of the first, so SMITH,JOHNNY gives
  // "SMITH  JOH" and meets JOHN's. MARY has a phone code, yet adding her by name is refused as
  // well, because her name key "JONES  MAR" is taken.
  for (const char* keys : {"22113333{CR}", "2+SMITH,JOHNNY{CR}", "2+JONES,MARY{CR}"}) {
    RunResult r = Custmnt(keys);
    EXPECT_TRUE(Has(r.Row(22), " * Customer Already On File * ")) << keys << "\n" << r.screen;
  }
  // Option 2 followed by the code 0551234: a phone code that starts with 0 is refused before any
  // field is asked.
  RunResult invalid = Custmnt("20551234{CR}");
  EXPECT_TRUE(Has(invalid.Row(22), " * Invalid Entry * ")) << invalid.screen;
  EXPECT_EQ(DataBytes(kCustomers), before);
}

// Answers from the last name onward. The state takes two characters without Enter, so NY12345
// fills state and zip; the type also ends on its one character. The empty answers after C take the
// defaults, and a test appends S to save.
constexpr const char* kCashFields =
    "GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}";

TEST_F(CustmntTest, AddsACashCustomerByPhone) {
  RunResult r = Custmnt(std::string("26667777{CR}") + kCashFields + "S");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(25), "Enter Phone #")) << r.screen;  // ready for the next one
  // Key 1 of the customer index is the code and key 2 the name key; both must lead to the same
  // record.
  int rec = FindKey(kCustomers, 1, "6667777");
  ASSERT_NE(rec, 0);
  EXPECT_EQ(FindKey(kCustomers, 2, "GREEN  GAR"), rec);
  auto c = ReadCustomer(rec);
  EXPECT_EQ(c->status, "O");
  EXPECT_EQ(c->lastName, "GREEN");
  EXPECT_EQ(c->firstName, "GARY");
  EXPECT_EQ(c->address1, "1 MAIN ST");
  EXPECT_EQ(c->state, "NY");
  EXPECT_EQ(c->zip, "12345");
  EXPECT_EQ(c->customerType, "C");
  EXPECT_EQ(c->release, "P");  // empty answer
  EXPECT_EQ(c->branch, "1");   // this branch
  EXPECT_EQ(c->taxCode, "0");
  ExpectIndexesSound();
}

TEST_F(CustmntTest, AddsAnAccountCustomerByNameWithTheAccountFields) {
  // By name: fields from 4 on; type A opens fields 19 to 33.
  RunResult r = Custmnt(
      "2+WHITE,WALTER{CR}"
      "9 OAK AVE{CR}{CR}CITY{CR}CA90210{CR}A{CR}125{CR}{CR}{CR}{CR}{CR}"
      "7{CR}23{CR}1{CR}100.50{CR}{CR}{CR}{CR}Y{CR}{CR}{CR}{CR}{CR}{CR}S");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  int rec = FindKey(kCustomers, 2, "WHITE  WAL");
  ASSERT_NE(rec, 0) << r.screen;
  // A customer added by name has no phone code, so the name key serves as the code too and stands
  // under both key numbers.
  EXPECT_EQ(FindKey(kCustomers, 1, "WHITE  WAL"), rec);  // a name code
  auto c = ReadCustomer(rec);
  EXPECT_EQ(c->code, "WHITE  WAL");
  EXPECT_EQ(c->customerType, "A");
  // The script's 125 fills two fields: the branch is full after 12, and the 5 goes on to the tax
  // code.
  EXPECT_EQ(c->branch, "12");
  EXPECT_EQ(c->taxCode, "5");
  EXPECT_EQ(c->messageCode, "7");
  // Again two fields from one run of digits: 23 gives terms code 2 and credit limit code 3.
  EXPECT_EQ(c->termsCode, "2");
  EXPECT_EQ(c->creditLimitCode, "3");
  EXPECT_EQ(c->billingCycle, "1");
  // Compared as a Decimal, so the typed 100.50 equals 100.5.
  EXPECT_EQ(c->previousBalance, Decimal::FromText("100.5"));
  EXPECT_EQ(c->financeChargeFlag, "Y");
  ExpectIndexesSound();
}

// The phone code is free but "JONES  MAR" is taken, which shows only once the first name is in.
// Escape clears the message and the prompt goes back to the last name; PETE makes "JONES  PET",
// which is free, and the phone typed at the start is kept.
TEST_F(CustmntTest, AddByPhoneWithANameInUseAsksTheNameAgain) {
  RunResult asked_again = Custmnt("27778888{CR}JONES{CR}MARY{CR}{ESC}");
  EXPECT_TRUE(Has(asked_again.Row(22), "Individual's Last Name")) << asked_again.screen;
  RunResult r = Custmnt(
      "27778888{CR}JONES{CR}MARY{CR}{ESC}JONES{CR}PETE{CR}"
      "{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S");
  int rec = FindKey(kCustomers, 1, "7778888");
  ASSERT_NE(rec, 0) << r.screen;
  EXPECT_EQ(ReadCustomer(rec)->firstName, "PETE");
  EXPECT_EQ(FindKey(kCustomers, 2, "JONES  PET"), rec);
  ExpectIndexesSound();
}

// In "XC{CR}0{CR}{CR}113" each refused answer is followed by its replacement: C for X, an empty
// answer for branch 0, giving this branch, and 3 for 11. Were one of them accepted, the keys after
// it would land in the wrong fields and the values read back would differ.
TEST_F(CustmntTest, FieldTestsAskAgain) {
  // Type X refused, branch 0 refused without a bell, tax code 11 refused.
  RunResult r = Custmnt(std::string("26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}") +
                        "XC{CR}0{CR}{CR}113{CR}{CR}{CR}{CR}{CR}S");
  int rec = FindKey(kCustomers, 1, "6667777");
  ASSERT_NE(rec, 0) << r.screen;
  auto c = ReadCustomer(rec);
  EXPECT_EQ(c->customerType, "C");
  EXPECT_EQ(c->branch, "1");
  EXPECT_EQ(c->taxCode, "3");
}

TEST_F(CustmntTest, RefusedIndexInsertWritesNothing) {
  // The customer index re-made with three keys refuses a two-key insert.
  FileNames names;
  BuildFileNames(p_->run.FileTable, kCustomers, &names);
  // This makes a new index under the customer index's own name, so custmnt opens it as usual and
  // meets the refusal only when it inserts the code and name keys of the new customer.
  p_->idx.IdxCommandText = "C\\" + names.indexFileName + "\\10\\3\\A\\1";
  p_->idx.IdxCommand();
  ASSERT_EQ(p_->idx.IdxStatus, 0);
  p_->idx.IdxFileOp("K", 1);
  std::string before = DataBytes(kCustomers);
  RunResult r = Custmnt(std::string("26667777{CR}") + kCashFields + "S{ESC}");
  EXPECT_TRUE(Has(r.Row(22), "Customer Not Added - Index Status 7")) << r.screen;
  // A refused insert must not leave a record without keys, so the data file has to be the same
  // byte for byte.
  EXPECT_EQ(DataBytes(kCustomers), before);
}

// A customer index the kit refuses as damaged: the message bar shows the
// status message as ever, and standard error names the file and the fault,
// once, whether the run ends where it is or hands over to the main menu.
TEST_F(CustmntTest, DamagedIndexIsNamedOnStandardErrorNotOnTheScreen) {
  FileNames names;
  BuildFileNames(p_->run.FileTable, kCustomers, &names);
  // The file table gives a DOS-style name; the test writes to the file directly and needs the path
  // it stands for.
  const std::string idx = ResolveDosName(names.indexFileName).path;
  std::string bytes = ReadFileBytes(idx);
  bytes.append(1024, '\0');  // one node more than the map counts
  WriteFileBytes(idx, bytes);
  // The size is taken after the node was appended, so the expected text carries the damaged length
  // and not the sound one.
  const std::string fault =
      std::filesystem::path(idx).filename().string() + " has " + std::to_string(bytes.size());
  const std::string message = " * Command:O     27:Index Read Error - End of File * ";
  for (const char* keys : {"1", "1{ESC}{ESC}{ESC}{ESC}"}) {
    RunResult r = Custmnt(keys);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << keys << "\n" << r.errors;
    // The status message is looked for only in the run that stops at the lookup. The other goes on
    // by four Escapes to the main menu, which has drawn its own screen by then.
    if (std::string(keys) == "1") {
      EXPECT_TRUE(Has(r.screen, message)) << r.screen;
      EXPECT_FALSE(Has(r.screen, "node count")) << r.screen;
    } else {
      EXPECT_TRUE(Has(r.Row(25), "Select Option")) << r.screen;  // the main menu's
    }
    const size_t at = r.errors.find(fault);
    EXPECT_NE(at, std::string::npos) << keys << "\n" << r.errors;
    // A second search starting just past the first hit must fail: that is how "once" is tested.
    EXPECT_EQ(r.errors.find(fault, at + 1), std::string::npos) << keys << "\n" << r.errors;
  }
}

// ---- Answers that write nothing ----

TEST_F(CustmntTest, CancelledAnswersWriteNothing) {
  // The first four fill in a whole add and then give an answer other than S. The fifth edits both
  // name and code of BROWN before N, so both index keys would have moved had it been saved. The
  // last one answers N to a delete.
  const char* scripts[] = {
      "26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}R",
      "26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}{ESC}",
      "26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}r",
      // Saving takes the capital S only: s rings the bell and asks again.
      "26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}s{ESC}",
      "35551234{CR}{TAB}2{CR}BLACK{CR}1{CR}5550000{CR}{ESC}N",
      "42113333ABC{CR}{TAB}N",
  };
  std::string customers = DataBytes(kCustomers), tickets = DataBytes(kTickets);
  std::string postings = DataBytes(kPostings);
  // Keys are compared apart from the data, since a key inserted and left behind would not show in
  // the data bytes.
  auto entries = Entries(kCustomers);
  for (const char* keys : scripts) {
    RunResult r = Custmnt(keys);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << keys;
    EXPECT_EQ(DataBytes(kCustomers), customers) << keys;
    EXPECT_EQ(DataBytes(kTickets), tickets) << keys;
    EXPECT_EQ(DataBytes(kPostings), postings) << keys;
    EXPECT_EQ(Entries(kCustomers), entries) << keys;
  }
}

// ---- Change ----

TEST_F(CustmntTest, PhoneCodeChangeOfAnAccountCustomerReKeysEverything) {
  // The steps of a change: 3 for the option, the code and Enter to find the customer, Tab to take
  // it for change, 1 and Enter for the field, the new code, Escape to end the editing and Y to
  // save.
  RunResult r = Custmnt("35551234{CR}{TAB}1{CR}5559999{CR}{ESC}Y");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(1), "CHANGE CUSTOMER")) << r.screen;
  // The change moves the key, not the record: the new code leads to BROWN's old record number and
  // the old code to nothing.
  EXPECT_EQ(FindKey(kCustomers, 1, "5559999"), brown);
  EXPECT_EQ(FindKey(kCustomers, 1, "5551234"), 0);
  EXPECT_EQ(FindKey(kCustomers, 2, "BROWN  ALI"), brown);
  EXPECT_EQ(ReadCustomer(brown)->code, "5559999");
  // One ticket is a drop-in and the other picked up; the new code has to reach both. The name in
  // ticketCode2 stays.
  for (int t : {t1003, t1004}) {
    auto ticket = ReadTicket(t);
    EXPECT_EQ(ticket->ticketCode1, "5559999");
    EXPECT_EQ(ticket->ticketCode2, "BROWN  ALI");
  }
  // Ticket key 2 is the status digit, the code padded to ten and the ticket number set right in
  // six: 1, "5559999   " and "  1003".
  EXPECT_EQ(FindKey(kTickets, 2, "15559999     1003"), t1003);
  EXPECT_EQ(FindKey(kTickets, 2, "25559999     1004"), t1004);
  EXPECT_EQ(FindKey(kTickets, 2, "15551234     1003"), 0);
  EXPECT_EQ(FindKey(kTickets, 3, "1BROWN  ALI"), t1003);
  // A rewritten item stores its code and document justified as its key
  // has them: left in 10, right in 9.
  for (int rec : {p45, p46}) {
    auto item = ReadArItem(kPostings, rec);
    EXPECT_EQ(item->arCustomerCode, "5559999   ");
    EXPECT_EQ(item->arDocument, rec == p45 ? "       45" : "       46");
    // A field the change does not concern must come through the rewrite as it was.
    EXPECT_EQ(item->arText1, "KEEP");
  }
  // An A/R key is the code padded to ten, the one-letter type and the document set right in nine.
  // The type is part of the key, so C and P items are looked up separately.
  EXPECT_EQ(FindKey(kPostings, 1, "5559999   C       45"), p45);
  EXPECT_EQ(FindKey(kPostings, 1, "5559999   P       46"), p46);
  EXPECT_EQ(FindKey(kPostings, 1, "5551234   C       45"), 0);
  EXPECT_EQ(ReadArItem(kCurrentItems, c47)->arCustomerCode, "5559999   ");
  EXPECT_EQ(ReadArItem(kCurrentItems, c47)->arDocument, "       47");
  EXPECT_EQ(FindKey(kCurrentItems, 1, "5559999   C       47"), c47);
  ExpectIndexesSound();
}

TEST_F(CustmntTest, NameCodeAndBackToAPhoneCode) {
  // A "+" at the code field takes a name in place of a phone number. One answer thus changes the
  // code and the last name, and both keys of the customer become "ZEDD   ZOE".
  Custmnt("39990000{CR}{TAB}1{CR}+ZEDD,ZOE{CR}{ESC}Y");
  EXPECT_EQ(FindKey(kCustomers, 1, "ZEDD   ZOE"), zed);
  EXPECT_EQ(FindKey(kCustomers, 2, "ZEDD   ZOE"), zed);
  EXPECT_EQ(FindKey(kCustomers, 1, "9990000"), 0);
  auto c = ReadCustomer(zed);
  EXPECT_EQ(c->code, "ZEDD   ZOE");
  EXPECT_EQ(c->lastName, "ZEDD");
  // The name fills all ten places of the code, so just the two spaces that set 1005 right in six
  // are left.
  EXPECT_EQ(FindKey(kTickets, 2, "1ZEDD   ZOE  1005"), t1005);
  EXPECT_EQ(FindKey(kTickets, 3, "1ZEDD   ZOE"), t1005);
  ExpectIndexesSound();

  // The name of a name-coded customer changes only through field 1.
  RunResult refused = Custmnt("3ZEDD{CR}{TAB}2{CR}");
  EXPECT_TRUE(Has(refused.Row(22), " * Select Field 1 To Change Name * ")) << refused.screen;

  // ZEDD is typed at the phone prompt and found as a code. Back on a phone code, key 1 moves while
  // the name and its key 2 stay as the first change left them.
  Custmnt("3ZEDD{CR}{TAB}1{CR}9990000{CR}{ESC}Y");
  EXPECT_EQ(FindKey(kCustomers, 1, "9990000"), zed);
  EXPECT_EQ(FindKey(kCustomers, 2, "ZEDD   ZOE"), zed);
  EXPECT_EQ(ReadCustomer(zed)->lastName, "ZEDD");
  EXPECT_EQ(ReadTicket(t1005)->ticketCode1, "9990000");
  EXPECT_EQ(FindKey(kTickets, 2, "19990000     1005"), t1005);
  ExpectIndexesSound();
}

// BROWNE has six letters, so one space fills the seven places: "BROWNE ALI". Ticket key 3, status
// and name, must move for both tickets, while key 2, built on the code, must not.
TEST_F(CustmntTest, NameChangeReKeysTicketsOnly) {
  std::string postings = DataBytes(kPostings);
  auto posting_keys = Entries(kPostings);
  Custmnt("35551234{CR}{TAB}2{CR}BROWNE{CR}{ESC}Y");
  EXPECT_EQ(FindKey(kCustomers, 2, "BROWNE ALI"), brown);
  EXPECT_EQ(FindKey(kCustomers, 1, "5551234"), brown);
  auto ticket = ReadTicket(t1003);
  EXPECT_EQ(ticket->ticketCode2, "BROWNE ALI");
  EXPECT_EQ(ticket->ticketCode1, "5551234");
  EXPECT_EQ(FindKey(kTickets, 3, "1BROWNE ALI"), t1003);
  EXPECT_EQ(FindKey(kTickets, 3, "2BROWNE ALI"), t1004);
  EXPECT_EQ(FindKey(kTickets, 2, "15551234     1003"), t1003);
  // A/R keys are built on the code, which has not changed, so the postings must not be rewritten
  // at all: data and keys are compared whole.
  EXPECT_EQ(DataBytes(kPostings), postings);
  EXPECT_EQ(Entries(kPostings), posting_keys);
  ExpectIndexesSound();
}

TEST_F(CustmntTest, ChangeWithoutKeyChangeStaysOnTheCustomer) {
  RunResult r = Custmnt("32113333ABC{CR}{TAB}4{CR}1 ELM ST{CR}{ESC}Y");
  EXPECT_EQ(ReadCustomer(jones_bob)->address1, "1 ELM ST");
  // After saving, the screen must still show BOB and not go back to the first customer by code,
  // who is MARY.
  EXPECT_TRUE(Has(r.Row(5), "3 FName:BOB")) << r.screen;
  EXPECT_EQ(FindKey(kCustomers, 1, "2113333ABC"), jones_bob);
}

TEST_F(CustmntTest, ChangeRefusesACodeHeldByAnother) {
  // 2113333 is MARY's code. The script stops right after it, so the refusal is still on the
  // screen.
  RunResult r = Custmnt("35551234{CR}{TAB}1{CR}2113333{CR}");
  EXPECT_TRUE(Has(r.Row(22), " * Customer Already On File * ")) << r.screen;
}

TEST_F(CustmntTest, TypeChangeToCashRemovesTheAccountFields) {
  // Type C ends its field without Enter, so 23 is typed at the field number prompt. It was the
  // previous balance under type A, and the prompt must simply stay.
  RunResult r = Custmnt("35551234{CR}{TAB}9{CR}C23");
  EXPECT_FALSE(Has(r.Row(7), "23 Previous Balance:")) << r.screen;
  EXPECT_TRUE(Has(r.Row(25), "Enter Field Number")) << r.screen;  // 23 ignored
  EXPECT_TRUE(Has(r.Row(11), " 9 Cust Type:C")) << r.screen;
}

// ---- Delete ----

TEST_F(CustmntTest, DeleteRefusedWhileSomethingRefersToTheCustomer) {
  // BROWN has a drop-in ticket, postings and a current item at once, and the drop-in message is
  // the one expected, so tickets are looked at first. The other three customers each have one kind
  // of reference, which brings out each message by itself.
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {"4SMITH{CR}{TAB}", " * DROP INS Exist For This Customer - Must Void or Pick Up * "},
      {"45551234{CR}{TAB}", " * DROP INS Exist For This Customer - Must Void or Pick Up * "},
      {"44440000{CR}{TAB}", " * A/R POSTINGS Exist For This Customer * "},
      {"43330000{CR}{TAB}", " * A/R CURRENT ITEMS Exist For This Customer * "},
  };
  std::string before = DataBytes(kCustomers);
  for (const Case& c : cases) {
    RunResult r = Custmnt(c.keys);
    EXPECT_TRUE(Has(r.Row(22), c.message)) << c.keys << "\n" << r.screen;
    EXPECT_TRUE(Has(r.Row(25), "Press <Enter>")) << c.keys;
  }
  EXPECT_EQ(DataBytes(kCustomers), before);
}

TEST_F(CustmntTest, DeleteWithOnlyPickedUpTickets) {
  // MARY's ticket 1001 has status 2 and does not hold up the delete, unlike the drop-ins above.
  RunResult r = Custmnt("42113333{CR}{TAB}Y");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(1), "DELETE CUSTOMER"));
  EXPECT_TRUE(Has(r.Row(4), "2 LName:JONES")) << r.screen;  // the first is now 2113333ABC
  EXPECT_TRUE(Has(r.Row(5), "3 FName:BOB")) << r.screen;
  // Deleting keeps the record in the file, marked D, and takes out both its keys.
  EXPECT_EQ(ReadCustomer(jones_mary)->status, "D");
  EXPECT_EQ(FindKey(kCustomers, 1, "2113333"), 0);
  EXPECT_EQ(FindKey(kCustomers, 2, "JONES  MAR"), 0);
  ExpectIndexesSound();
  // Its record number goes to the next new customer.
  Custmnt(std::string("26667777{CR}") + kCashFields + "S");
  // Finding the new code at MARY's old record number shows that the marked record was taken again
  // rather than the file extended.
  EXPECT_EQ(FindKey(kCustomers, 1, "6667777"), jones_mary);
}

// ---- Two stations ----

TEST_F(CustmntTest, SecondStationGetsRecordLocked) {
  // Station 1 holds BROWN as the change operation does after Tab.
  Program holder(UiOptions::Headless(""), NetState(1));
  FileNames names;
  BuildFileNames(p_->run.FileTable, kCustomers, &names);
  ASSERT_TRUE(holder.files.OpenRecordFile(1, names.dataFileName, names.recordLength).ok());
  // LogRecord puts BROWN's record into the station's set, and LockRecordSet then locks what the
  // set holds. The holder must live until the set is cleared below.
  int status = holder.net.LogRecord(1, brown);
  status = holder.net.LockRecordSet(0);
  ASSERT_EQ(status, 0);

  // The second argument of Custmnt is the station number. It has to differ from the holder's 1 for
  // the lock to be another station's.
  RunResult change = Custmnt("35551234{CR}{TAB}", 2);
  EXPECT_TRUE(Has(change.Row(25), " * Record Locked * ")) << change.screen;
  RunResult del = Custmnt("45551234{CR}{TAB}", 2);
  EXPECT_TRUE(Has(del.Row(25), " * Record Locked At This Time * ")) << del.screen;
  RunResult other = Custmnt("32113333{CR}{TAB}", 2);  // another customer is free
  EXPECT_TRUE(Has(other.Row(25), "Enter Field Number")) << other.screen;

  // Clearing the set gives the lock up while the holder is still running, so the next run succeeds
  // through the release and not through the holder's end.
  holder.net.ClearRecordSet();
  RunResult after = Custmnt("35551234{CR}{TAB}", 2);
  EXPECT_TRUE(Has(after.Row(25), "Enter Field Number")) << after.screen;
}

TEST_F(CustmntTest, StationInChangeHoldsTheCustomerAgainstAnother) {
  // A headless run ends with its script and cannot sit on a lock while another run is tried; a
  // real terminal session can.
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession one(dir_, "QZ_STATION=1 " + std::string(QZ_BIN_DIR) + "/custmnt");
  ASSERT_TRUE(one.ok());
  one.WaitFor("Select Option");
  for (const char* key : {"3", "5", "5", "5", "1", "2", "3", "4", "Enter", "Tab"}) one.Send(key);
  // The field number prompt shows that station 1 has got past Tab and holds the lock. Starting
  // station 2 before it appears would be a race.
  std::string pane = one.WaitFor("Enter Field Number");
  ASSERT_TRUE(Has(pane, "Enter Field Number")) << pane;

  RunResult two = Custmnt("35551234{CR}{TAB}", 2);
  EXPECT_TRUE(Has(two.Row(25), " * Record Locked * ")) << two.screen;

  // Station 1 stops changing without saving: back at its lookup prompt the
  // lock is gone.
  one.Send("Escape");
  // The key is sent only after its question is on the screen, and the phone prompt is awaited
  // after it, as the lock is gone only by then.
  one.WaitFor("Save Changes ?");
  one.Send("n");
  pane = one.WaitFor("Enter Phone #");
  ASSERT_TRUE(Has(pane, "Enter Phone #")) << pane;
  RunResult again = Custmnt("35551234{CR}{TAB}", 2);
  EXPECT_TRUE(Has(again.Row(25), "Enter Field Number")) << again.screen;
}

// Closing the terminal of a station that holds a customer for change ends
// the program: the customer is free for another station at once, and
// nothing of the unsaved change reaches the file.
TEST_F(CustmntTest, ClosingTheTerminalOfAStationInChangeReleasesTheCustomer) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string before = DataBytes(1);
  {
    TmuxSession one(dir_, "QZ_STATION=1 " + std::string(QZ_BIN_DIR) + "/custmnt");
    ASSERT_TRUE(one.ok());
    one.WaitFor("Select Option");
    // The same keys as above, then field 2 and an X, so that an unsaved edit is open when the
    // terminal goes away.
    for (const char* key :
         {"3", "5", "5", "5", "1", "2", "3", "4", "Enter", "Tab", "2", "Enter", "X"})
      one.Send(key);
    std::string pane = one.WaitFor("LName:X");  // an edit under way
    ASSERT_TRUE(Has(pane, "LName:X")) << pane;
    RunResult two = Custmnt("35551234{CR}{TAB}", 2);
    EXPECT_TRUE(Has(two.Row(25), " * Record Locked * ")) << two.screen;
  }  // the terminal is closed: its program gets the hang-up
  RunResult after;
  // The program ends some time after its terminal closes, so the change is tried up to 50 times
  // with a tenth of a second between tries. The last result is kept outside the loop, and its
  // screen is shown if none succeeded.
  for (int i = 0; i < 50; ++i) {
    after = Custmnt("35551234{CR}{TAB}", 2);
    if (Has(after.Row(25), "Enter Field Number")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(Has(after.Row(25), "Enter Field Number")) << after.screen;
  EXPECT_EQ(DataBytes(1), before);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The demo store of mkstore, as scripts/demo makes it: realistic customers
// with tickets and A/R items.
class DemoStoreTest : public StoreTest {
 protected:
  // SetUp is not overridden here, so the tests meet generated customers whose codes they cannot
  // know and must pick out of the index entries.
  int demo_customers() const override { return 500; }
};

TEST_F(DemoStoreTest, CodeChangeOfADemoAccountCustomerKeepsEveryIndexSound) {
  // The first posting's customer: an account customer with A/R items.
  std::string code;
  // Takes the first entry only. The leading ten characters of a posting key are the padded code,
  // and the padding is cut off below because the code is typed and looked up without it.
  for (const IndexEntryText& e : Entries(9)) {
    code = e.key.substr(0, 10);
    break;
  }
  while (!code.empty() && code.back() == ' ') code.pop_back();
  ASSERT_FALSE(code.empty());
  ASSERT_GT(std::stoll(code.substr(0, 7)), 0) << "a phone code: " << code;
  int rec = FindKey(1, 1, code);
  ASSERT_NE(rec, 0) << code;
  // The code is padded to ten before comparing, so that postings of a longer code with the same
  // start, as 2113333ABC has with 2113333, are not counted.
  size_t postings = 0;
  for (const IndexEntryText& e : Entries(9))
    if (e.key.rfind(code + std::string(10 - code.size(), ' '), 0) == 0) ++postings;
  const std::string new_code = "1234567ZZ";
  RunResult r = Custmnt("3" + code + "{CR}{TAB}1{CR}" + new_code + "{CR}{ESC}Y");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_EQ(FindKey(1, 1, new_code), rec) << r.screen;
  size_t moved = 0;
  for (const IndexEntryText& e : Entries(9))
    if (e.key.rfind(new_code + " ", 0) == 0) ++moved;
  // As many postings must stand under the new code as stood under the old one; fewer would mean
  // the change stopped part of the way.
  EXPECT_EQ(moved, postings);
  for (int row : {1, 2, 8, 9}) EXPECT_TRUE(Check(row).ok) << row << ": " << Check(row).fault;
}

TEST_F(DemoStoreTest, DeletesADemoCustomerWithoutReferences) {
  // A phone customer with no drop-in ticket, posting or current item.
  std::set<std::string> referenced;  // codes of A/R items, name keys of drop-ins
  for (int row : {8, 9})
    for (const IndexEntryText& e : Entries(row)) referenced.insert(e.key.substr(0, 10));
  for (const IndexEntryText& e : Entries(2))
    if (e.keyno == 3 && e.key[0] == '1') referenced.insert(e.key.substr(1));
  // Leads from a record number to its name key, so that the search by code below can also test a
  // customer against the tickets.
  std::map<int, std::string> name_of;
  for (const IndexEntryText& e : Entries(1))
    if (e.keyno == 2) name_of[e.record] = e.key;
  std::string code;
  int rec = 0;
  for (const IndexEntryText& e : Entries(1)) {
    // A/R keys carry the code padded to ten, so the customer's own key is padded the same way
    // before it is looked up in the set.
    std::string padded = e.key + std::string(10 - e.key.size(), ' ');
    // A length of seven keeps plain phone codes and leaves out name codes and phone codes with a
    // suffix.
    if (e.keyno != 1 || e.key.size() != 7 || referenced.count(padded) ||
        referenced.count(name_of[e.record]))
      continue;
    code = e.key;
    rec = static_cast<int>(e.record);
    break;
  }
  ASSERT_NE(rec, 0);
  RunResult r = Custmnt("4" + code + "{CR}{TAB}Y");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_EQ(FindKey(1, 1, code), 0) << r.screen;
  EXPECT_EQ(FindKey(1, 2, name_of[rec]), 0);
  EXPECT_EQ(ReadCustomer(rec)->status, "D");
  EXPECT_TRUE(Check(1).ok) << Check(1).fault;
}

TEST_F(DemoStoreTest, BrowsingPastTheLastCustomerStaysOnIt) {
  // 510 presses are more than the 500 customers, so the last ones are made with the last name
  // already on the screen.
  std::string keys = "1+";
  for (int i = 0; i < 510; ++i) keys += "{PGDN}";
  RunResult r = Custmnt(keys);
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  // Each key 2 entry overwrites the one before, so what is left is the last in the order Entries
  // gives them.
  std::string last_key;  // the greatest name key
  for (const IndexEntryText& e : Entries(1))
    if (e.keyno == 2) last_key = e.key;
  // The key has seven places for the last name: a shorter one is freed of its padding, and a
  // longer one is cut, which still matches as the start of the full name on the screen.
  std::string last_name = last_key.substr(0, 7);
  while (!last_name.empty() && last_name.back() == ' ') last_name.pop_back();
  std::string row4 = r.Row(4);
  // The row is put in capitals to compare with the key, which is why the label is LNAME below. The
  // cast matters because toupper is undefined for a negative char.
  for (char& ch : row4) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(Has(row4, "2 LNAME:" + last_name)) << last_key << "\n" << r.screen;
}

}  // namespace
}  // namespace qz
