// Field entry, the fixed screen lines, justification and decimal formatting.
#include "screen/fields.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/decimal.h"
#include "platform/text.h"
#include "screen/primitives.h"
#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

using testing::Cells;
using testing::MakeUi;

// Runs the screen's entry, message and formatting calls and compares the text, colours and cursor
// they leave with worked tables. The screen tests build a `Ui` with `MakeUi`, giving it a key
// script where the call under test reads keys, and read the result back with `Cells`,
// `screen.attr` and `FieldResult`. What shows only while a call waits for a key is caught in the
// `before_key` hook, because the call may redraw the line before it returns. Options such as
// `KeySelect`, `AutoFinish` and `StandardLook` are set on the `Ui` just before the call they apply
// to. The justify, centre and decimal tests need no screen.
struct FieldCase {
  const char* type;
  int length, decimals;
  const char* select;
  const char* keys;
  const char* result;
  const char* shown;  // from (25, 15) after the entry
  bool auto_finish = true;
  bool standard_look = true;
};

TEST(EnterFieldTest, TypesMasksAndTypedSequences) {
  // Keys that do not fit the type are dropped: `1.2.3-` in an F field loses the second point and
  // the late minus and gives 1.23. The sign takes no digit place, so F of length 2 still accepts
  // -12. Escape ends an A field under `KeySelect` "1" only while it is empty; after `a` it has no
  // effect. A date ignores Enter until its six digits are in, and its digits are not checked
  // against the calendar, as 13/45/67 shows. The result can differ from the display: an empty PI
  // gives "" but shows 0.
  const FieldCase cases[] = {
      {"PI", 1, 0, "", "x3", "3", "3"},
      {"PI", 2, 0, "", "{CR}", "", " 0"},
      {"A", 10, 0, "", "{CR}", "", "          "},
      {"A", 10, 0, "", "  ab {CR}", "  ab ", "ab        "},
      {"A", 10, 0, "1", "{ESC}", "ESC", "__________"},
      {"A", 10, 0, "1", "a{ESC}{CR}", "a", "a         "},
      {"A", 5, 0, "", "ab{BS}c{CR}", "ac", "ac   "},
      {"A", 5, 0, "", "{BS}{UP}b{CR}", "b", "b    "},
      {"A", 5, 0, "1", "{UP}a{UP}{CR}", "a", "a    "},
      {"A", 3, 0, "", "abcd", "abc", "abc"},
      {"A", 2, 0, "", "abc{CR}", "ab", "ab", false},
      {"A", 3, 0, "", "ab{CR}", "ab", "___", true, false},
      {"F", 7, 2, "", "-12.5{CR}", "-12.5", "     -12.50"},
      {"F", 7, 2, "", "1.2.3-{CR}", "1.23", "       1.23"},
      {"F", 2, 0, "", "-123{CR}", "-12", "-12"},
      {"I", 3, 0, "", "-5{CR}", "-5", "  -5"},
      {"I", 3, 0, "", "1-2.3{CR}", "123", " 123"},
      {"PF", 3, 2, "", "1234.567", "123.56", "123.56"},
      {"PF", 3, 2, "", "-.5{CR}", ".5", "  0.50"},
      {"PR", 3, 0, "", "7{CR}", "7", "  7"},
      {"D", 6, 0, "", "1225{CR}87", "122587", "12/25/87"},
      {"D", 6, 0, "", "12{BS}3x4567", "134567", "13/45/67"},
      {"L", 1, 0, "", "xy", "Y", "Y"},
      {"L", 1, 0, "", "n", "N", "N"},
      {"K", 1, 0, "1", "ab{CR}{ESC}", "ESC", "_"},
      {"K", 1, 0, "12", "x+", "PLUS", "_"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " keys " + c.keys);
    auto ui = MakeUi(c.keys);
    ui->KeySelect = c.select;
    ui->AutoFinish = c.auto_finish;
    ui->StandardLook = c.standard_look;
    // The column comes before the row here, while `Cells` and `attr` take the row first. An entry
    // asked for on row 24 appears on row 25, which is why the text is read back from there; row 10
    // in the mask test stays row 10.
    EnterField(*ui, 15, 24, c.type, c.length, c.decimals);
    EXPECT_EQ(ui->FieldResult, c.result);
    std::string shown = c.shown;
    EXPECT_EQ(Cells(*ui, 25, 15, static_cast<int>(shown.size())), shown);
    // The entry must end by itself before the script runs out. In rows without a closing Enter,
    // such as `abcd` in a field of length 3, this shows that the last accepted character finished
    // the field.
    EXPECT_FALSE(ui->ScriptEnded);
    // The options hold for one entry only: each must be back at its default afterwards, whatever
    // the row set, so a caller has to set them again before the next field.
    EXPECT_EQ(ui->KeySelect, "");
    EXPECT_TRUE(ui->AutoFinish);
    EXPECT_TRUE(ui->StandardLook);
    EXPECT_EQ(ui->CurrentAttr, 0x0F);
  }
}

