// What the table of numbered customer fields drives: typing into a field
// asks it where the screen shows it, turns an empty answer into the field's
// empty value, rings and asks again when the answer fails the field's test,
// and stores the answer in the customer's working value.
#include <gtest/gtest.h>

#include <string>

#include "customer/field_table.h"
#include "customer/maint.h"
#include "platform/text.h"
#include "screen/ui.h"

namespace qz {
namespace {

struct Entry {
  int number;
  const char* keys;
  std::string CustomerRecord::*value;
  const char* stored;
  int bells;
};

TEST(FieldEntryTest, AnswersAreTakenTestedAndStoredAsTheFieldSays) {
  const Entry entries[] = {
      {2, "o'neil{CR}", &CustomerRecord::lastName, "O'NEIL", 0},
      {2, "1abc{CR}smith{CR}", &CustomerRecord::lastName, "SMITH", 1},  // no number first
      {9, "xa", &CustomerRecord::customerType, "A", 1},                 // cash or account
      {10, "{CR}", &CustomerRecord::release, "P", 0},                   // empty: pick-up
      {10, "zd", &CustomerRecord::release, "D", 1},
      {11, "{CR}", &CustomerRecord::branch, "7", 0},          // empty: this branch
      {11, "0{CR}42{CR}", &CustomerRecord::branch, "42", 0},  // 1 to 99, asked again quietly
      {12, "{CR}", &CustomerRecord::taxCode, "0", 0},
      {12, "115{CR}", &CustomerRecord::taxCode, "5", 1},       // 0 to 10
      {27, "qy", &CustomerRecord::financeChargeFlag, "Y", 0},  // the entry takes Y or N only
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::to_string(e.number) + " " + e.keys);
    Program p(UiOptions::Headless(e.keys));
    p.run.Today = "07/04/88";
    p.run.branchNumber() = "7";
    CustomerMaint m(p);
    DefaultCustomer(m);
    m.MenuOption = kOptionAdd;
    EditCustomerField(m, e.number);
    EXPECT_EQ(m.customer.*e.value, e.stored);
    EXPECT_EQ(p.ui.bell_count, e.bells);
    // The answer stands where the field is asked: as typed, or as taken for
    // the fields that show what they took (an empty answer's value).
    const CustomerFieldDef& f = CustomerField(e.number);
    const std::string at = ScreenRowText(p.ui, f.row).substr(f.col - 1, f.length);
    if (f.echo_value || std::string(e.keys) != "{CR}") {
      EXPECT_EQ(UpperText(TrimmedText(at)), e.stored) << at;
    }
  }
}

TEST(FieldEntryTest, AmountFieldsStoreTheNumberTyped) {
  Program p(UiOptions::Headless("-12.5{CR}"));
  p.run.Today = "07/04/88";
  CustomerMaint m(p);
  DefaultCustomer(m);
  EditCustomerField(m, 23);
  EXPECT_EQ(m.customer.previousBalance, Decimal::FromScaled(-125, -1));
}

}  // namespace
}  // namespace qz
