// The customer screen: the boxes of the cash and account layouts, the lines
// and numbered captions inside them, the values of the customer record
// buffer and the code display.
//
// Screen map (rows 21 to 25 belong to the help bar and prompts):
//   rows 2-10,  columns 1-44   code, name and address (fields 1-8)
//   rows 10-20, columns 1-44   retail details (9-16) and the sales figures
//   rows 2-20,  columns 46-80  account customers only: A/R figures (19-33)
#include <string>
#include <vector>

#include "ar/names_keys.h"
#include "customer/maint.h"
#include "data/records/record_text.h"
#include "print/print_using.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {
namespace {

struct Caption {
  int row;
  int col;
  const char* text;
};

// The number in a caption is the field number the user types to change it. A value starts in the
// column after its caption's last character: "1  Code:" fills columns 2 to 9 and the code is
// printed at 10, so a longer caption means moving the matching column in ShowCustomerValues.
constexpr Caption kCashCaptions[] = {
    {3, 2, "1  Code:"},       {4, 2, "2 LName:"},       {5, 2, "3 FName:"},
    {6, 2, "4  Adr1:"},       {7, 2, "5  Adr2:"},       {8, 2, "6  City:"},
    {8, 29, "7 St:"},         {9, 2, "8   Zip:"},       {11, 2, " 9 Cust Type:"},
    {12, 2, "10   Release:"}, {13, 2, "11    Branch:"}, {14, 2, "12  Tax Code:"},
    {11, 18, "13 Class:"},    {12, 18, "14   Rep:"},    {13, 18, "15 Route:"},
    {14, 18, "16 Refer:"},    {16, 2, " Ytd Sales :"},  {17, 2, " Ytd Pieces:"},
    {18, 2, " Ptd Sales :"},  {19, 2, " Ptd Pieces:"},  {16, 25, "Last Pmnt:"},
};

// The first entry carries two captions with three free columns between them: "19  Mess Code:" ends
// at column 60, the message code goes at 61 to 63, and the billing cycle follows at 76.
constexpr Caption kAccountCaptions[] = {
    {3, 47, "19  Mess Code:   22 Bill Cyc:"},
    {4, 47, "20 Terms Code:"},
    {5, 47, "21 Cred Limit:"},
    {7, 47, "23 Previous Balance:"},
    {8, 47, "24 Current Payments:"},
    {9, 47, "25  Current Charges:"},
    {10, 47, "26  Current Balance:"},
    {11, 47, "27 Finance Charges?:"},
    {12, 47, "28  Cur Fin Charges:"},
    {13, 47, "29  Ytd Fin Charges:"},
    {14, 47, "30  Ptd Fin Charges:"},
    {16, 47, "   BC Roll Date:"},
    {17, 47, "31  Age1 Period:"},
    {18, 47, "32  Age2 Period:"},
    {19, 47, "33  Age3 Period:"},
};

void DrawAccountBox(Ui& ui) { DrawBox(ui, 2, 46, 20, 80, 0); }

void DrawAccountCaptions(Ui& ui) {
  SetColor(ui, 0);
  DrawHLine(ui, 6, 46, 35, 7);
  // This line starts at 69 because row 11 also holds caption 27 and its flag at column 67; the
  // other two lines cross the whole box, from 46 to 80.
  DrawHLine(ui, 11, 69, 12, 7);
  DrawHLine(ui, 15, 46, 35, 7);
  for (const Caption& c : kAccountCaptions) PrintAt(ui, c.row, c.col, c.text);
}

void DrawCashCaptions(Ui& ui) {
  SetColor(ui, 0);
  DrawHLine(ui, 15, 1, 44, 7);
  // Column 17 parts fields 9 to 12 from 13 to 16. Below row 15 the line moves to 24, since the
  // ten-character sales figures reach from 14 to 23.
  DrawVLine(ui, 10, 17, 6, 7);
  DrawVLine(ui, 15, 24, 6, 7);
  for (const Caption& c : kCashCaptions) PrintAt(ui, c.row, c.col, c.text);
}

// A number of the record through its picture, at (row, col).
void ShowNumber(Ui& ui, int row, int col, const char* picture, const Decimal& value) {
  PrintAt(ui, row, col, FormatUsing(picture, {UsingArg::Number(value.ToText())}));
}

// A stored six-digit date as mm/dd/yy; the record's own value is left as it
// is (a blank date stays blank in the file).
void ShowDate(Ui& ui, int row, int col, const std::string& stored) {
  std::string date = stored;
  // The formatted date comes back in ui.DateText, not in the copy, so it has to be printed before
  // another date is formatted.
  FormatDateText(ui, date);
  PrintAt(ui, row, col, ui.DateText);
}

std::string LeftCode(const std::string& code) {
  std::string t = code;
  JustifyLeft(2, 2, 0, t);
  return t;
}

}  // namespace

// Reads the record buffer, not the file, so the answer changes as soon as field 9 is edited; the
// change option redraws the boxes and captions after that field for this reason.
bool CustomerMaint::IsAccount() const { return TrimmedText(customer.customerType) == "A"; }

