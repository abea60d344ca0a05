// Pictures of the customer screen: numbers, texts and the code display.
#include "print/print_using.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Formats numbers and texts by picture strings and compares the exact output, blanks included,
// then checks the decimal rounding separately. Numbers are passed as decimal text, so halves are
// exact and do not depend on binary fractions.
struct UsingCase {
  const char* picture;
  std::vector<UsingArg> args;
  const char* expected;
};

// Backslashes are doubled in the source: a field is two backslashes plus the blanks between them,
// so one blank makes it three wide. An underscore prints the next character as it is. A number too
// wide for its picture is printed whole behind a percent sign. Output stops at the first field
// without an argument, which gives "211-".
TEST(PrintUsingTest, PicturesOfTheCustomerScreen) {
  const UsingCase cases[] = {
      {"#######.##", {UsingArg::Number("1234.56")}, "   1234.56"},
      {"#######.##", {UsingArg::Number("0")}, "      0.00"},
      {"#######.##", {UsingArg::Number("-12.5")}, "    -12.50"},
      {"#######.##", {UsingArg::Number("12.345")}, "     12.35"},
      {"#######.##", {UsingArg::Number("-0.005")}, "     -0.01"},
      {"#######.##", {UsingArg::Number("99999999")}, "%99999999.00"},
      {"########.##", {UsingArg::Number("999999")}, "  999999.00"},
      {" #########", {UsingArg::Number("42")}, "        42"},
      {" #########", {UsingArg::Number("41.6")}, "        42"},
      {"\\\\  ######", {UsingArg::Text("0"), UsingArg::Number("999999")}, "0   999999"},
      {"\\\\  \\            \\", {UsingArg::Text("3"), UsingArg::Text("")}, "3                 "},
      {"\\     \\ \\ \\", {UsingArg::Text("SMITH  "), UsingArg::Text("JOH")}, "SMITH   JOH"},
      {"\\ \\_-\\     \\", {UsingArg::Text("211"), UsingArg::Text("3333ABC")}, "211-3333ABC"},
      {"\\ \\_-\\     \\", {UsingArg::Text("211"), UsingArg::Text("3333")}, "211-3333   "},
      {"\\ \\_-\\     \\", {UsingArg::Text("211")}, "211-"},
      {"\\ \\", {UsingArg::Text("ABCDEF")}, "ABC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUsing(c.picture, c.args), c.expected) << c.picture;
  }
}

// A value that rounds to zero loses its minus sign, and text that is no number counts as 0.
TEST(PrintUsingTest, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(RoundDecimalText("2.345", 2), "2.35");
  EXPECT_EQ(RoundDecimalText("-2.345", 2), "-2.35");
  EXPECT_EQ(RoundDecimalText("9.996", 2), "10.00");
  EXPECT_EQ(RoundDecimalText("-0.004", 2), "0.00");
  EXPECT_EQ(RoundDecimalText("1.5E+03", 0), "1500");
  EXPECT_EQ(RoundDecimalText("junk", 2), "0.00");
}

}  // namespace
}  // namespace qz
