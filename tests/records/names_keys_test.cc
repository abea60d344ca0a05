// Name, code and key operations: the checks as tables of cases, the name
// split, the name key and the customer and A/R item keys.
#include "ar/names_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "data/records/record_text.h"

namespace qz {
namespace {

// Checks the text rules behind customer and item keys: which names and codes are accepted, how a
// name is split, and how keys are cut and padded to fixed widths. Several of the functions also
// rewrite the strings passed to them, so the tests look at the arguments afterwards as well as at
// the result. The tables pair an input with the expected outcome and print the input when a case
// fails.
struct NameCase {
  int16_t mode;
  const char* name;
  int16_t status;
};

// Mode 0 takes a full name with the first name after a comma, mode 1 rejects an empty name and
// mode 2 accepts one. The cases allow a 2 after the comma but not before it, and reject a 0 in
// either place.
TEST(NamesKeysTest, CheckName) {
  const NameCase cases[] = {
      {0, "SMITH,JOHN", 0},
      {0, "O'NEIL", 0},
      {0, "smith, john", 0},
      {0, "3M CO", -1},
      {0, ",JOHN", -1},
      {0, "", -1},
      {0, "   ", -1},
      {0, "SMITH,JOHN 2", 0},
      {0, "SMITH,JOHN 0", -1},
      {0, "SMITH2,JOHN", -1},
      {0, "AT&T/B-C. D", 0},
      {0, "SMITH,JOHN#", -1},
      {0, "SM!TH", -1},
      {1, "SMITH", 0},
      {1, " SMITH", -1},
      {1, "", -1},
      {1, "0SMITH", -1},
      {1, "-5", -1},
      {2, "JOHN 2", 0},
      {2, "JOHN 0", -1},
      {2, "", 0},
      {3, "MARY-ANN", 0},
      {0, "SMITH,", 0},
  };
  for (const NameCase& c : cases) {
    // Neither 0 nor -1, so a call that left the status alone would fail the case.
    int16_t status = 99;
    CheckName(c.mode, c.name, status);
    EXPECT_EQ(status, c.status) << "mode " << c.mode << " name '" << c.name << "'";
  }
}

struct PhoneCase {
  int16_t mode;
  const char* code;
  const char* trimmed;
  int16_t status;
};

// Mode 0 wants a leading number of seven digits that does not start with 0: 1000000 passes, 999999
// does not. A backslash is refused there, and it is also what separates joined keys in an index
// insert. Mode 1 only trims. Trimming is done even when the code is rejected.
TEST(NamesKeysTest, CheckPhoneCode) {
  const PhoneCase cases[] = {
      {0, "5551234", "5551234", 0},
      {0, " 5551234ABC ", "5551234ABC", 0},
      {0, "0551234", "0551234", -1},
      {0, "555-123", "555-123", -1},
      {0, "", "", -1},
      {0, "   ", "", -1},
      {0, "1000000", "1000000", 0},
      {0, "999999", "999999", -1},
      {0, "SMITH", "SMITH", -1},
      {1, "  anything ", "anything", 0},
      {1, "", "", 0},
      {2, "9999999", "9999999", 0},
      {0, "5551234A\\B", "5551234A\\B", -1},
      {0, "5551234\tX", "5551234\tX", -1},
      {1, "5551234\\", "5551234\\", 0},
  };
  for (const PhoneCase& c : cases) {
    std::string code = c.code;
    int16_t status = 99;
    CheckPhoneCode(c.mode, code, status);
    EXPECT_EQ(status, c.status) << "'" << c.code << "'";
    EXPECT_EQ(code, c.trimmed);
  }
}

// Without a comma the whole text is trimmed and put in upper case. With one, the first comma
// divides the name, the last name is only trimmed and the first name stays exactly as typed.
TEST(NamesKeysTest, SplitName) {
  std::string last, first;
  SplitName("  smith jr  ", last, first);
  EXPECT_EQ(last, "SMITH JR");
  EXPECT_EQ(first, "");
  SplitName(" smith , john a ", last, first);
  EXPECT_EQ(last, "smith");
  EXPECT_EQ(first, " john a ");
  SplitName("A,B,C", last, first);
  EXPECT_EQ(last, "A");
  EXPECT_EQ(first, "B,C");
}

// Apostrophe, hyphen and the digit 0 become blanks. A name key is seven characters of the last
// name and three of the first: "O NEIL " and "MAR". The names passed in end up in upper case but
// keep their apostrophe.
TEST(NamesKeysTest, CleanKeyAndNameKey) {
  std::string text = "o'neil-0x";
  std::string result;
  CleanKeyText(text, result);
  EXPECT_EQ(result, "O NEIL  X");
  EXPECT_EQ(text, result);

  std::string last = "o'neil", first = "mary";
  std::string key;
  NameKeyOf(last, first, key);
  EXPECT_EQ(key, "O NEIL MAR");
  EXPECT_EQ(last, "O'NEIL");
  EXPECT_EQ(first, "MARY");

  last = "WASHINGTONIAN";
  first = "";
  NameKeyOf(last, first, key);
  EXPECT_EQ(key, "WASHING   ");
  EXPECT_EQ(key.size(), 10u);
}

// Text that starts with a digit is treated as a code, put in upper case and cut at ten without
// padding. Other text becomes a name key of ten characters, all blank for empty input.
TEST(NamesKeysTest, CustomerKeyOf) {
  const struct {
    const char* typed;
    const char* key;
  } cases[] = {
      {"5551234", "5551234"}, {" 5551234abcdef ", "5551234ABC"}, {"smith,john", "SMITH  JOH"},
      {"0123", "0123"},       {"o'neil", "O NEIL    "},          {"", "          "},
  };
  for (const auto& c : cases) {
    std::string key = "junk";
    CustomerKeyOf(c.typed, key);
    EXPECT_EQ(key, c.key) << "'" << c.typed << "'";
  }
}

// The key is 10 + 1 + 9 = 20 characters: code to the left, type, document to the right. An
// overlong code loses its end and an overlong document its beginning, so 1234567890 becomes
// 234567890. The padded parts are also written back to the arguments.
TEST(NamesKeysTest, ItemKeyOf) {
  std::string code = "2113333", type = "C", document = "45", key;
  ItemKeyOf(code, type, document, key);
  EXPECT_EQ(key, "2113333   C       45");
  EXPECT_EQ(key.size(), 20u);
  EXPECT_EQ(code, "2113333   ");
  EXPECT_EQ(document, "       45");

  code = " SMITHJOHNXYZ";
  type = "";
  document = "1234567890";
  ItemKeyOf(code, type, document, key);
  EXPECT_EQ(key, "SMITHJOHNX 234567890");
}

// TextValue reads the number at the start of a text and ignores the rest, giving 0 when there is
// none. An exponent without digits is dropped, so "12E" is 12, and a huge one gives a very large
// value instead of failing.
TEST(RecordTextTest, TextValueAndCodeRule) {
  EXPECT_EQ(TextValue("  42abc"), 42);
  EXPECT_EQ(TextValue("-3.5"), -3.5);
  EXPECT_EQ(TextValue("abc"), 0);
  EXPECT_EQ(TextValue(""), 0);
  EXPECT_EQ(TextValue("."), 0);
  EXPECT_EQ(TextValue("1E3x"), 1000);
  EXPECT_EQ(TextValue("12E"), 12);
  EXPECT_GT(TextValue("1E99999"), 1e300);
  EXPECT_EQ(ReadCodeField("2113333   "), "2113333");
  EXPECT_EQ(ReadCodeField("SMITH     "), "SMITH     ");
  EXPECT_EQ(ReadCodeField("0000000ABC"), "0000000ABC");
  EXPECT_EQ(RightJustified("  42 ", 5), "   42");
  EXPECT_EQ(RightJustified("12345", 3), "345");
  EXPECT_EQ(LeftJustified("12345", 3), "123");
}

}  // namespace
}  // namespace qz
