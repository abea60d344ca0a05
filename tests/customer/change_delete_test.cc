// Change and delete on a small store: the screens of the code field, the
// answers that are refused and asked again, an index that no longer holds
// the customer's old key (the record is still written, or, for a delete,
// nothing is written), and the end messages and the delete question of the
// A/R files.
#include <gtest/gtest.h>

#include <filesystem>

#include "customer/maint.h"
#include "data/file_names.h"
#include "platform/exit_codes.h"
#include "screen/ui.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

constexpr int kCustomers = 1, kTickets = 2, kCurrentItems = 8, kPostings = 9;

bool Has(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

class ChangeDeleteTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    jones = AddCustomer({"2113333", "JONES", "MARY"});
    brown = AddCustomer({"5551234", "BROWN", "MARY", "A"});
    zed = AddCustomer({"9990000", "ZED", "ZOE"});
    AddTicket(2, "1001", "2113333", "JONES  MAR");
    t1003 = AddTicket(1, "1003", "5551234", "BROWN  MAR");
    AddArItem(kPostings, "5551234", "BROWN  MAR", "C", "45");
    AddArItem(kPostings, "4440000X", "OTHER  CUS", "C", "12");
  }

  // Moves key 2 of a customer to another text, as a damaged index would
  // hold it.
  void MoveNameKey(int rec, const std::string& from, const std::string& to) {
    FileNames names;
    BuildFileNames(p_->run.FileTable, kCustomers, &names);
    p_->idx.IdxOpen(kCustomerChannel, names);
    p_->idx.IdxReplaceKey(2, static_cast<int16_t>(rec), kCustomerChannel, from, to);
    ASSERT_EQ(p_->idx.IdxStatus, 0);
    p_->files.CloseFile(kCustomerChannel);
    p_->idx.IdxFileOp("K", kCustomerChannel);
  }

  int jones = 0, brown = 0, zed = 0, t1003 = 0;
};

// A ticket (posting, item) whose key-2 entry is not where the index should
// have it: the code change shows the index layer's message, as for the
// customer, and is undone as a whole -- the customer keeps its old code and
// nothing was carried.
TEST_F(ChangeDeleteTest, TicketWhoseKeyIsNotOnFileUndoesTheCodeChangeWithTheIndexMessage) {
  {
    FileNames names;
    BuildFileNames(p_->run.FileTable, kTickets, &names);
    p_->idx.IdxOpen(kTicketChannel, names);
    p_->idx.IdxReplaceKey(2, static_cast<int16_t>(t1003), kTicketChannel, "15551234     1003",
                          "15551299     1003");
    ASSERT_EQ(p_->idx.IdxStatus, 0);
    p_->files.CloseFile(kTicketChannel);
    p_->idx.IdxFileOp("K", kTicketChannel);
  }
  const std::string customers = DataBytes(kCustomers), tickets = DataBytes(kTickets),
                    postings = DataBytes(kPostings);
  const auto entries = Entries(kCustomers), ticket_entries = Entries(kTickets);
  const std::string keys = "35551234{CR}{TAB}1{CR}5559999{CR}{ESC}Y";
  RunResult shown = Custmnt(keys);
  EXPECT_TRUE(Has(shown.Row(22), " * Command:R     6:Index Key Not Found On Delete * "))
      << shown.screen;
  RunResult r = Custmnt(keys + "{ESC}");
  EXPECT_TRUE(Has(r.Row(22), " * Changes Not Saved - ticket 1003")) << r.screen;
  RunResult done = Custmnt(keys + "{ESC}{ESC}{ESC}");
  EXPECT_EQ(done.exit_code, kExitScriptEnd) << done.screen;
  EXPECT_EQ(DataBytes(kCustomers), customers);
  EXPECT_EQ(DataBytes(kTickets), tickets);
  EXPECT_EQ(DataBytes(kPostings), postings);
  EXPECT_EQ(Entries(kCustomers), entries);
  EXPECT_EQ(Entries(kTickets), ticket_entries);
  EXPECT_EQ(FindKey(kCustomers, 1, "5551234"), brown);
}

