// Screen primitives on the text image.
#include "screen/primitives.h"

#include <gtest/gtest.h>

#include "screen/menus.h"
#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

using testing::Box;
using testing::Cells;
using testing::MakeUi;

// Each test makes its own headless Ui, calls the screen primitives on it and compares the text
// image with the expected cells: Cells gives the stored characters, screen.attr the colour byte of
// a cell. Rows and columns are counted from 1, and the image is 25 rows by 80 columns. The current
// colour, the box characters and the cursor live in the Ui, so a SetColor or UseBoxStyle call has
// to come before the drawing it should affect.
TEST(ColorTest, CodesGiveTheirAttributesAndOthersAreInvisible) {
  const uint8_t expected[] = {0x02, 0x0F, 0x70, 0x01, 0x09, 0x82, 0xF0, 0x81, 0x8A, 0x89};
  for (int code = 0; code <= 9; ++code) EXPECT_EQ(ColorAttribute(code), expected[code]) << code;
  // Codes outside 0 to 9, negative ones included, give black on black. The character is still
  // stored in the cell, as the X below shows; only its colour hides it.
  EXPECT_EQ(ColorAttribute(12), 0x00);
  EXPECT_EQ(ColorAttribute(-1), 0x00);
  auto ui = MakeUi();
  SetColor(*ui, 12);
  WriteAt(*ui, 3, 3, "X");
  EXPECT_EQ(ui->screen.attr(3, 3), 0x00);
  EXPECT_EQ(Cells(*ui, 3, 3, 1), "X");
}

TEST(WriteAtTest, CursorEndsBehindTheText) {
  auto ui = MakeUi();
  WriteAt(*ui, 5, 20, "0123456789");
  EXPECT_EQ(ui->screen.cursor_row, 5);
  // The ten characters fill columns 20 to 29, so the cursor stands at 20 + 10 = 30.
  EXPECT_EQ(ui->screen.cursor_col, 30);
  EXPECT_EQ(Cells(*ui, 5, 20, 10), "0123456789");
  EXPECT_EQ(ui->screen.attr(5, 29), 0x02);
}

TEST(WriteAtTest, EmptyTextOnlyMovesTheCursor) {
  auto ui = MakeUi();
  WriteAt(*ui, 7, 9, "AB");
  SetColor(*ui, 2);
  // Colour 2 would give 0x70, so the 0x02 found below proves that the empty text recoloured
  // nothing.
  WriteAt(*ui, 7, 9, "");
  EXPECT_EQ(ui->screen.cursor_row, 7);
  EXPECT_EQ(ui->screen.cursor_col, 9);
  EXPECT_EQ(Cells(*ui, 7, 9, 2), "AB");
  EXPECT_EQ(ui->screen.attr(7, 9), 0x02);
}

TEST(WriteAtTest, BelRingsAndLeavesABlankCellAtTheEnd) {
  auto ui = MakeUi();
  WriteAt(*ui, 2, 1, "ZZZZZZ");
  SetColor(*ui, 2);
  WriteAt(*ui, 2, 1, "AB\aCD");
  EXPECT_EQ(ui->bell_count, 1);
  // Five bytes are sent but only four are printable. ABCD takes columns 1 to 4, column 5 becomes
  // the blank, and the Z in column 6 survives. The cursor still moves by the full five, from 1 to
  // 6.
  EXPECT_EQ(Cells(*ui, 2, 1, 6), "ABCD Z");
  EXPECT_EQ(ui->screen.attr(2, 5), 0x70);  // the blank keeps the current attribute
  EXPECT_EQ(ui->screen.cursor_col, 6);
}

TEST(WriteAtTest, TextPastColumn80IsClippedAndOffScreenCallsDoNothing) {
  auto ui = MakeUi();
  WriteAt(*ui, 1, 78, "ABCDE");
  EXPECT_EQ(Cells(*ui, 1, 78, 3), "ABC");
  EXPECT_EQ(Cells(*ui, 2, 1, 2), "  ");  // nothing ran over into row 2
  WriteAt(*ui, 26, 1, "X");
  WriteAt(*ui, 0, 1, "X");
  WriteAt(*ui, 3, 0, "X");
  ClearArea(*ui, -5, -5, 40, 200);  // clipped to the screen
  EXPECT_EQ(ui->screen.attr(25, 80), 0x02);
}

