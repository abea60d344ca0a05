// The customer screen and the help bar, drawn in process and compared row by
// row and attribute by attribute: the account layout with every value, the
// cash layout (also after a type change), the account part drawn alone over
// the screen, the code display of phone and name codes, and the key help of
// each state and menu option.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "customer/maint.h"
#include "data/records/ar_tables.h"
#include "screen/fields.h"
#include "screen/primitives.h"
#include "screen/ui.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

// PC text attributes: the low four bits are the foreground and the high four the background, so
// 0x0F is bright white on black and 0x70 is black on light grey.
constexpr uint8_t kCaptionAttr = 0x02;  // colour code 0
constexpr uint8_t kValueAttr = 0x0F;    // colour code 1
constexpr uint8_t kReverseAttr = 0x70;  // colour code 2

// Rows 2 to 20 of an account customer with every field set.
const char* const kAccountRows[] = {
    "╔══════════════════════════════════════════╗ ╔═════════════════════════════════╗",
    "║1  Code:211-3333ABC                       ║ ║19  Mess Code:7  22 Bill Cyc:2   ║",
    "║2 LName:BROWN                             ║ ║20 Terms Code:3                  ║",
    "║3 FName:ALICE                             ║ ║21 Cred Limit:0   999999         ║",
    "║4  Adr1:12 OAK ST                         ║ ╠═════════════════════════════════╣",
    "║5  Adr2:APT 4                             ║ ║23 Previous Balance:     100.00  ║",
    "║6  City:SPRINGFIELD        7 St:IL        ║ ║24 Current Payments:     -25.50  ║",
    "║8   Zip:62701                             ║ ║25  Current Charges:      10.01  ║",
    "╠═══════════════╦══════════════════════════╣ ║26  Current Balance:      84.51  ║",
    "║ 9 Cust Type:A ║13 Class:NW               ║ ║27 Finance Charges?:Y ╠══════════╣",
    "║10   Release:D ║14   Rep:07               ║ ║28  Cur Fin Charges:       1.25  ║",
    "║11    Branch:12║15 Route:R12              ║ ║29  Ytd Fin Charges:       2.00  ║",
    "║12  Tax Code:3 ║16 Refer:CONTACT BOB      ║ ║30  Ptd Fin Charges:       3.00  ║",
    "╠═══════════════╩══════╦═══════════════════╣ ╠═════════════════════════════════╣",
    "║ Ytd Sales :   1234.50║Last Pmnt:07/04/88 ║ ║   BC Roll Date:       00/00/00  ║",
    "║ Ytd Pieces:       321║                   ║ ║31  Age1 Period:          48.27  ║",
    "║ Ptd Sales :    -12.35║                   ║ ║32  Age2 Period:           0.00  ║",
    "║ Ptd Pieces:         0║                   ║ ║33  Age3 Period:      999999.99  ║",
    "╚══════════════════════╩═══════════════════╝ ╚═════════════════════════════════╝",
};

