// The two integer readings of a number held as text: a control file's
// number is rounded, a typed number keeps its whole part.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace qz {
namespace {

TEST(TextNumberTest, ControlNumbersRoundTypedNumbersKeepTheWholePart) {
  struct Case {
    const char* text;
    int control, typed;
  } cases[] = {
      {"248", 248, 248},
      {" 2.5", 3, 2},
      {"2.9", 3, 2},
      {"-2.5", -3, -2},
      {"1 0", 10, 10},
      {"", 0, 0},
      {"X", 0, 0},
      {"9E9", 1000000, 1000000},
      {"-9E9", -1000000, -1000000},
      {"12abc", 12, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlNumber(c.text), c.control) << '"' << c.text << '"';
    EXPECT_EQ(TypedNumber(c.text), c.typed) << '"' << c.text << '"';
  }
}

TEST(TextTest, PaddedTextKeepsBlanksJustifiedTextTrimsFirst) {
  EXPECT_EQ(PaddedText(" ab", 5), " ab  ");
  EXPECT_EQ(PaddedText("abcdef", 3), "abc");
  EXPECT_EQ(LeftJustified(" ab", 5), "ab   ");
  EXPECT_EQ(RightJustified(" ab ", 5), "   ab");
  EXPECT_EQ(RightJustified("abcdef", 3), "def");
  EXPECT_EQ(UpperText("aZ\xe9"), "AZ\xe9");
  EXPECT_EQ(LowerText("Az\xc9"), "az\xc9");
  EXPECT_EQ(EscapedText(std::string("a\\b\"c\x01\xff", 7), "\\"), "a\\x5Cb\"c\\x01\\xFF");
  EXPECT_EQ(EscapedText("a\"b", "\""), "a\\x22b");
}

}  // namespace
}  // namespace qz
