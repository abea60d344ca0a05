// The numbered fields of the customer screen: for each field number 1 to 33
// the help text shown on the message bar, where and how the value is asked,
// the value taken on an empty answer and the test the answer must pass.
// Field 1 (the code) and fields 17 and 18 ask nothing from this table.
#ifndef QZ_CUSTOMER_FIELD_TABLE_H_
#define QZ_CUSTOMER_FIELD_TABLE_H_

namespace qz {

constexpr int kHighestCustomerField = 33;
constexpr int kLastCashField = 18;

// The test of an answer, after it was turned to upper case (and after the
// value of an empty answer was put in).
enum class FieldTest {
  kNone,
  kLastName,          // CheckName mode 1
  kFirstName,         // CheckName mode 2
  kCashOrAccount,     // "A" or "C"
  kPickupOrDelivery,  // "P" or "D"
  kYesNo,             // "Y" or "N"
  kRange,             // numeric value from min to max
};

// What an empty answer stands for.
enum class EmptyAnswer {
  kKeep,        // the empty text is stored as typed
  kText,        // the text in empty_text
  kThisBranch,  // branchNumber of the run context
};

struct CustomerFieldDef {
  int number = 0;
  const char* help = "";
  int col = 0;
  int row = 0;
  const char* type = "A";
  int length = 0;
  int decimals = 0;
  EmptyAnswer empty = EmptyAnswer::kKeep;
  const char* empty_text = "";
  FieldTest test = FieldTest::kNone;
  int min = 0;
  int max = 0;
  bool bell = false;        // BellChar before the field is asked again
  bool echo_value = false;  // the stored value is written back at (row, col)
  bool numeric = false;     // an "F" field: stored as its numeric value
};

// The entry for a field number; fields 1, 17 and 18 and numbers outside 1 to
// 33 give an entry whose number is 0 (nothing to ask).
const CustomerFieldDef& CustomerField(int number);

}  // namespace qz

#endif  // QZ_CUSTOMER_FIELD_TABLE_H_
