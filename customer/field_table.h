// The numbered fields of the customer screen: for each field number 1 to 33
// the help text shown on the message bar, where and how the value is asked,
// the value taken on an empty answer and the test the answer must pass.
// Field 1 (the code) and fields 17 and 18 ask nothing from this table.
#ifndef QZ_CUSTOMER_FIELD_TABLE_H_
#define QZ_CUSTOMER_FIELD_TABLE_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

class CustomerRecord;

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

// The customer record field a field number holds ("lastName" for 2); "" for
// 17, 18 and numbers outside 1 to 33.
const char* CustomerFieldName(int number);
// The field number that holds a record field; 0 when no field does.
int CustomerFieldNumber(std::string_view field_name);

// An answer to field f as the editor takes it: upper-cased, an empty answer
// replaced by the field's empty value (branch_number for the branch), then
// tested.  False when the answer fails the field's test; *answer is then
// the answer as tested.
bool TakeFieldAnswer(const CustomerFieldDef& f, std::string_view branch_number,
                     std::string* answer);

// Stores a taken answer in the customer's working value of field f: the text
// as it is, or for an amount field its numeric value.
void StoreFieldAnswer(const CustomerFieldDef& f, CustomerRecord& c, const std::string& answer);

// For an answer that was not typed at the screen (a loaded file's value):
// Status::Invalid with why ("is not a number") when the field's entry could
// not have taken it -- longer than the field, not a whole number for a "PI"
// field, or for an amount not a number of at most the field's decimals that
// its six-digit record form keeps exactly.
Status FitsFieldEntry(const CustomerFieldDef& f, const std::string& answer);

}  // namespace qz

#endif  // QZ_CUSTOMER_FIELD_TABLE_H_