// Builds a fresh CustomerMaint on the store's program state for each test. The tests draw straight
// into p_->ui and read the cells back, without starting a program; only the menu test runs custmnt
// itself.
class CustomerScreenTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the check has to be
    // made again here. Going on would use p_ after a failed set-up.
    if (HasFatalFailure()) return;
    m_ = std::make_unique<CustomerMaint>(*p_);
    // A fixed run date keeps the results independent of the day on which the test runs.
    p_->run.Today = "07/04/88";
    DefaultCustomer(*m_);
  }

  // Fills the record behind kAccountRows; a value changed here needs its row changed there.
  // Several values are stored in another form than the one shown: the code 2113333ABC gets a dash,
  // 070488 becomes 07/04/88, and 1234.5 is drawn as 1234.50.
  void FillAccountCustomer() {
    CustomerRecord& c = m_->customer;
    c.code = "2113333ABC";
    c.lastName = "BROWN";
    c.firstName = "ALICE";
    c.address1 = "12 OAK ST";
    c.address2 = "APT 4";
    c.city = "SPRINGFIELD";
    c.state = "IL";
    c.zip = "62701";
    c.customerType = "A";
    c.release = "D";
    c.branch = "12";
    c.taxCode = "3";
    c.customerClass = "NW";
    c.rep = "07";
    c.route = "R12";
    c.reference = "CONTACT BOB";
    c.ytdSales = Decimal::FromText("1234.5");
    c.ytdPieces = Decimal::FromText("321");
    // Together with 10.005 below this pins the rounding to two places: a half goes away from zero,
    // giving -12.35 and 10.01. Cutting off would show -12.34 and 10.00, and rounding halves to
    // even would show the same two wrong values.
    c.ptdSales = Decimal::FromText("-12.345");
    c.ptdPieces = Decimal::FromText("0");
    c.lastPaymentDate = "070488";
    c.messageCode = "7";
    c.billingCycle = "2";
    c.termsCode = "3";
    c.creditLimitCode = "0";
    c.previousBalance = Decimal::FromText("100");
    c.currentPayments = Decimal::FromText("-25.5");
    c.currentCharges = Decimal::FromText("10.005");
    // The balance agrees with the rows above it as they are shown: 100.00 - 25.50 + 10.01 = 84.51.
    c.currentBalance = Decimal::FromText("84.51");
    c.financeChargeFlag = "Y";
    c.currentFinanceCharge = Decimal::FromText("1.25");
    c.ytdFinanceCharges = Decimal::FromText("2");
    c.lastYearFinanceCharges = Decimal::FromText("3");
    // Six blanks are an empty date. The screen shows it as 00/00/00, while the record must keep
    // its blanks.
    c.cycleRollDate = "      ";
    c.age1Balance = Decimal::FromText("48.27");
    c.age2Balance = Decimal::FromText("0");
    c.age3Balance = Decimal::FromText("999999.99");
  }

  // kByType takes the layout from the customer's type at the time of the call, so a test that
  // changes customerType only has to call this again. The values come last, on top of the boxes
  // and captions.
  void DrawAll() {
    DrawCustomerBoxes(*m_, CustomerLayout::kByType);
    DrawCustomerCaptions(*m_, CustomerLayout::kByType);
    ShowCustomerValues(*m_);
  }

  std::string Row(int row) const { return ScreenRowText(p_->ui, row); }
  // Rows and columns count from 1, up to row 25 and column 80. The cell is returned as a raw byte,
  // whereas Row gives text in which the box characters take several bytes each.
  uint8_t Ch(int row, int col) const { return p_->ui.screen.ch(row, col); }
  uint8_t Attr(int row, int col) const { return p_->ui.screen.attr(row, col); }
  // Both ends are included. Only characters are looked at, so a blank cell counts as blank in
  // whatever colour it has.
  bool Blank(int row, int left, int right) const {
    for (int c = left; c <= right; ++c)
      if (Ch(row, c) != ' ') return false;
    return true;
  }

  std::unique_ptr<CustomerMaint> m_;
};

TEST_F(CustomerScreenTest, AccountLayoutShowsEveryValueAtItsPlace) {
  FillAccountCustomer();
  DrawAll();
  // Row 2 is the first string of the table, hence r - 2: row 20 compares with element 18, the last
  // of the 19.
  for (int r = 2; r <= 20; ++r) EXPECT_EQ(Row(r), kAccountRows[r - 2]) << "row " << r;
  for (int r = 21; r <= 25; ++r) EXPECT_TRUE(Blank(r, 1, 80)) << "row " << r;
  // Boxes, lines and captions in colour code 0, values in colour code 1.
  struct Cell {
    int row, col;
    uint8_t attr;
  };
  // Some cells are blank on purpose. Row 3, column 34 is the last cell of the 25-cell code field,
  // and row 16, column 14 is the padding before 1234.50. Both must have the value colour, which
  // shows that a field is painted over its full width and not just under its text.
  const Cell cells[] = {
      {2, 1, kCaptionAttr},  {3, 2, kCaptionAttr},   {15, 24, kCaptionAttr}, {11, 69, kCaptionAttr},
      {3, 47, kCaptionAttr}, {16, 25, kCaptionAttr}, {3, 10, kValueAttr},    {3, 34, kValueAttr},
      {4, 10, kValueAttr},   {14, 15, kValueAttr},   {16, 14, kValueAttr},   {16, 35, kValueAttr},
      {3, 61, kValueAttr},   {4, 78, kValueAttr},    {7, 77, kValueAttr},    {16, 70, kValueAttr},
  };
  for (const Cell& c : cells)
    EXPECT_EQ(Attr(c.row, c.col), c.attr) << "row " << c.row << " col " << c.col;
  // Showing a blank date leaves the record's date as it is.
  EXPECT_EQ(m_->customer.cycleRollDate, "      ");
}