TEST(ClearTest, ClearToBottomBlanksOnlyFromItsColumn) {
  auto ui = MakeUi();
  // Filling every cell first makes both a missed cell and one cleared by mistake visible.
  for (int r = 1; r <= 25; ++r) WriteAt(*ui, r, 1, std::string(80, 'x'));
  // The cleared part is a rectangle: every row from 10 to 25 loses columns 41 to 80 and keeps
  // columns 1 to 40.
  ClearToBottom(*ui, 10, 41);
  EXPECT_EQ(Cells(*ui, 9, 41, 40), std::string(40, 'x'));
  for (int r = 10; r <= 25; ++r) {
    EXPECT_EQ(Cells(*ui, r, 1, 40), std::string(40, 'x')) << r;
    EXPECT_EQ(Cells(*ui, r, 41, 40), std::string(40, ' ')) << r;
  }
  ClearToBottom(*ui, 22, 1);
  for (int r = 22; r <= 25; ++r) EXPECT_EQ(Cells(*ui, r, 1, 80), std::string(80, ' '));
  EXPECT_EQ(ui->screen.attr(25, 1), 0x02);
  EXPECT_EQ(Cells(*ui, 21, 1, 1), "x");
}

TEST(FrameBoxTest, JoinedBoxHasTeesOnTopAndIsBlankInside) {
  auto ui = MakeUi();
  SetColor(*ui, 1);
  // The text lies inside the coming box and has attribute 0x0F. Finding 0x02 there afterwards
  // shows that the box recolours its inside as well as blanking it.
  WriteAt(*ui, 10, 30, "old text");
  SetColor(*ui, 0);
  // The arguments are top, left, bottom, right and the joined flag. With 1 the top corners are the
  // tees 204 and 185, with 0 they are the plain corners 201 and 187.
  FrameBox(*ui, 6, 24, 14, 52, 1);
  EXPECT_EQ(Cells(*ui, 6, 24, 1), Box({204}));
  EXPECT_EQ(Cells(*ui, 6, 52, 1), Box({185}));
  EXPECT_EQ(Cells(*ui, 6, 25, 1), Box({205}));
  EXPECT_EQ(Cells(*ui, 14, 24, 1), Box({200}));
  EXPECT_EQ(Cells(*ui, 14, 52, 1), Box({188}));
  EXPECT_EQ(Cells(*ui, 10, 24, 1), Box({186}));
  EXPECT_EQ(Cells(*ui, 10, 25, 27), std::string(27, ' '));
  EXPECT_EQ(ui->screen.attr(10, 30), 0x02);
  FrameBox(*ui, 2, 2, 4, 6, 0);
  EXPECT_EQ(Cells(*ui, 2, 2, 1), Box({201}));
  EXPECT_EQ(Cells(*ui, 2, 6, 1), Box({187}));
}

TEST(LineTest, HorizontalKinds) {
  struct Case {
    int kind, length;
    std::string cells;  // from (3, 10), 6 cells, '.' untouched
  };
  const Case cases[] = {
      {1, 5, Box({185}) + "....."},
      {2, 3, Box({205, 205, 205}) + "..."},
      {3, 3, Box({205, 205, 185}) + "..."},
      {4, 5, Box({204}) + "....."},
      {5, 4, Box({204}) + ".." + Box({185}) + ".."},
      {6, 3, Box({204, 205, 205}) + "..."},
      {7, 4, Box({204, 205, 205, 185}) + ".."},
      {9, 3, Box({204, 205, 185}) + "..."},
  };
  for (const Case& c : cases) {
    auto ui = MakeUi();
    WriteAt(*ui, 3, 10, "......");
    DrawHLine(*ui, 3, 10, c.length, c.kind);
    EXPECT_EQ(Cells(*ui, 3, 10, 6), c.cells) << "kind " << c.kind;
  }
}

TEST(LineTest, VerticalDividerSplitsABox) {
  auto ui = MakeUi();
  FrameBox(*ui, 2, 1, 21, 80, 0);
  // Length counts both ends: from row 2, 20 cells reach row 21, so the tees land on the box's own
  // top and bottom edges.
  DrawVLine(*ui, 2, 40, 20, 7);
  EXPECT_EQ(Cells(*ui, 2, 40, 1), Box({203}));
  EXPECT_EQ(Cells(*ui, 3, 40, 1), Box({186}));
  EXPECT_EQ(Cells(*ui, 20, 40, 1), Box({186}));
  EXPECT_EQ(Cells(*ui, 21, 40, 1), Box({202}));
  DrawVLine(*ui, 5, 60, 3, 5);
  EXPECT_EQ(Cells(*ui, 5, 60, 1), Box({203}));
  EXPECT_EQ(Cells(*ui, 6, 60, 1), " ");
  EXPECT_EQ(Cells(*ui, 7, 60, 1), Box({202}));
}

