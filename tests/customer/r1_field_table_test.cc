// The numbered customer fields: where and how each is asked, what an empty
// answer stands for and the test its answer must pass, for every number of
// the screen; numbers that ask nothing give an entry numbered 0.
#include <gtest/gtest.h>

#include <string>

#include "customer/field_table.h"

namespace qz {
namespace {

using E = EmptyAnswer;
using T = FieldTest;

// One row of the expected table. The empty_text column counts only with EmptyAnswer::kText, and
// min and max only with FieldTest::kRange; elsewhere they are fillers that the test does not
// compare.
struct Expected {
  int number, col, row;
  const char* type;
  int length, decimals;
  EmptyAnswer empty;
  const char* empty_text;
  FieldTest test;
  int min, max;
  bool bell, echo;
};

// Reading a row: field 12 is asked at column 15, row 14, as type "PI" of length 2; an empty answer
// becomes "0", and an answer outside 0 to 10 rings the bell. Field 11 also has a range, 1 to 99,
// but no bell, and it shows the value it took. A change to the field table needs the same change
// here.
TEST(R1FieldTableTest, EveryFieldIsAskedWhereAndAsTheScreenSays) {
  const Expected fields[] = {
      {2, 10, 4, "A", 30, 0, E::kKeep, "", T::kLastName, 0, 0, true, false},
      {3, 10, 5, "A", 15, 0, E::kKeep, "", T::kFirstName, 0, 0, true, false},
      {4, 10, 6, "A", 25, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {5, 10, 7, "A", 20, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {6, 10, 8, "A", 15, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {7, 34, 8, "A", 2, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {8, 10, 9, "A", 9, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {9, 15, 11, "A", 1, 0, E::kKeep, "", T::kCashOrAccount, 0, 0, true, false},
      {10, 15, 12, "A", 1, 0, E::kText, "P", T::kPickupOrDelivery, 0, 0, true, true},
      {11, 15, 13, "A", 2, 0, E::kThisBranch, "", T::kRange, 1, 99, false, true},
      {12, 15, 14, "PI", 2, 0, E::kText, "0", T::kRange, 0, 10, true, false},
      {13, 27, 11, "A", 2, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {14, 27, 12, "A", 2, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {15, 27, 13, "A", 6, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {16, 27, 14, "A", 15, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {19, 61, 3, "PI", 2, 0, E::kText, "0", T::kRange, 0, 30, true, false},
      {20, 61, 4, "PI", 1, 0, E::kText, "0", T::kRange, 0, 9, true, false},
      {21, 61, 5, "A", 2, 0, E::kText, "0", T::kRange, 0, 20, true, false},
      {22, 76, 3, "A", 2, 0, E::kKeep, "", T::kNone, 0, 0, false, false},
      {23, 67, 7, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {24, 67, 8, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {25, 67, 9, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {26, 67, 10, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {27, 67, 11, "L", 1, 0, E::kKeep, "", T::kYesNo, 0, 0, true, false},
      {28, 67, 12, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {29, 67, 13, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {30, 67, 14, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {31, 67, 17, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {32, 67, 18, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
      {33, 67, 19, "F", 7, 2, E::kKeep, "", T::kNone, 0, 0, false, false},
  };
  for (const Expected& x : fields) {
    const CustomerFieldDef& f = CustomerField(x.number);
    // The lookup gives an entry even for a number it does not know, so the entry's own number is
    // checked first to show that the right one came back.
    EXPECT_EQ(f.number, x.number);
    EXPECT_EQ(f.col, x.col) << x.number;
    EXPECT_EQ(f.row, x.row) << x.number;
    // Made into a string so that the characters are compared, not the addresses of two literals.
    EXPECT_EQ(std::string(f.type), x.type) << x.number;
    EXPECT_EQ(f.length, x.length) << x.number;
    EXPECT_EQ(f.decimals, x.decimals) << x.number;
    EXPECT_EQ(f.empty, x.empty) << x.number;
    if (x.empty == E::kText) {
      EXPECT_EQ(std::string(f.empty_text), x.empty_text) << x.number;
    }
    EXPECT_EQ(f.test, x.test) << x.number;
    // The limits mean something only for a range test, so an entry with another test may hold any
    // values there.
    if (x.test == T::kRange) {
      EXPECT_EQ(f.min, x.min) << x.number;
      EXPECT_EQ(f.max, x.max) << x.number;
    }
    EXPECT_EQ(f.bell, x.bell) << x.number;
    EXPECT_EQ(f.echo_value, x.echo) << x.number;
    // There is no column for this flag because it follows from the type: only "F" fields, the
    // amounts with two decimals, are numeric. The "PI" fields are not, although their answers are
    // tested against a number range.
    EXPECT_EQ(f.numeric, std::string(x.type) == "F") << x.number;
    // Taking the first and last character needs a text that is not empty, so a field added to the
    // table must come with a help text, blank at both ends.
    EXPECT_EQ(std::string(f.help).front(), ' ') << x.number;
    EXPECT_EQ(std::string(f.help).back(), ' ') << x.number;
  }
  // These are the numbers around the fields: below the first (2), in the gap between 16 and 19,
  // and just past the last (33). A caller can tell that a number asks nothing by the 0 in the
  // entry it gets back.
  for (int n : {-1, 0, 1, 17, 18, 34}) EXPECT_EQ(CustomerField(n).number, 0) << n;
}

}  // namespace
}  // namespace qz