// The account part adds the right-hand box and leaves the left half alone. The other layout clears
// the screen from row 2 down, which also removes an account box no longer wanted, so captions and
// values must be drawn again after it.
void DrawCustomerBoxes(CustomerMaint& m, CustomerLayout layout) {
  Ui& ui = m.p.ui;
  if (layout == CustomerLayout::kAccountPart) {
    DrawAccountBox(ui);
    SetColor(ui, 1);
    return;
  }
  ClearToBottom(ui, 2, 1);
  DrawBox(ui, 2, 1, 10, 44, 0);
  DrawBox(ui, 10, 1, 20, 44, 1);
  if (m.IsAccount()) DrawAccountBox(ui);
  SetColor(ui, 1);
}

// Call it after DrawCustomerBoxes: the boxes clear the area first, and the dividing lines run
// through the frame columns.
void DrawCustomerCaptions(CustomerMaint& m, CustomerLayout layout) {
  Ui& ui = m.p.ui;
  if (layout == CustomerLayout::kAccountPart) {
    DrawAccountCaptions(ui);
  } else {
    DrawCashCaptions(ui);
    if (m.IsAccount()) DrawAccountCaptions(ui);
  }
  SetColor(ui, 1);
}

void ShowCustomerCode(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  SetColor(ui, 1);
  // Blanks columns 10 to 34 first, because what stood there may be wider than the 11 characters
  // printed below.
  PrintAt(ui, 3, 10, std::string(25, ' '));
  std::string code = m.customer.code;
  // Exactly ten characters are needed: substr(7, 3) throws on a code shorter than seven.
  code.resize(10, ' ');
  std::string shown;
  // Both pictures split the ten characters, at different places: ABCDEFGHIJ is shown as "ABCDEFG
  // HIJ", 5551234567 as "555-1234567".
  if (!IsNumericCode(code)) {
    shown = FormatUsing("\\     \\ \\ \\",
                        {UsingArg::Text(code.substr(0, 7)), UsingArg::Text(code.substr(7, 3))});
  } else {
    shown = FormatUsing("\\ \\_-\\     \\",
                        {UsingArg::Text(code.substr(0, 3)), UsingArg::Text(code.substr(3, 7))});
  }
  PrintAt(ui, 3, 10, shown);
}

// Prints values only, over boxes and captions already on the screen.
void ShowCustomerValues(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  CustomerRecord& c = m.customer;
  ShowCustomerCode(m);
  SetColor(ui, 1);
  PrintAt(ui, 4, 10, c.lastName);
  PrintAt(ui, 5, 10, c.firstName);
  PrintAt(ui, 6, 10, c.address1);
  PrintAt(ui, 7, 10, c.address2);
  PrintAt(ui, 8, 10, c.city);
  PrintAt(ui, 8, 34, c.state);
  PrintAt(ui, 9, 10, c.zip);
  PrintAt(ui, 11, 15, c.customerType);
  PrintAt(ui, 12, 15, c.release);
  PrintAt(ui, 13, 15, c.branch);
  PrintAt(ui, 14, 15, LeftCode(c.taxCode));
  PrintAt(ui, 11, 27, c.customerClass);
  PrintAt(ui, 12, 27, c.rep);
  PrintAt(ui, 13, 27, c.route);
  PrintAt(ui, 14, 27, c.reference);
  ShowNumber(ui, 16, 14, "#######.##", c.ytdSales);
  // The leading blank makes this picture ten wide like "#######.##", so pieces and sales end in
  // the same column.
  ShowNumber(ui, 17, 14, " #########", c.ytdPieces);
  ShowNumber(ui, 18, 14, "#######.##", c.ptdSales);
  ShowNumber(ui, 19, 14, " #########", c.ptdPieces);
  ShowDate(ui, 16, 35, c.lastPaymentDate);
  // For other customers the right half is not touched, so old account values go away only when the
  // boxes are redrawn.
  if (!m.IsAccount()) return;
  PrintAt(ui, 3, 61, LeftCode(c.messageCode));
  PrintAt(ui, 3, 76, c.billingCycle);
  PrintAt(ui, 4, 61,
          FormatUsing("\\\\  \\            \\", {UsingArg::Text(c.termsCode), UsingArg::Text("")}));
  Decimal limit;
  // The record holds just the code of the limit; the amount is looked up at each display and so
  // follows a changed code.
  m.credit_limits.LimitOf(c.creditLimitCode, limit);
  PrintAt(ui, 5, 61,
          FormatUsing("\\\\  ######",
                      {UsingArg::Text(c.creditLimitCode), UsingArg::Number(limit.ToText())}));
  ShowNumber(ui, 7, 67, "########.##", c.previousBalance);
  ShowNumber(ui, 8, 67, "########.##", c.currentPayments);
  ShowNumber(ui, 9, 67, "########.##", c.currentCharges);
  ShowNumber(ui, 10, 67, "########.##", c.currentBalance);
  PrintAt(ui, 11, 67, c.financeChargeFlag);
  ShowNumber(ui, 12, 67, "########.##", c.currentFinanceCharge);
  ShowNumber(ui, 13, 67, "########.##", c.ytdFinanceCharges);
  ShowNumber(ui, 14, 67, "########.##", c.lastYearFinanceCharges);
  // Eight characters from column 70 end at 77, where the eleven-character amounts from column 67
  // end too.
  ShowDate(ui, 16, 70, c.cycleRollDate);
  ShowNumber(ui, 17, 67, "########.##", c.age1Balance);
  ShowNumber(ui, 18, 67, "########.##", c.age2Balance);
  ShowNumber(ui, 19, 67, "########.##", c.age3Balance);
}

}  // namespace qz