TEST_F(ChangeDeleteTest, ScreensOfTheChangeAndDeletePrompts) {
  const char* kPhoneNote =
      " Enter 7 Digits Then Optional 3 Character Suffix  -  Eg.  2113333, 2113333ABC ";
  const char* kNameNote =
      " Last Then First Name Separated By A Comma  -OR-  If Business, Enter Name Only ";
  struct Case {
    const char* keys;
    int row;
    int col;           // 0: a message centred on its row
    const char* text;  // expected there, blanks included
  } cases[] = {
      // The code field: "+" offered, Escape not (blanked); the note on row 23.
      {"35551234{CR}{TAB}1{CR}", 25, 1, "New Phone Code  __________ "},
      {"35551234{CR}{TAB}1{CR}", 23, 1, kPhoneNote},
      {"35551234{CR}{TAB}1{CR}", 22, 50, " <+>=Change Code               "},
      {"35551234{CR}{TAB}1{CR}+", 25, 1, "New Last,First Name   ______"},
      {"35551234{CR}{TAB}1{CR}+", 23, 1, kNameNote},
      {"35551234{CR}{TAB}1{CR}0551234{CR}", 22, 0, " * Invalid Entry * "},
      // A code held by another: the message, then the code asked again with
      // the customer's own code still shown.
      {"35551234{CR}{TAB}1{CR}2113333{CR}", 22, 0, " * Customer Already On File * "},
      {"35551234{CR}{TAB}1{CR}2113333{CR}{ESC}", 25, 1, "New Phone Code  __________ "},
      {"35551234{CR}{TAB}1{CR}2113333{CR}{ESC}", 3, 9, ":555-1234   "},
      {"35551234{CR}{TAB}1{CR}+JONES,MARY{CR}", 22, 0, " * Customer Already On File * "},
      // A new code taken: the code shown, back at the field number.
      {"35551234{CR}{TAB}1{CR}5550000{CR}", 3, 9, ":555-0000   "},
      {"35551234{CR}{TAB}1{CR}5550000{CR}", 25, 1, "Enter Field Number   __ "},
      {"35551234{CR}{TAB}1{CR}5550000{CR}", 22, 34, " <Esc> = Stop Changing "},
      {"35551234{CR}{TAB}1{CR}5550000{CR}", 23, 1, kPhoneNote},  // nothing blanks it
      // Last name giving a name key held by another: asked again.
      {"35551234{CR}{TAB}2{CR}JONES{CR}", 22, 0, " * Customer Already On File * "},
      {"35551234{CR}{TAB}2{CR}JONES{CR}{ESC}", 22, 0,
       " Individual's Last Name  - If A Business, The Company's Name "},
      // Field numbers: outside 1 to 33 refused, above the last field ignored.
      {"35551234{CR}{TAB}40", 22, 0, " * Invalid Entry * "},
      {"35551234{CR}{TAB}{CR}", 22, 0, " * Invalid Entry * "},
      {"32113333{CR}{TAB}19", 22, 34, " <Esc> = Stop Changing "},
      {"32113333{CR}{TAB}19", 25, 1, "Enter Field Number   __ "},
      // The two questions.
      {"35551234{CR}{TAB}{ESC}", 25, 1, "Save Changes ?   _ "},
      {"35551234{CR}{TAB}{ESC}", 22, 31, " <Y>=Yes  <N>=No "},
      {"35551234{CR}{TAB}{ESC}{CR}", 22, 0, " * Invalid Entry * "},
      {"42113333{CR}{TAB}", 25, 1, "Delete ?     _ "},
      {"42113333{CR}{TAB}{CR}", 22, 0, " * Invalid Entry * "},
      // "N" keeps the customer on the screen, back at the lookup in the
      // search mode the user had, by phone or by name (even after field 1
      // was asked the other way).
      {"42113333{CR}{TAB}N", 25, 1, "Enter Phone #  __________ "},
      {"42113333{CR}{TAB}N", 4, 9, ":JONES "},
      {"4+JONES,MARY{CR}{TAB}N", 25, 1, "Enter Last,First Name  ____"},
      {"4+JONES,MARY{CR}{TAB}N", 4, 9, ":JONES "},
      {"3+BROWN,MARY{CR}{TAB}{ESC}N", 25, 1, "Enter Last,First Name  ____"},
      {"3+BROWN,MARY{CR}{TAB}{ESC}N", 3, 9, ":555-1234 "},
      {"3+BROWN,MARY{CR}{TAB}1{CR}+5550000{CR}{ESC}N", 25, 1, "Enter Last,First Name  ____"},
      {"35551234{CR}{TAB}1{CR}+BRAUN,MARY{CR}{ESC}N", 25, 1, "Enter Phone #  ____"},
  };
  std::string customers = DataBytes(kCustomers);
  for (const Case& c : cases) {
    RunResult r = Custmnt(c.keys);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << c.keys;
    std::string text = c.text;
    // Centred: column 40 - length / 2, halves rounded upward.
    size_t col = c.col ? c.col : static_cast<size_t>(40 - static_cast<int>(text.size()) / 2);
    EXPECT_EQ(r.Columns(c.row).substr(col - 1, text.size()), text)
        << c.keys << " row " << c.row << "\n"
        << r.screen;
  }
  EXPECT_EQ(DataBytes(kCustomers), customers);
}