// Customer after customer, the credit-limit table is opened once and kept
// open until the option ends; each display reads its record afresh, so a
// limit changed by table maintenance meanwhile shows at once.
TEST_F(CustomerScreenTest, CreditLimitTableStaysOpenAndIsReadAfreshPerDisplay) {
  // A second file layer has its own open files, so its writes reach the screen code only through
  // the file. Writing through p_->files would not show that the display reads the record again.
  FileLayer maintenance;  // the table's maintenance, outside this program
  FileNames names;
  BuildFileNames(p_->run.FileTable, kRowCreditLimitTable, &names);
  ASSERT_TRUE(maintenance.OpenRecordFile(9, names.dataFileName, names.recordLength).ok());
  CreditLimitRecord table(maintenance);
  // Writes record 3, the one that credit-limit code "3" shows. The assertion inside the lambda
  // returns from the lambda alone, so after a failed write the test goes on and the next
  // comparison fails as well.
  auto set_limit = [&](int limit) {
    table.creditText1 = "LIMIT";
    table.creditLimit = Decimal::FromInt(limit);
    ASSERT_TRUE(table.CreditLimitWrite(9, 3).ok());
  };
  // What field 21 shows: the code and its limit.
  auto shown = [&] {
    // The caption is searched for because the box characters make byte offsets differ from
    // columns. Its 14 characters are skipped and the next 12 taken: the code, the limit
    // right-aligned to the tenth place, and two blanks. Without the caption the whole row is
    // returned, so that the failure message shows it.
    std::string row = Row(5);
    size_t at = row.find("21 Cred Limit:");
    return at == std::string::npos ? row : row.substr(at + 14, 12);
  };
  set_limit(500);
  FillAccountCustomer();
  m_->customer.creditLimitCode = "3";
  DrawAll();
  EXPECT_EQ(shown(), "3      500  ");
  EXPECT_TRUE(p_->files.IsOpen(kCreditLimitChannel));
  // The screen's channel is still open from the first display. A limit kept in memory from that
  // display would show 500 again below.
  set_limit(750);
  DrawAll();
  EXPECT_EQ(shown(), "3      750  ");
  m_->customer.creditLimitCode = "0";  // no table read: 999999
  DrawAll();
  EXPECT_EQ(shown(), "0   999999  ");
  CloseCustomerOption(*m_);
  EXPECT_FALSE(p_->files.IsOpen(kCreditLimitChannel));
  // The channel is free again for the next option, and opens afresh.
  m_->customer.creditLimitCode = "3";
  DrawAll();
  EXPECT_EQ(shown(), "3      750  ");
}

TEST_F(CustomerScreenTest, CashLayoutLeavesTheRightSideBlankAlsoAfterATypeChange) {
  FillAccountCustomer();
  DrawAll();
  // This must be a copy: the next DrawAll changes p_->ui.screen, and a reference would compare the
  // screen with itself.
  ScreenImage account = p_->ui.screen;
  m_->customer.customerType = "C";
  DrawAll();
  for (int r = 2; r <= 20; ++r) {
    // The account layout was drawn here before, so leaving the right box out is not enough. The
    // second drawing has to erase columns 45 to 80, the gap between the boxes included.
    EXPECT_TRUE(Blank(r, 45, 80)) << "row " << r << ": " << Row(r);
    for (int c = 1; c <= 44; ++c) {
      if (r == 11 && c == 15) continue;  // the type itself
      EXPECT_EQ(Ch(r, c), account.ch(r, c)) << "row " << r << " col " << c;
    }
  }
  EXPECT_EQ(Ch(11, 15), 'C');
}

TEST_F(CustomerScreenTest, AccountPartAloneIsDrawnOverTheScreen) {
  // A new customer becomes an account customer during entry.
  m_->customer.lastName = "GREEN";
  DrawCustomerBoxes(*m_, CustomerLayout::kByType);
  DrawCustomerCaptions(*m_, CustomerLayout::kByType);
  // Stands for the name typed during entry. ShowCustomerValues is not called in this test, so
  // GREEN can be on row 4 afterwards only if drawing the account part leaves the left side alone.
  PrintAt(p_->ui, 4, 10, "GREEN");
  m_->customer.customerType = "A";
  DrawCustomerBoxes(*m_, CustomerLayout::kAccountPart);
  DrawCustomerCaptions(*m_, CustomerLayout::kAccountPart);
  // A find result of 0 means that the row begins with this text; the rest of the row is left open.
  EXPECT_EQ(Row(4).find("║2 LName:GREEN "), 0u) << Row(4);
  // The right box with its lines and captions, without values.
  EXPECT_NE(Row(3).find("║19  Mess Code:   22 Bill Cyc:    ║"), std::string::npos) << Row(3);
  EXPECT_NE(Row(11).find("║27 Finance Charges?:  ╠══════════╣"), std::string::npos) << Row(11);
  EXPECT_NE(Row(16).find("║   BC Roll Date:                 ║"), std::string::npos) << Row(16);
  EXPECT_NE(Row(20).find("╝ ╚═════════════════════════════════╝"), std::string::npos) << Row(20);
}

