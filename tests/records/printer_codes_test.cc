// Printer code table: the two telling types in full, the derived types, and
// the types that set nothing.
#include "print/printer_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz {
namespace {

const std::string E(1, '\x1b');
std::string B(int n) { return std::string(1, static_cast<char>(n)); }

std::vector<std::string> Slots(const PrinterCodes& c) {
  std::vector<std::string> out;
  for (int i = 1; i <= kPrinterSlotCount; ++i) out.push_back(c.Get(i));
  return out;
}

PrinterCodes Filled(const std::string& mark) {
  PrinterCodes c;
  for (int i = 1; i <= kPrinterSlotCount; ++i) c.Set(i, mark + std::to_string(i));
  return c;
}

TEST(PrinterCodesTest, Type1IsEscP) {
  PrinterCodes c;
  SetPrinterType(c, 1);
  std::vector<std::string> want = {
      E + "C" + B(22), E + "C" + B(66), B(18),   B(15),    E + "W1",
      E + "W0",        E + "E",         E + "F", E + "-1", E + "-0",
      E + "M",         E + "P",         E + "K", E + "2",  E + "1" + B(13) + B(10)};
  EXPECT_EQ(Slots(c), want);
}

TEST(PrinterCodesTest, Type7IsPclAndKeepsWideSlots) {
  PrinterCodes c = Filled("old");
  SetPrinterType(c, 7);
  const std::string sym = E + "(8U";
  std::vector<std::string> want = {E + "&122P",
                                   E + "&166P",
                                   sym + E + "(s0p10h12v0s0b3T",
                                   sym + E + "(s0p16.66h8.5v0s0b0T",
                                   "old5",
                                   "old6",
                                   E + "(s1B",
                                   E + "(s0B",
                                   E + "&dD",
                                   E + "&d@",
                                   sym + E + "(s0p12h10v0s0b8T",
                                   sym + E + "(s0p10h12v0s0b3T",
                                   E + "*t75R" + E + "*r1A" + E + "*b",
                                   E + "*rB",
                                   ""};
  EXPECT_EQ(Slots(c), want);
}

TEST(PrinterCodesTest, TypesOutsideTheTableAndWithoutCodesChangeNothing) {
  for (int16_t type : {0, -1, 12, 13, 14, 15, 99}) {
    PrinterCodes c = Filled("x");
    SetPrinterType(c, type);
    EXPECT_EQ(Slots(c), Slots(Filled("x"))) << "type " << type;
  }
  PrinterCodes empty;
  SetPrinterType(empty, 0);
  for (int i = 1; i <= kPrinterSlotCount; ++i) EXPECT_EQ(empty.Get(i), "");
}

TEST(PrinterCodesTest, DerivedTypes) {
  auto of = [](int16_t type) {
    PrinterCodes c;
    SetPrinterType(c, type);
    return c;
  };
  PrinterCodes t1 = of(1), t2 = of(2), t4 = of(4), t5 = of(5), t7 = of(7), t8 = of(8);

  // Type 9 is type 8; type 8 is type 1 with its own pitch slots.
  EXPECT_EQ(Slots(of(9)), Slots(t8));
  EXPECT_EQ(t8.elite(), E + ":");
  EXPECT_EQ(t8.pica(), B(18));
  for (int s = 1; s <= kPrinterSlotCount; ++s) {
    if (s != kPrnElite && s != kPrnPica) {
      EXPECT_EQ(t8.Get(s), t1.Get(s)) << s;
    }
  }
  // Type 2: type 1 with slot 11 and the graphics start changed.
  EXPECT_EQ(t2.elite(), B(15));
  EXPECT_EQ(t2.graphicsStart(), E + "A" + B(8) + E + "2" + E + "K");
  EXPECT_EQ(t2.pica(), t1.pica());
  // Type 10: type 8 with the elite code as condensed.
  EXPECT_EQ(of(10).condensed(), E + ":");
  EXPECT_EQ(of(10).elite(), E + ":");
  // Types 4 and 5 differ only in the condensed slot.
  EXPECT_EQ(t4.condensed(), B(31));
  EXPECT_EQ(t5.condensed(), B(30));
  EXPECT_EQ(t4.shortPage(), E + "L,176,175,$");
  EXPECT_EQ(t4.graphicsNewLine(), B(3) + B(14));
  // Type 11: type 7 with the 16.66 pitch also in slot 11.
  EXPECT_EQ(of(11).elite(), t7.condensed());
  EXPECT_EQ(of(11).condensed(), t7.condensed());
}

TEST(PrinterCodesTest, Types3And6DoNotDependOnAnEarlierType) {
  for (int16_t type : {3, 6}) {
    PrinterCodes c;
    SetPrinterType(c, 1);  // leaves ESC "M" in slot 11
    SetPrinterType(c, type);
    EXPECT_EQ(c.condensed(), B(15)) << type;
    EXPECT_EQ(c.elite(), E + "M") << type;  // not set by these types
    EXPECT_EQ(c.shortPage(), E + "2" + B(22));
    EXPECT_EQ(c.normalPitch(), E + "6");
    EXPECT_EQ(c.pica(), E + "6");
    EXPECT_EQ(c.graphicsEnd(), B(2));
  }
}

}  // namespace
}  // namespace qz