// A key the index refuses to move leaves everything as it was: the record
// is not left holding a name its index entry does not have, and nothing is
// carried into the tickets.
TEST_F(ChangeDeleteTest, FailedKeyReplacementChangesNothing) {
  // The index holds BROWN under another name key: replacing key 2 fails.
  MoveNameKey(brown, "BROWN  MAR", "BROWNX MAR");
  const std::string customers = DataBytes(kCustomers), tickets = DataBytes(kTickets);
  const auto entries = Entries(kCustomers), ticket_entries = Entries(kTickets);
  // The index layer's message, then the operation's own.
  RunResult stopped = Custmnt("35551234{CR}{TAB}2{CR}BROWNE{CR}{ESC}Y{ESC}");
  EXPECT_TRUE(Has(stopped.Row(22), " * Index Change Error 2 * ")) << stopped.screen;
  RunResult r = Custmnt("35551234{CR}{TAB}2{CR}BROWNE{CR}{ESC}Y{ESC}{ESC}");
  EXPECT_EQ(r.exit_code, kExitScriptEnd);
  EXPECT_TRUE(Has(r.Row(1), "CHANGE CUSTOMER")) << r.screen;
  EXPECT_TRUE(Has(r.Row(25), "Enter Phone #")) << r.screen;
  EXPECT_EQ(DataBytes(kCustomers), customers);
  EXPECT_EQ(DataBytes(kTickets), tickets);
  EXPECT_EQ(Entries(kCustomers), entries);
  EXPECT_EQ(Entries(kTickets), ticket_entries);
  EXPECT_EQ(ReadCustomer(brown)->lastName, "BROWN");
}

TEST_F(ChangeDeleteTest, RefusedRemovalWritesNothing) {
  MoveNameKey(jones, "JONES  MAR", "JONESX MAR");
  std::string customers = DataBytes(kCustomers);
  auto entries = Entries(kCustomers);
  RunResult r = Custmnt("42113333{CR}{TAB}Y{ESC}");
  EXPECT_TRUE(Has(r.Row(22), " * 2113333 Not Deleted * ")) << r.screen;
  RunResult again = Custmnt("42113333{CR}{TAB}Y{ESC}{ESC}");
  EXPECT_TRUE(Has(again.Row(1), "DELETE CUSTOMER")) << again.screen;
  EXPECT_TRUE(Has(again.Row(25), "Enter Phone #")) << again.screen;
  EXPECT_EQ(DataBytes(kCustomers), customers);
  EXPECT_EQ(Entries(kCustomers), entries);
  EXPECT_EQ(ReadCustomer(jones)->status, "O");
}

// An index entry naming a record the customer file no longer holds (the
// file cut short): change and delete say so and write nothing.
TEST_F(ChangeDeleteTest, ACustomerMissingFromItsFileIsNotChangedOrDeleted) {
  ASSERT_EQ(zed, 3);
  std::filesystem::resize_file(dir_ + "/QzC1.Dat", 2 * kCustomerRecordLength);
  const std::string customers = DataBytes(kCustomers);
  const auto entries = Entries(kCustomers);
  for (const char* keys : {"39990000{CR}{TAB}", "49990000{CR}{TAB}"}) {
    RunResult r = Custmnt(keys);
    EXPECT_TRUE(Has(r.Row(25), kMissingRecordMessage)) << keys << "\n" << r.screen;
    r = Custmnt(std::string(keys) + "{ESC}Y{CR}{ESC}Y{ESC}{ESC}");
    EXPECT_EQ(r.exit_code, kExitOk) << keys << "\n" << r.screen;
    EXPECT_EQ(DataBytes(kCustomers), customers) << keys;
    EXPECT_EQ(Entries(kCustomers), entries) << keys;
  }
}

TEST_F(ChangeDeleteTest, ArFilesAnswerByTheirFirstTenCharacters) {
  struct Case {
    const char* code;
    bool postings;  // the delete question finds postings
  } cases[] = {{"5551234", true}, {"4440000", false}, {"4440000X", true}, {"2113333", false}};
  for (const Case& c : cases) {
    CustomerMaint m(*p_);
    m.customer.code = c.code;
    EXPECT_EQ(UpdatePostingCodes(m, kOptionDelete, "").found, c.postings) << c.code;
    EXPECT_FALSE(UpdateCurrentItemCodes(m, kOptionDelete, "").found) << c.code;
  }
}

TEST_F(ChangeDeleteTest, ArUpdateSaysWhatItChanged) {
  CustomerMaint m(*p_);
  m.customer.code = "5559999";
  m.customer.lastName = "BROWN";
  m.customer.firstName = "MARY";
  UpdatePostingCodes(m, kOptionChange, "5551234");
  EXPECT_EQ(ScreenRowText(m.p.ui, 22).find(" Postings Changed "), 30u) << ScreenText(m.p.ui);
  EXPECT_EQ(FindKey(kPostings, 1, "5559999   C       45"), 1);
  UpdateCurrentItemCodes(m, kOptionChange, "5551234");
  EXPECT_EQ(ScreenRowText(m.p.ui, 22).find(" No Current Items Found "), 27u) << ScreenText(m.p.ui);
  EXPECT_TRUE(Check(kPostings).ok);
  EXPECT_TRUE(Check(kCurrentItems).ok);
}

}  // namespace
}  // namespace qz