TEST_F(CustomerScreenTest, CodeDisplayOfPhoneAndNameCodes) {
  struct Case {
    const char* code;
    const char* shown;  // 25 cells from row 3, column 10
  };
  // A code that starts with seven digits gets a dash after the third digit and nothing before its
  // letters. Other codes are split after the seventh character: "O BRIENPAT" becomes "O BRIEN
  // PAT", and "SMITH  JOH" gets a third blank.
  const Case cases[] = {
      {"2113333ABC", "211-3333ABC              "}, {"2113333", "211-3333                 "},
      {"SMITH  JOH", "SMITH   JOH              "}, {"ACME CL   ", "ACME CL                  "},
      {"O BRIENPAT", "O BRIEN PAT              "},
  };
  for (const Case& c : cases) {
    // The X's run past the end of the field. The 25 cells from column 10 to 34 must all be
    // replaced, trailing blanks included, and column 35 must still hold its X.
    PrintAt(p_->ui, 3, 10, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    m_->customer.code = c.code;
    ShowCustomerCode(*m_);
    std::string shown;
    for (int col = 10; col < 35; ++col) shown.push_back(static_cast<char>(Ch(3, col)));
    EXPECT_EQ(shown, c.shown) << c.code;
    EXPECT_EQ(Ch(3, 35), 'X') << c.code;
    EXPECT_EQ(Attr(3, 10), kValueAttr) << c.code;
  }
}

// The customer menu: heading box on rows 4 to 6 from column 24 to 52, the
// options on every second row from row 7, the body box ending on row 14
// (row 16 with the fifth option), "<Esc>" on the message bar.
TEST_F(CustomerScreenTest, CustomerMenuRowByRow) {
  // The 23 blanks on the left, the box of 29 cells and the 28 blanks on the right make the 80
  // columns of a row, so each comparison also covers the space beside the box.
  const std::string box = "                       ";
  const std::string right = "                            ";
  const std::string line = "║                           ║";
  const std::string menu[] = {
      box + "╔═══════════════════════════╗" + right,
      box + "║Customer Maintenance       ║" + right,
      box + "╠═══════════════════════════╣" + right,
      box + "║1   Display Customer       ║" + right,
      box + line + right,
      box + "║2   Add Customer           ║" + right,
      box + line + right,
      box + "║3   Change Customer        ║" + right,
      box + line + right,
      box + "║4   Delete Customer        ║" + right,
  };
  const std::string four_end = box + "╚═══════════════════════════╝" + right;
  const std::string fifth = box + "║5   Build Billing Centers  ║" + right;
  const std::string blank(80, ' ');
  // The order matters: the file made in the second round stays in the store directory, so the
  // round without it has to come first.
  for (bool builder : {false, true}) {
    // The fifth option depends on this file being in the store directory. An empty file is enough,
    // and opening the stream already creates it.
    if (builder) std::ofstream(dir_ + "/BILLCTR.EXE") << "";
    RunResult r = Custmnt("");
    for (int row = 4; row <= 13; ++row)
      EXPECT_EQ(r.Row(row), menu[row - 4]) << "row " << row << "\n" << r.screen;
    if (builder) {
      EXPECT_EQ(r.Row(14), box + line + right);
      EXPECT_EQ(r.Row(15), fifth);
      EXPECT_EQ(r.Row(16), four_end);
    } else {
      EXPECT_EQ(r.Row(14), four_end);
      EXPECT_EQ(r.Row(16), blank);
    }
    for (int row : {2, 3, 17, 21, 23, 24}) EXPECT_EQ(r.Row(row), blank) << "row " << row;
    EXPECT_EQ(r.Row(1).substr(0, 21), " Customer Maintenance");
    EXPECT_EQ(r.Row(22), std::string(37, ' ') + "<Esc>" + std::string(38, ' '));
    EXPECT_EQ(r.Row(25).substr(0, 13), "Select Option");
  }
}

// Row 22 of the key help: 80 reverse blanks with the texts placed on them.
std::string Bar(std::initializer_list<std::pair<int, const char*>> texts) {
  std::string row(80, ' ');
  // Columns count from 1 and string positions from 0, hence col - 1. Replacing as many characters
  // as the text has keeps the row at 80: " <Esc> " at column 71 covers 71 to 77. A text running
  // past column 80 would make the row longer.
  for (const auto& [col, text] : texts) row.replace(col - 1, std::string(text).size(), text);
  return row;
}

TEST_F(CustomerScreenTest, KeyHelpOfEachStateAndOption) {
  struct Case {
    int state;
    int option;
    std::string row;
  };
  // State 2 depends on the menu option: Display has the paging keys, Add has neither paging nor
  // selecting, Change and Delete have both. State 0 has no texts but must still paint the whole
  // bar.
  const Case cases[] = {
      {0, kOptionDisplay, Bar({})},
      {2, kOptionDisplay,
       Bar({{50, " <+>=Change Code "},
            {71, " <Esc> "},
            {22, " <PgUp>=Prev "},
            {36, " <PgDn>=Next "}})},
      {2, kOptionAdd, Bar({{50, " <+>=Change Code "}, {71, " <Esc> "}})},
      {2, kOptionChange,
       Bar({{50, " <+>=Change Code "},
            {71, " <Esc> "},
            {7, " <Tab>=Select "},
            {22, " <PgUp>=Prev "},
            {36, " <PgDn>=Next "}})},
      {2, kOptionDelete,
       Bar({{50, " <+>=Change Code "},
            {71, " <Esc> "},
            {7, " <Tab>=Select "},
            {22, " <PgUp>=Prev "},
            {36, " <PgDn>=Next "}})},
      {3, kOptionDelete, Bar({{31, " <Y>=Yes  <N>=No "}})},
      {4, kOptionChange, Bar({{34, " <Esc> = Stop Changing "}})},
  };
  for (const Case& c : cases) {
    // Starting from a row of # in another colour shows up any cell that the help leaves unpainted;
    // such a cell would keep its # or its attribute.
    PrintAtColor(p_->ui, 22, 1, std::string(80, '#'), 1);
    m_->MenuOption = c.option;
    ShowKeyHelp(*m_, c.state);
    EXPECT_EQ(Row(22), c.row) << "state " << c.state << " option " << c.option;
    // ASSERT ends the test at the first wrong cell instead of reporting up to 80 of them.
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(Attr(22, col), kReverseAttr) << "state " << c.state << " col " << col;
    // The reverse colour must not stay current, or later text printed in the current colour would
    // come out reversed.
    EXPECT_EQ(p_->ui.CurrentAttr, kValueAttr);
  }
}

TEST_F(CustomerScreenTest, ErrorHelpCodesRingWaitAndClearTheBottom) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {{3, " * Invalid Entry * "}, {4, " * Customer Already On File * "}};
  for (const Case& c : cases) {
    std::string shown, prompt;
    // The message is on screen only while the program waits for a key; by the time ShowHelpCode
    // returns, the rows are blank again. The hook runs just before that wait and is the place to
    // read rows 22 and 25.
    p_->ui.before_key = [&](const Ui& ui) {
      shown = ScreenRowText(ui, 22);
      prompt = ScreenRowText(ui, 25);
    };
    int bells = p_->ui.bell_count;
    ShowHelpCode(*m_, c.code);
    // The hook holds references to this round's strings, which end with the round, so it must not
    // stay installed.
    p_->ui.before_key = nullptr;
    EXPECT_EQ(p_->ui.bell_count, bells + 1) << c.code;
    // The message is centred by starting at column 40 less half its length, rounded down: 19
    // characters start at column 31, 30 characters at column 25.
    EXPECT_EQ(shown, Bar({{40 - static_cast<int>(std::string(c.message).size()) / 2, c.message}}))
        << c.code;
    EXPECT_EQ(prompt.substr(0, 14), "Press  <Esc>  ") << c.code;
    for (int r = 22; r <= 25; ++r) EXPECT_TRUE(Blank(r, 1, 80)) << c.code << " row " << r;
  }
}

}  // namespace
}  // namespace qz
