// The customer field table: help texts, positions, entry types and tests.
#include "customer/field_table.h"

#include "ar/names_keys.h"
#include "data/records/customer.h"
#include "data/records/record_text.h"
#include "platform/decimal.h"

namespace qz {
namespace {

using E = EmptyAnswer;
using T = FieldTest;

// Builds the plain text row that the other helpers take and alter. Members not set here keep the
// defaults of CustomerFieldDef.
CustomerFieldDef Text(int n, const char* help, int col, int row, int len) {
  CustomerFieldDef f;
  f.number = n;
  f.help = help;
  f.col = col;
  f.row = row;
  f.type = "A";
  f.length = len;
  return f;
}

// Money rows share column 67, a width of 7 and two decimals. The numeric flag is what makes
// StoreFieldAnswer store a decimal and FitsFieldEntry parse one.
CustomerFieldDef Amount(int n, const char* help, int row) {
  CustomerFieldDef f = Text(n, help, 67, row, 7);
  f.type = "F";
  f.decimals = 2;
  f.numeric = true;
  return f;
}

// Takes the row by value and returns the altered copy. Both bounds are inclusive, and empty_text
// counts only when empty is kText, which is why the branch row can pass "".
CustomerFieldDef Ranged(CustomerFieldDef f, const char* type, E empty, const char* empty_text,
                        int min, int max, bool bell) {
  f.type = type;
  f.empty = empty;
  f.empty_text = empty_text;
  f.test = T::kRange;
  f.min = min;
  f.max = max;
  f.bell = bell;
  return f;
}

// The bell flag makes EditCustomerField sound before it asks again after a failed test.
CustomerFieldDef Tested(CustomerFieldDef f, FieldTest test) {
  f.test = test;
  f.bell = true;
  return f;
}

// Rows are indexed by field number. Rows 0, 1, 17 and 18 are not filled in; EditCustomerField
// handles the code, field 1, before it looks here, and gives up on a row whose number is 0.
struct Table {
  CustomerFieldDef rows[kHighestCustomerField + 1];