TEST(LineTest, TooShortPiecesAndOffScreenCellsAreNotWritten) {
  auto ui = MakeUi();
  DrawHLine(*ui, 3, 10, 2, 7);  // kind 7 needs 3 cells
  DrawHLine(*ui, 4, 10, 1, 3);
  EXPECT_EQ(Cells(*ui, 3, 10, 2), "  ");
  EXPECT_EQ(Cells(*ui, 4, 10, 1), " ");
  DrawHLine(*ui, 5, 78, 10, 2);  // clipped at column 80
  EXPECT_EQ(Cells(*ui, 5, 78, 3), Box({205, 205, 205}));
  // Only rows 24 and 25 of the ten exist; the rest is dropped.
  DrawVLine(*ui, 24, 1, 10, 2);
  EXPECT_EQ(Cells(*ui, 25, 1, 1), Box({186}));
  FrameBox(*ui, 10, 10, 11, 20, 0);  // too low: refused
  EXPECT_EQ(Cells(*ui, 10, 10, 1), " ");
}

TEST(BoxCharTest, StylesLoadTheirSetsAndPutCrossUsesIndex11) {
  auto ui = MakeUi();
  const int cross[4] = {206, 197, 215, 216};
  // The set is the style modulo 4: style 6 gives 6 % 4 = 2, whose cross is 215.
  const int styles[4][3] = {{0, 4, 8}, {1, 5, 9}, {2, 6, 10}, {3, 7, 11}};
  for (int set = 0; set < 4; ++set) {
    for (int style : styles[set]) {
      UseBoxStyle(*ui, style);
      PutCross(*ui, 1, 1);
      EXPECT_EQ(ui->screen.ch(1, 1), cross[set]) << "style " << style;
    }
  }
  SetBoxChar(*ui, 'X', 11);
  SetBoxChar(*ui, 'Y', 12);  // outside the table: ignored
  PutCross(*ui, 1, 2);
  EXPECT_EQ(Cells(*ui, 1, 2, 1), "X");
}

TEST(ConsoleTest, WritesAtTheCursorAndScrollsAtTheBottom) {
  auto ui = MakeUi();
  WriteAt(*ui, 1, 1, "top");
  // Writing an empty text is used here just to place the cursor.
  WriteAt(*ui, 25, 5, "");
  // END is written in row 25, then the line feed scrolls the image by one row. That moves END to
  // row 24 and pushes "top" off the screen.
  WriteConsole(*ui, "END\r\n");
  EXPECT_EQ(Cells(*ui, 24, 5, 3), "END");
  EXPECT_EQ(ui->screen.cursor_row, 25);
  EXPECT_EQ(ui->screen.cursor_col, 1);
  EXPECT_EQ(Cells(*ui, 1, 1, 3), "   ");
}

TEST(MonoTest, MonochromeSelectsSegmentB000AndKeepsTheImage) {
  UiOptions o = UiOptions::Headless("");
  o.mono = true;
  Ui mono(o);
  auto colour = MakeUi();
  EXPECT_EQ(TextBufferSegment(mono), 0xB000);
  EXPECT_EQ(TextBufferSegment(*colour), 0xB800);
  for (Ui* ui : {&mono, colour.get()}) {
    SetColor(*ui, 2);
    WriteAt(*ui, 4, 4, "R");
    EXPECT_EQ(ui->screen.attr(4, 4), 0x70);
  }
}

TEST(DriveTest, CurrentDriveReplacesTheFirstCharacter) {
  auto ui = MakeUi();
  setenv("QZ_CURRENT_DRIVE", "F", 1);
  std::string text = "X:";
  GetCurrentDrive(*ui, text);
  EXPECT_EQ(text, "F:");
  // The environment belongs to the whole process, so a value left set would reach later tests.
  unsetenv("QZ_CURRENT_DRIVE");
}

}  // namespace
}  // namespace qz