// The mask has one place per digit or character, and the signed types I, F and R get one more for
// the sign. F with 7 and 2 is therefore 8 + 1 + 2 = 11 cells, while PF with 3 and 2 is 3 + 1 + 2 =
// 6.
TEST(EnterFieldTest, MaskShownInBrightAtTheFieldWithTheCursorOnIt) {
  const struct {
    const char* type;
    int length, decimals;
    const char* mask;
  } cases[] = {
      {"A", 4, 0, "____"},        {"L", 1, 0, "_"},    {"K", 1, 0, "_"},
      {"PI", 3, 0, "___"},        {"I", 3, 0, "____"}, {"PF", 3, 2, "___.__"},
      {"F", 7, 2, "________.__"}, {"R", 2, 0, "___"},  {"D", 6, 0, "__/__/__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto ui = MakeUi("{ESC}");
    std::string mask;
    int cursor_col = 0;
    ui->before_key = [&](const Ui& u) {
      mask = Cells(u, 10, 5, 12);
      cursor_col = u.screen.cursor_col;
      EXPECT_EQ(u.screen.attr(10, 5), 0x0F);
    };
    // Lets Escape end the still empty field, so one key is enough for every type.
    ui->KeySelect = "1";
    EnterField(*ui, 5, 10, c.type, c.length, c.decimals);
    EXPECT_EQ(mask.substr(0, std::string(c.mask).size()), c.mask);
    EXPECT_EQ(cursor_col, 5);
    EXPECT_EQ(ui->FieldResult, "ESC");
  }
}

// The hook runs before each of the six keys, so `seen[2]` is the state after two digits. The field
// starts at column 10, the first slash is at 12, and the cursor must already stand at 13; after
// four digits it is at 16, past the second slash. No Enter is needed, since the sixth digit ends
// the entry, and the cursor then returns to column 10.
TEST(EnterFieldTest, DateSlashIsWrittenAgainSoTheCursorMovesPastIt) {
  auto ui = MakeUi("122587");
  std::vector<std::pair<std::string, int>> seen;
  ui->before_key = [&](const Ui& u) { seen.push_back({Cells(u, 25, 10, 8), u.screen.cursor_col}); };
  EnterField(*ui, 10, 25, "D", 6, 0);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[2].first, "12/__/__");
  EXPECT_EQ(seen[2].second, 13);
  EXPECT_EQ(seen[4].second, 16);
  EXPECT_EQ(ui->FieldResult, "122587");
  EXPECT_EQ(Cells(*ui, 25, 10, 8), "12/25/87");
  EXPECT_EQ(ui->screen.cursor_col, 10);
}

TEST(EnterFieldTest, FullFieldLeavesTheCursorOnTheLastCharacterWithoutAutoFinish) {
  auto ui = MakeUi("ab{CR}");
  int cursor_at_enter = 0;
  // Overwritten before every key, so the value left is the one seen before Enter, when columns 30
  // and 31 are both filled.
  ui->before_key = [&](const Ui& u) { cursor_at_enter = u.screen.cursor_col; };
  ui->AutoFinish = false;
  EnterField(*ui, 30, 5, "A", 2, 0);
  EXPECT_EQ(cursor_at_enter, 31);
}