  Table() {
    rows[2] =
        Tested(Text(2, " Individual's Last Name  - If A Business, The Company's Name ", 10, 4, 30),
               T::kLastName);
    rows[3] = Tested(Text(3,
                          " Individual's First Name and Middle Initial - If A Business, Leave "
                          "BLANK ",
                          10, 5, 15),
                     T::kFirstName);
    rows[4] = Text(4, " Street, P.O Box, Route ", 10, 6, 25);
    rows[5] = Text(5, " Apartment, Suite, Building ", 10, 7, 20);
    rows[6] = Text(6, " City ", 10, 8, 15);
    rows[7] = Text(7, " State Abbreviation ", 34, 8, 2);
    rows[8] = Text(8, " Zip Code ", 10, 9, 9);
    rows[9] =
        Tested(Text(9, " C= Cash Customer    A= Account Customer ", 15, 11, 1), T::kCashOrAccount);
    // A bare Enter becomes "P" only after the entry is over, so echo_value has the stored letter
    // printed in the field. The branch row below needs it for the same reason.
    CustomerFieldDef release =
        Tested(Text(10, " P= Orders Picked-Up   D= Orders Delivered       <Enter>=P ", 15, 12, 1),
               T::kPickupOrDelivery);
    release.empty = E::kText;
    release.empty_text = "P";
    release.echo_value = true;
    rows[10] = release;
    CustomerFieldDef branch =
        Ranged(Text(11, " Branch Number (1-99)     <Enter>=This Branch ", 15, 13, 2), "A",
               E::kThisBranch, "", 1, 99, false);
    branch.echo_value = true;
    rows[11] = branch;
    // A bare Enter turns into "0", which lies inside 0 to 10 and is stored; 11 fails the test and
    // is asked again with the bell.
    rows[12] = Ranged(Text(12, " Sales Tax Table Code (0-10)    <Enter>=0/None ", 15, 14, 2), "PI",
                      E::kText, "0", 0, 10, true);
    rows[13] = Text(13, " Optional Code Used For Customer Reporting - Eg. 1,2.. A,B.. ", 27, 11, 2);
    rows[14] = Text(14, " Optional Account Representative / Driver Code ", 27, 12, 2);
    rows[15] = Text(15, " Optional Delivery Route Description / Other Reference ", 27, 13, 6);
    rows[16] = Text(16, " Optional Reference.... Contact, Work Phone, Tax Exempt#, SSN, etc... ",
                    27, 14, 15);
    rows[19] = Ranged(
        Text(19, " Message Table Code (1-30)  (0=Print A/R Statement Messages Instead) ", 61, 3, 2),
        "PI", E::kText, "0", 0, 30, true);
    rows[20] = Ranged(Text(20, " Terms Table Code (0-9)   (0=Due Upon Receipt) ", 61, 4, 1), "PI",
                      E::kText, "0", 0, 9, true);
    rows[21] = Ranged(Text(21, " Credit Limit Table Code (0-20)    (0=999,999) ", 61, 5, 2), "A",
                      E::kText, "0", 0, 20, true);
    rows[22] = Text(22, " Billing Cycle Code You Define ", 76, 3, 2);
    rows[23] = Amount(23, " Previous Account Balance ", 7);
    rows[24] = Amount(24, " Current Account Payments And Credits ", 8);
    rows[25] = Amount(25, " Current Account Charges and Debits ", 9);
    rows[26] = Amount(26, " Current Account Balance ", 10);
    // Text gives every row type "A", so the type is replaced after the helpers have run.
    CustomerFieldDef finance =
        Tested(Text(27, " Apply Finance Charges During Billing? (Y,N) ", 67, 11, 1), T::kYesNo);
    finance.type = "L";
    rows[27] = finance;
    rows[28] = Amount(28, " Current Finance Charge Applied ", 12);
    rows[29] = Amount(29, " Finance Charges Against Applied This Year ", 13);
    rows[30] = Amount(30, " Finance Charges Applied Last Year ", 14);
    rows[31] = Amount(31, " Balance Over 30 Days Old ", 17);
    rows[32] = Amount(32, " Balance Over 60 Days Old ", 18);
    rows[33] = Amount(33, " Balance Over 90 Days Old ", 19);
  }
};

// Built on the first call and kept until the program ends, so references to its rows stay valid.
const Table& TheTable() {
  static const Table table;
  return table;
}

// The record field of each field number.
const char* const kFieldNames[kHighestCustomerField + 1] = {
    "",
    "code",
    "lastName",
    "firstName",
    "address1",
    "address2",
    "city",
    "state",
    "zip",
    "customerType",
    "release",
    "branch",
    "taxCode",
    "customerClass",
    "rep",
    "route",
    "reference",
    "",
    "",
    "messageCode",
    "termsCode",
    "creditLimitCode",
    "billingCycle",
    "previousBalance",
    "currentPayments",
    "currentCharges",
    "currentBalance",
    "financeChargeFlag",
    "currentFinanceCharge",
    "ytdFinanceCharges",
    "lastYearFinanceCharges",
    "age1Balance",
    "age2Balance",
    "age3Balance",
};

// The letter tests know capitals only; TakeFieldAnswer raises the answer to upper case before
// calling.
bool PassesTest(const CustomerFieldDef& f, const std::string& answer) {
  int16_t status = 0;
  switch (f.test) {
    case FieldTest::kNone:
      return true;
    case FieldTest::kLastName:
      CheckName(1, answer, status);
      return status == kNameValid;
    case FieldTest::kFirstName:
      CheckName(2, answer, status);
      return status == kNameValid;
    case FieldTest::kCashOrAccount:
      return answer == "A" || answer == "C";
    case FieldTest::kPickupOrDelivery:
      return answer == "P" || answer == "D";
    case FieldTest::kYesNo:
      return answer == "Y" || answer == "N";
    case FieldTest::kRange: {
      // Both ends pass: for the branch, 1 and 99 are taken while 0 and 100 are refused.
      double v = TextValue(answer);
      return v >= f.min && v <= f.max;
    }
  }
  return false;
}

}  // namespace

// A number out of range gets a shared default row rather than a null, so callers test its number
// member.
const CustomerFieldDef& CustomerField(int number) {
  static const CustomerFieldDef none;
  if (number < 1 || number > kHighestCustomerField) return none;
  return TheTable().rows[number];
}

// Fields 17 and 18 are in range but have no record field, so they give "" just as a number out of
// range does.
const char* CustomerFieldName(int number) {
  if (number < 1 || number > kHighestCustomerField) return "";
  return kFieldNames[number];
}

int CustomerFieldNumber(std::string_view field_name) {
  // Without this test an empty name would match the blank entry of field 17 and return 17 instead
  // of 0.
  if (field_name.empty()) return 0;
  for (int n = 1; n <= kHighestCustomerField; ++n)
    if (field_name == kFieldNames[n]) return n;
  return 0;
}

// Works in three steps: upper case, default for an empty answer, test. For field 10, "d" becomes
// "D" and "" becomes "P", and both pass. The answer is changed in place even when the result is
// false, so a caller that asks again must start from a fresh entry.
bool TakeFieldAnswer(const CustomerFieldDef& f, std::string_view branch_number,
                     std::string* answer) {
  *answer = UpperText(*answer);
  if (answer->empty()) {
    if (f.empty == EmptyAnswer::kText) *answer = f.empty_text;
    if (f.empty == EmptyAnswer::kThisBranch) *answer = std::string(branch_number);
  }
  return PassesTest(f, *answer);
}

void StoreFieldAnswer(const CustomerFieldDef& f, CustomerRecord& c, const std::string& answer) {
  // Kept in a local because the pointer found below refers to an element of this list and must not
  // outlive it.
  const std::vector<NamedField> fields = c.Fields();
  const NamedField* field = FindNamedField(fields, CustomerFieldName(f.number));
  // A field number without a record field stores nothing and reports nothing.
  if (field == nullptr) return;
  if (f.numeric) {
    field->ref.SetDecimal(Decimal::FromText(answer));
  } else {
    field->ref.SetText(answer);
  }
}

// Checks whether a value could have been typed into the field: number format, decimals and size.
// The ranges and letter choices are left to TakeFieldAnswer. Each message is a predicate, to be
// read after the name of a field.
Status FitsFieldEntry(const CustomerFieldDef& f, const std::string& answer) {
  if (f.numeric) {
    Decimal d;
    if (!Decimal::Parse(answer, &d)) {
      return Status::Invalid("is not a number");
    }
    // Rounding must change nothing: with two decimals 12.5 passes, while 12.345 differs from its
    // rounded value and is refused.
    if (d.Round(f.decimals) != d) {
      return Status::Invalid("has more than " + std::to_string(f.decimals) + " decimals");
    }
    // The amount goes through its encoded form and back; one that the encoding can not hold comes
    // back different and is refused here instead of being stored altered.
    if (DecodeAmount(EncodeAmount(d)) != d) {
      return Status::Invalid("has more than six digits");
    }
    return Status::OK();
  }
  // Amounts have returned by now, so the width limits text answers only.
  if (answer.size() > static_cast<size_t>(f.length)) {
    return Status::Invalid("is longer than " + std::to_string(f.length) + " characters");
  }
  // The string_view compares the characters of the type. An empty answer passes, as it holds no
  // character that is not a digit.
  if (std::string_view(f.type) == "PI" &&
      answer.find_first_not_of("0123456789") != std::string::npos) {
    return Status::Invalid("is not a whole number");
  }
  return Status::OK();
}

}  // namespace qz
