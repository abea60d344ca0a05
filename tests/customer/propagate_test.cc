// The carrying of a changed code into many tickets, in process: every
// ticket is re-keyed whatever their number, and the listing of updated
// tickets starts a fresh page at its fourteenth line.  The tickets are
// picked up: the pick-up pass comes last, so its listing stays on the screen.
#include <gtest/gtest.h>

#include "customer/maint.h"
#include "screen/ui.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

class PropagateTest : public StoreTest {};

TEST_F(PropagateTest, ManyTicketsAreAllReKeyedAndListedInPages) {
  const int kTicketCount = 230;  // more than a listing page and than 201
  AddCustomer({"2113333", "JONES", "MARY"});
  for (int i = 0; i < kTicketCount; ++i)
    AddTicket(2, std::to_string(2001 + i), "2113333", "JONES  MAR");
  CustomerMaint m(*p_);
  m.MenuOption = kOptionChange;
  m.customer.code = "2114444";
  m.customer.customerType = "C";
  std::string new_code = "2114444", new_name = "JONES  MAR";
  PropagateCodeChange(m, "2113333", "JONES  MAR", new_code, new_name, true, false, kOptionChange);
  EXPECT_EQ(new_name, "Unchanged");
  // 230 = 16 pages of 14 lines, the last page holding tickets 224 to 230:
  // ticket 224 (2224) on row 5, 230 (2230) on row 11, row 12 empty.
  EXPECT_NE(ScreenRowText(m.p.ui, 5).find("2224"), std::string::npos) << ScreenText(m.p.ui);
  EXPECT_NE(ScreenRowText(m.p.ui, 11).find("2230"), std::string::npos);
  EXPECT_EQ(ScreenRowText(m.p.ui, 12).find_first_not_of(' '), std::string::npos);
  EXPECT_NE(ScreenRowText(m.p.ui, 3).find(" RETAIL TICKETS UPDATED "), std::string::npos);
  EXPECT_NE(ScreenRowText(m.p.ui, 5).find("PICK UP"), std::string::npos);
  int rekeyed = 0, old = 0;
  for (const IndexEntryText& e : Entries(2)) {
    if (e.keyno == 2 && e.key.rfind("22114444", 0) == 0) ++rekeyed;
    if (e.keyno == 2 && e.key.rfind("22113333", 0) == 0) ++old;
  }
  EXPECT_EQ(rekeyed, kTicketCount);
  EXPECT_EQ(old, 0);
  EXPECT_TRUE(Check(2).ok) << Check(2).fault;
}

TEST_F(PropagateTest, FourteenthTicketStartsAFreshPage) {
  AddCustomer({"2113333", "JONES", "MARY"});
  for (int i = 0; i < 14; ++i) AddTicket(2, std::to_string(3001 + i), "2113333", "JONES  MAR");
  CustomerMaint m(*p_);
  m.MenuOption = kOptionChange;
  m.customer.customerType = "C";
  m.customer.lastName = "JONAS";
  m.customer.firstName = "MARY";
  std::string new_code = "2113333", new_name = "JONAS  MAR";
  PropagateCodeChange(m, "2113333", "JONES  MAR", new_code, new_name, false, true, kOptionChange);
  std::string row5 = ScreenRowText(m.p.ui, 5);
  EXPECT_NE(row5.find("3014"), std::string::npos) << ScreenText(m.p.ui);
  EXPECT_EQ(row5.find("3001"), std::string::npos);
  EXPECT_NE(row5.find("Unchanged"), std::string::npos);
  EXPECT_NE(row5.find("JONAS  MAR"), std::string::npos);
  EXPECT_EQ(ScreenRowText(m.p.ui, 6).find_first_not_of(' '), std::string::npos);
}

}  // namespace
}  // namespace qz