TEST(FixedLinesTest, TitleBarCentresTheTitleAndBrightensTheCompanyName) {
  auto ui = MakeUi();
  // The middle text is shown bright (0x0F) when it is the company name; the second call passes
  // another text, which stays in the bar's 0x70.
  ui->companyName = "ACME CLEANERS";
  ShowTitleBar(*ui, "Customer Maintenance", "ACME CLEANERS", "07/04/88");
  EXPECT_EQ(Cells(*ui, 1, 2, 20), "Customer Maintenance");
  EXPECT_EQ(Cells(*ui, 1, 72, 8), "07/04/88");
  // 13 characters: column 40 - 6.5, halves upward = 34; the blank before it.
  EXPECT_EQ(Cells(*ui, 1, 34, 15), " ACME CLEANERS ");
  EXPECT_EQ(ui->screen.attr(1, 34), 0x0F);
  EXPECT_EQ(ui->screen.attr(1, 1), 0x70);
  EXPECT_EQ(ui->screen.attr(1, 80), 0x70);
  ShowTitleBar(*ui, "", " DISPLAY CUSTOMER ", "");
  EXPECT_EQ(Cells(*ui, 1, 31, 20), "  DISPLAY CUSTOMER  ");
  EXPECT_EQ(ui->screen.attr(1, 35), 0x70);
  EXPECT_EQ(ui->CurrentAttr, 0x0F);
}

TEST(FixedLinesTest, MessageNoteAndPromptLines) {
  auto ui = MakeUi();
  // Filling the rows first makes the blanks below prove that `ShowMessage` clears rows 23 and 25
  // as well as writing row 22.
  for (int r = 22; r <= 25; ++r) WriteAt(*ui, r, 1, std::string(80, 'x'));
  ShowMessage(*ui, "<Esc>");
  EXPECT_EQ(Cells(*ui, 22, 38, 5), "<Esc>");
  EXPECT_EQ(ui->screen.attr(22, 1), 0x70);
  EXPECT_EQ(Cells(*ui, 23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Cells(*ui, 25, 1, 80), std::string(80, ' '));
  ShowNote(*ui, " Note ");
  EXPECT_EQ(Cells(*ui, 23, 1, 6), " Note ");
  EXPECT_EQ(ui->screen.attr(23, 80), 0x01);
  ui->stationNumber = "12";
  WriteAt(*ui, 24, 1, std::string(80, 'y'));
  ShowPrompt(*ui, "Select Option");
  // The status also blanks columns 71-80 of row 24, and nothing else there.
  EXPECT_EQ(Cells(*ui, 24, 1, 80), std::string(70, 'y') + std::string(10, ' '));
  EXPECT_EQ(ui->screen.attr(24, 71), 0x02);
  EXPECT_EQ(Cells(*ui, 25, 1, 13), "Select Option");
  EXPECT_EQ(ui->screen.attr(25, 1), 0x0F);
  EXPECT_EQ(Cells(*ui, 25, 64, 17), "Stn:12   9:05 AM ");
  EXPECT_EQ(ui->screen.attr(25, 64), 0x02);
  EXPECT_EQ(ui->ClockText, " 9:05 AM");
}

// A message longer than the bar is shortened between words, keeping the
// " * ... * " frame; the whole text is kept for standard error at the end.
TEST(FixedLinesTest, LongMessagesAreShortenedBetweenWords) {
  const std::string printer =
      " * Printer Not Ready: the printer /srv/store/printers/counter-2 can not be opened: "
      "No such device or address * ";
  // The dots count towards the width. At 20, "one two three four" plus three dots would take 21,
  // so "four" goes too. A closing "* " is kept after the dots if there is room, even when the text
  // has no opening star.
  const struct {
    std::string text;
    int width;
    std::string shown;
  } cases[] = {
      {" * Record Locked * ", 78, " * Record Locked * "},  // fits: as it is
      {std::string(78, 'a'), 78, std::string(78, 'a')},
      {printer, 78,
       " * Printer Not Ready: the printer /srv/store/printers/counter-2 can not... * "},
      {"one two three four five six", 20, "one two three..."},
      {std::string(30, 'x'), 20, std::string(17, 'x') + "..."},  // one long word: cut
      {" * abcdef ghi * ", 10, " * abcd..."},                    // no room for the frame
      {"File table Qz1.Mas, row 9 (../QzA2.Dat): the file name leaves its drive* ", 40,
       "File table Qz1.Mas, row 9...* "},
  };
  for (const auto& c : cases) {
    const std::string shown = ShortenedMessage(c.text, c.width);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_LE(static_cast<int>(shown.size()), std::max<int>(c.width, 0)) << c.text;
  }

  // The single Escape is for `ShowMessageWait`, the only one of these calls that reads a key.
  auto ui = MakeUi("{ESC}");
  ShowMessage(*ui, printer);
  const std::string bar = Cells(*ui, 22, 1, 80);
  EXPECT_NE(bar.find("counter-2 can not... * "), std::string::npos) << bar;
  ShowMessageWait(*ui, printer);
  ShowMessage(*ui, printer);  // shown again: kept once
  ASSERT_EQ(ui->shortened_messages.size(), 1u);
  EXPECT_EQ(ui->shortened_messages[0], TrimmedText(printer));
  ::testing::internal::CaptureStderr();
  ui->WriteShortenedMessages();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No such device or address"),
            std::string::npos);
  EXPECT_TRUE(ui->shortened_messages.empty());

  // "File F:QzC1.Dat" takes 15 of the 16 places, so "Not" moves to the next line.
  EXPECT_EQ(WrapWords("File F:QzC1.Dat Not Found in /srv/store", 16),
            (std::vector<std::string>{"File F:QzC1.Dat", "Not Found in", "/srv/store"}));
}

// `x` and Enter do not end the wait; only Escape does. The row and cursor kept are those before
// the last key, and afterwards the line is blank.
TEST(FixedLinesTest, ShowMessageWaitWaitsAfterTheText) {
  auto ui = MakeUi("x{CR}{ESC}");
  std::string row;
  int cursor = 0;
  ui->before_key = [&](const Ui& u) {
    row = Cells(u, 25, 1, 40);
    cursor = u.screen.cursor_col;
  };
  ShowMessageWait(*ui, "Customer Not Found");
  EXPECT_EQ(row, " Customer Not Found...Press <Esc>   _   ");
  EXPECT_EQ(cursor, 37);
  EXPECT_EQ(ui->FieldResult, "ESC");
  EXPECT_EQ(Cells(*ui, 25, 1, 80), std::string(80, ' '));
}

// Unlike `ShowMessageWait`, which leaves "ESC" in `FieldResult`, this wait leaves it empty, so a
// caller cannot tell from it that a key was pressed.
TEST(FixedLinesTest, WaitForEscShowsPressEscAndClearsTheResult) {
  auto ui = MakeUi("{ESC}");
  std::string row;
  ui->before_key = [&](const Ui& u) {
    row = Cells(u, 25, 1, 16);
    EXPECT_EQ(u.screen.attr(25, 8), 0x70);
  };
  WaitForEsc(*ui);
  EXPECT_EQ(row, "Press  <Esc>   _");
  EXPECT_EQ(ui->FieldResult, "");
  EXPECT_FALSE(ui->ScriptEnded);
}

// Mode 0 formats the number, mode 1 the text, and mode 2 the text as a number, so "000" and blanks
// both become 0. Text that is too long loses its start when justified right (12345 in 3 gives 345)
// and its end when justified left (123).
TEST(JustifyTest, Cases) {
  const struct {
    bool right;
    int mode, width, number;
    const char* text;
    const char* expected;
  } cases[] = {
      {true, 1, 5, 0, "  42 ", "   42"}, {false, 0, 4, -7, "", "-7  "},
      {true, 1, 3, 0, "12345", "345"},   {false, 1, 3, 0, "12345", "123"},
      {true, 2, 3, 0, "000", "  0"},     {false, 2, 3, 0, "   ", "0  "},
      {true, 2, 4, 0, " 12", "  12"},    {true, 0, 6, 32767, "", " 32767"},
      {false, 1, 0, 0, "abc", ""},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    if (c.right) {
      JustifyRight(c.mode, c.width, c.number, t);
    } else {
      JustifyLeft(c.mode, c.width, c.number, t);
    }
    EXPECT_EQ(t, c.expected) << c.text << " mode " << c.mode;
  }
}

// An odd spare blank goes to the right: "AB" in 9 leaves 7 blanks, 3 before and 4 after. Text
// wider than the field comes back whole, not cut.
TEST(CenterTextTest, Cases) {
  const struct {
    int width;
    const char* text;
    const char* expected;
  } cases[] = {{9, "AB", "   AB    "},
               {3, "ABCD", "ABCD"},
               {3, "ABC", "ABC"},
               {4, "ABC", "ABC "},
               {5, "", "     "}};
  for (const auto& c : cases) {
    std::string t = c.text;
    CenterText(c.width, t);
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

// The width counts the places before the point, sign included, and grows when the number needs
// more: 9.996 in width 1 rounds to 10.00 and returns width 2. A negative fraction drops its zero
// to give -.50, and one that rounds to nothing loses its sign.
TEST(FormatDecimalTest, Examples) {
  const struct {
    const char* value;
    int width, decimals;
    const char* text;
    int width_after;
    const char* value_after;
  } cases[] = {
      {"2.345", 5, 2, "    2.35", 5, "2.35"},
      {"-0.5", 3, 2, "  -.50", 3, "-0.5"},
      {"7", 4, 2, "   7.00", 4, "7"},
      {"9.996", 1, 2, "10.00", 2, "10"},
      {"0.5", 3, 2, "  0.50", 3, "0.5"},
      {"-2.345", 4, 2, "  -2.35", 4, "-2.35"},
      {"1.5", 2, 0, " 2", 2, "2"},
      {"123456", 3, 1, "123456.0", 6, "123456"},
      {"0.004", 2, 2, " 0.00", 2, "0"},
      // Nines out to the 14th digit round once, to the next unit.
      {"0.99999999999999", 4, 2, "   1.00", 4, "1"},
      {"0.99999999999999", 3, 0, "  1", 3, "1"},
      {"-0.99999999999999", 4, 2, "  -1.00", 4, "-1"},
      {"-0.99999999999999", 1, 0, "-1", 2, "-1"},
      {"9.9999999999999", 2, 2, "10.00", 2, "10"},
      {"-9.9999999999999", 1, 2, "-10.00", 3, "-10"},
      {"99999999999.999", 5, 2, "100000000000.00", 12, "100000000000"},
      {"-99999999999.999", 14, 2, " -100000000000.00", 14, "-100000000000"},
      {"9999999999999.5", 3, 0, "10000000000000", 14, "10000000000000"},
      // Just below the half stays below; the half itself goes away from zero.
      {"99999999999.994", 12, 2, " 99999999999.99", 12, "99999999999.99"},
      {"1.4999999999999", 2, 0, " 1", 2, "1"},
      {"0.0049999999999999", 1, 2, "0.00", 1, "0"},
      {"0.005", 1, 2, "0.01", 1, "0.01"},
      {"-0.005", 2, 2, " -.01", 2, "-0.01"},
      {"-0.004", 2, 2, " 0.00", 2, "0"},
      {"0", 3, 2, "  0.00", 3, "0"},
      {"0", 1, 0, "0", 1, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Decimal v = Decimal::FromText(c.value);
    int width = c.width;
    std::string text;
    FormatDecimal(text, width, c.decimals, v);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(width, c.width_after);
    // The value itself is rounded in place, not just its text; comparing the stored bytes checks
    // its exact form.
    EXPECT_EQ(v.ToBytes8(), Decimal::FromText(c.value_after).ToBytes8());
  }
}

TEST(FormatDecimalTest, ThirdsTimesThreeShowAsTheWholeNumber) {
  const Decimal three = Decimal::FromInt(3);
  for (int n : {1, 10, -1}) {
    Decimal v = Decimal::FromInt(n) / three * three;
    // Makes sure the division really left a remainder of nines; otherwise the rounding below would
    // have nothing to prove.
    ASSERT_NE(v, Decimal::FromInt(n));  // held as nines out to the 14th digit
    int width = 3;
    std::string text;
    FormatDecimal(text, width, 2, v);
    EXPECT_EQ(Decimal::FromText(text), Decimal::FromInt(n)) << text;
    EXPECT_EQ(v, Decimal::FromInt(n));
  }
}

// A value that is not ok prints like a plain zero, so callers must ask `ok()` and not judge by the
// text.
TEST(FormatDecimalTest, ValueNotOkStaysNotOk) {
  Decimal v = Decimal::Overflow();
  int width = 3;
  std::string text;
  FormatDecimal(text, width, 2, v);
  EXPECT_EQ(text, "  0.00");
  EXPECT_FALSE(v.ok());
}

// With `StandardLook` on, the border takes the colour set before the call (0x02); with it off, the
// border is 0x70. The flag is on again after the box is drawn, so it covers one box only.
TEST(DrawBoxTest, StandardLookSelectsColourZeroOtherwiseKeepsTheColour) {
  auto ui = MakeUi();
  SetColor(*ui, 2);
  DrawBox(*ui, 2, 2, 4, 10, 0);
  EXPECT_EQ(ui->screen.attr(2, 2), 0x02);
  SetColor(*ui, 2);
  ui->StandardLook = false;
  DrawBox(*ui, 2, 2, 4, 10, 0);
  EXPECT_EQ(ui->screen.attr(2, 2), 0x70);
  EXPECT_TRUE(ui->StandardLook);
}

}  // namespace
}  // namespace qz
