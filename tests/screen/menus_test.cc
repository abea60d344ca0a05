// The table menu, box styles and the boxed field.
#include "screen/menus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "screen/fields.h"
#include "screen/primitives.h"
#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

using testing::Box;
using testing::Cells;
using testing::MakeUi;

// The customer maintenance menu with its settings.
void SetUpCustomerMenu(Ui& ui, int items) {
  // Row 0 is the heading, the rest are items. Each text is 27 characters wide, which sets the
  // width of the body. There are six texts, so items must not exceed 5.
  const char* texts[] = {"Customer Maintenance       ", "1   Display Customer       ",
                         "2   Add Customer           ", "3   Change Customer        ",
                         "4   Delete Customer        ", "5   Build Billing Centers  "};
  ui.MenuCells.Dim(5, 1);
  for (int r = 0; r <= items; ++r) ui.MenuCells(r, 1) = texts[r];
  ui.MenuFirstCol = ui.MenuLastCol = ui.MenuLeftShown = ui.MenuRightShown = 1;
  ui.MenuFirstRow = 1;
  // The last row stays 5 even when fewer items are filled. MenuBottomShown is what limits the menu
  // to the rows in view.
  ui.MenuLastRow = 5;
  ui.MenuTopShown = 1;
  ui.MenuBottomShown = items;
  ui.MenuTop = 6;
  ui.MenuLeft = 25;
  ui.MenuSpacing = 2;
  ui.MenuStyle = 0;
  ui.MenuHeading = 1;
  ui.MenuScroll = false;
  // Typing the first character of an item picks it at once, without {CR}.
  ui.MenuPickOnMatch = true;
  ui.MenuRow = 1;
  ui.MenuCol = 1;
  ui.KeySelect = "1";
}

// The frame lies one column outside the text: 25 - 1 = 24 on the left and 25 + 27 = 52 on the
// right. Item r is on row 6 + 1 + 2 * (r - 1), so item 4 is on 13 and the bottom line on 14. The
// heading box covers rows 4 to 6 and shares row 6 with the body, hence the joining characters
// there.
TEST(RunMenuTest, CustomerMenuGeometry) {
  auto ui = MakeUi("{ESC}");
  SetUpCustomerMenu(*ui, 4);
  RunMenu(*ui);
  EXPECT_EQ(Cells(*ui, 4, 24, 1), Box({201}));
  EXPECT_EQ(Cells(*ui, 4, 52, 1), Box({187}));
  EXPECT_EQ(Cells(*ui, 5, 25, 27), "Customer Maintenance       ");
  EXPECT_EQ(ui->screen.attr(5, 25), 0x0F);
  EXPECT_EQ(Cells(*ui, 6, 24, 1), Box({204}));
  EXPECT_EQ(Cells(*ui, 6, 52, 1), Box({185}));
  EXPECT_EQ(Cells(*ui, 14, 24, 1), Box({200}));
  EXPECT_EQ(Cells(*ui, 14, 52, 1), Box({188}));
  EXPECT_EQ(Cells(*ui, 7, 25, 27), "1   Display Customer       ");
  EXPECT_EQ(Cells(*ui, 9, 25, 5), "2   A");
  EXPECT_EQ(Cells(*ui, 11, 25, 5), "3   C");
  EXPECT_EQ(Cells(*ui, 13, 25, 5), "4   D");
  EXPECT_EQ(Cells(*ui, 8, 25, 27), std::string(27, ' '));
  EXPECT_EQ(Cells(*ui, 15, 24, 1), " ");
  // The first item stays highlighted: Escape repaints nothing.
  EXPECT_EQ(ui->screen.attr(7, 25), 0x70);
  EXPECT_EQ(ui->screen.attr(9, 25), 0x0F);
  // Escape sets the row to 0, so a caller can test for "nothing chosen" without looking at the
  // key.
  EXPECT_EQ(ui->MenuRow, 0);
  // The cursor shape is put back after the menu, which waits with a hidden one.
  EXPECT_EQ(ui->screen.cursor_start, 12);
  EXPECT_EQ(ui->screen.cursor_end, 13);
}

TEST(RunMenuTest, FiveItemsEndTheBodyOnRow16) {
  auto ui = MakeUi("{ESC}");
  SetUpCustomerMenu(*ui, 5);
  RunMenu(*ui);
  EXPECT_EQ(Cells(*ui, 15, 25, 5), "5   B");
  EXPECT_EQ(Cells(*ui, 16, 24, 1), Box({200}));
}

// A key that ends the menu leaves the row where the highlight was, so {DOWN}+ gives row 2 with
// PLUS. Arrows stop at the first and last row shown and do not wrap: five {DOWN} end on 4. With
// MenuScroll off, {PGDN} does nothing, and characters that match no item are passed over.
TEST(RunMenuTest, KeysAndTheirResults) {
  const struct {
    const char* keys;
    int row;
    const char* result;
  } cases[] = {
      {"3", 3, "3"},
      {"9{ESC}", 0, "ESC"},
      {"{DOWN}+", 2, "PLUS"},
      {"{UP}{CR}", 1, "CR"},
      {"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{CR}", 4, "CR"},
      {"{DOWN}{DOWN}{ESC}", 0, "ESC"},
      {"{DOWN} ", 2, "SPCBR"},
      {"{DOWN}{TAB}", 2, "TAB"},
      {"{DOWN}-", 2, "HYPHEN"},
      {"{DOWN}*", 2, "STAR"},
      {"{PGDN}{CR}", 1, "CR"},
      {"5{ESC}", 0, "ESC"},  // no fifth item
      {"!{DOWN}{CR}", 2, "CR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto ui = MakeUi(c.keys);
    SetUpCustomerMenu(*ui, 4);
    RunMenu(*ui);
    EXPECT_EQ(ui->MenuRow, c.row);
    EXPECT_EQ(ui->FieldResult, c.result);
    EXPECT_FALSE(ui->ScriptEnded);
  }
}

TEST(RunMenuTest, HighlightFollowsTheCurrentRow) {
  auto ui = MakeUi("{DOWN}{DOWN}{UP}{CR}");
  SetUpCustomerMenu(*ui, 4);
  std::vector<int> highlighted;
  ui->before_key = [&](const Ui& u) {
    // Items are on rows 7, 9, 11 and 13, and (r - 5) / 2 turns these back into 1 to 4. A second
    // highlighted row would add an extra number, so the list also proves that there is one
    // highlight at a time.
    for (int r = 7; r <= 13; r += 2) {
      if (u.screen.attr(r, 25) == 0x70) highlighted.push_back((r - 5) / 2);
    }
  };
  RunMenu(*ui);
  EXPECT_EQ(highlighted, (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(ui->MenuRow, 2);
  EXPECT_EQ(ui->screen.attr(9, 25), 0x70);
  EXPECT_EQ(ui->screen.attr(7, 25), 0x0F);
}

TEST(RunMenuTest, WaitsWithAHiddenCursorAtTheCornerAndShowsFreeMemory) {
  // The ! matches no item, so the menu waits a second time, and the hook keeps the values of that
  // later wait.
  auto ui = MakeUi("!{ESC}");
  SetUpCustomerMenu(*ui, 4);
  int start = 0, col = 0;
  ui->before_key = [&](const Ui& u) {
    start = u.screen.cursor_start;
    col = u.screen.cursor_col;
  };
  RunMenu(*ui);
  // A start line of 14 lies beyond the normal shape of 12 to 13, which is what hides the cursor.
  EXPECT_EQ(start, 14);
  EXPECT_EQ(col, 80);
  EXPECT_EQ(Cells(*ui, 25, 80, 1), "_");
  std::string top = Cells(*ui, 1, 1, 30);
  EXPECT_EQ(top[0], ' ');
  EXPECT_NE(top.find(" Bytes "), std::string::npos) << top;
}

TEST(RunMenuTest, SelectorIsLengthenedWithTheMenuTables) {
  const struct {
    const char* select;
    const char* keys;
    const char* result;
  } cases[] = {
      {"", "{DOWN}{CR}", "CR"},
      {"1", "+", "PLUS"},
      {"12", "+", "PLUS"},  // table 2 decides
      {"12", "{CR}", "CR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    auto ui = MakeUi(c.keys);
    SetUpCustomerMenu(*ui, 4);
    ui->KeySelect = c.select;
    std::string seen;
    ui->before_key = [&](const Ui& u) { seen = u.KeySelect; };
    RunMenu(*ui);
    EXPECT_EQ(ui->FieldResult, c.result);
    // The caller's selector replaces the beginning of the menu's own and keeps its length: "12"
    // becomes 1204007001. The caller's choice for the first tables therefore stands, while the
    // later tables still supply keys such as the arrows.
    EXPECT_EQ(seen, std::string(c.select) + std::string("1004007001").substr(strlen(c.select)));
  }
}

TEST(RunMenuTest, ScrollingAndPaging) {
  // Ten items with three in view. Settings not named here, such as the columns and
  // MenuPickOnMatch, keep the values a new Ui has.
  auto make = [](const std::string& keys) {
    auto ui = MakeUi(keys);
    ui->MenuCells.Dim(10, 1);
    ui->MenuCells(0, 1) = "Pick  ";
    for (int r = 1; r <= 10; ++r) ui->MenuCells(r, 1) = std::string(1, 'A' + r - 1) + " item";
    ui->MenuFirstRow = 1;
    ui->MenuLastRow = 10;
    ui->MenuTopShown = 1;
    ui->MenuBottomShown = 3;
    ui->MenuTop = 4;
    ui->MenuLeft = 2;
    ui->MenuSpacing = 1;
    ui->MenuScroll = true;
    ui->MenuRow = 1;
    return ui;
  };
  const struct {
    const char* keys;
    int row, top, bottom;
  } cases[] = {
      {"{DOWN}{DOWN}{DOWN}{CR}", 4, 2, 4},
      {"{UP}{CR}", 1, 1, 3},
      {"{PGDN}{CR}", 4, 4, 6},
      {"{PGDN}{PGDN}{PGDN}{CR}", 10, 8, 10},
      {"{PGDN}{PGDN}{PGDN}{PGDN}{CR}", 10, 8, 10},
      {"{PGDN}{PGDN}{PGUP}{CR}", 4, 4, 6},
      {"{PGDN}{PGUP}{CR}", 1, 1, 3},
      {"I", 9, 7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto ui = make(c.keys);
    RunMenu(*ui);
    EXPECT_EQ(ui->MenuRow, c.row);
    EXPECT_EQ(ui->MenuTopShown, c.top);
    EXPECT_EQ(ui->MenuBottomShown, c.bottom);
    std::string expected = std::string(1, 'A' + c.row - 1) + " item";
    // The first visible item is on row 5, one below MenuTop, so item 9 with 7 at the top is on 5 +
    // 9 - 7 = 7.
    EXPECT_EQ(Cells(*ui, 5 + c.row - c.top, 2, 6), expected);
    EXPECT_EQ(ui->screen.attr(5 + c.row - c.top, 2), 0x70);
  }
}

TEST(RunMenuTest, SortStyleLeavesSingleLinesForLaterBoxes) {
  auto ui = MakeUi("{ESC}");
  SetUpCustomerMenu(*ui, 2);
  ui->MenuStyle = 5;
  RunMenu(*ui);
  EXPECT_EQ(Cells(*ui, 4, 24, 1), Box({218}));
  EXPECT_EQ(ui->screen.attr(4, 24), 0x70);  // frame colour 2
  // Row 8 is the gap between the items on 7 and 9, so the space between items is painted along
  // with them.
  EXPECT_EQ(ui->screen.attr(8, 30), 0x70);  // body painted in the cell colour
  // DrawBox picks no line style of its own here. The single corner shows that the style set by the
  // menu stays in force, and a caller that wants double lines afterwards has to choose them again.
  DrawBox(*ui, 18, 1, 20, 10, 0);
  EXPECT_EQ(Cells(*ui, 18, 1, 1), Box({218}));
}

// A menu run from a MenuSpec is drawn in its style's colours: the frame, the
// cells and the highlighted first row.
TEST(MenuStyleTest, MenusAreDrawnInTheirStylesColours) {
  // The cells rely on the position that MenuSpec has by default: frame corner at 4, 24, the
  // highlighted item 1 on row 7 and the plain item 2 on row 9. Changing those defaults would move
  // the parts away from these places.
  struct Case {
    int style;
    int row, col;  // a cell of the part
    int colour;
  } cases[] = {
      {0, 7, 25, 2},   // highlight
      {3, 9, 25, 0},   // cells
      {5, 4, 24, 2},   // frame
      {9, 7, 25, 0},   // highlight
      {11, 9, 25, 2},  // cells
  };
  for (const Case& c : cases) {
    auto ui = MakeUi("{ESC}");
    ui->MenuCells.Dim(4, 1);
    for (int r = 0; r <= 4; ++r) ui->MenuCells(r, 1) = std::to_string(r) + "   Item";
    MenuSpec menu_spec;
    menu_spec.last_row = 4;
    menu_spec.spacing = 2;
    menu_spec.style = c.style;
    menu_spec.key_select = "1";
    // This form takes its settings from the spec, so the Ui needs only its cells filled
    // beforehand.
    RunMenu(*ui, menu_spec);
    EXPECT_EQ(ui->screen.attr(c.row, c.col), ColorAttribute(c.colour)) << "style " << c.style;
    EXPECT_EQ(ui->MenuRow, 0);
  }
}

TEST(BoxedFieldTest, BillingCycleCodeBox) {
  auto ui = MakeUi("{ESC}");
  UseBoxStyle(*ui, 1);
  int col = 0;
  ui->before_key = [&](const Ui& u) { col = u.screen.cursor_col; };
  ui->KeySelect = "1";
  // BoxedField takes the row before the column, the reverse of EnterField. The prompt gets a blank
  // on each side and fills columns 2 to 27, and the field follows after two more, at 30.
  BoxedField(*ui, "Enter Billing Cycle Code", 13, 2, "A", 2, 0);
  EXPECT_EQ(Cells(*ui, 12, 1, 1), Box({201}));
  EXPECT_EQ(Cells(*ui, 14, 34, 1), Box({188}));
  EXPECT_EQ(Cells(*ui, 13, 2, 26), " Enter Billing Cycle Code ");
  EXPECT_EQ(ui->screen.attr(13, 2), 0x70);
  EXPECT_EQ(Cells(*ui, 13, 30, 2), "__");
  EXPECT_EQ(col, 30);
  EXPECT_EQ(ui->FieldResult, "ESC");
}

TEST(MenuTableTest, OutsideCellsReadEmptyAndWritesGrow) {
  MenuTable t;
  t.Dim(2, 1);
  // The const reference selects the overload that just reads. On t itself the compiler would take
  // the one that can grow the table.
  const MenuTable& ct = t;
  EXPECT_EQ(ct(5, 5), "");
  EXPECT_EQ(ct(-1, 0), "");
  // Writing outside the table extends it in both directions at once, from 2 by 1 to 4 by 2.
  t(4, 2) = "x";
  EXPECT_EQ(t.LastRow(), 4);
  EXPECT_EQ(t.LastCol(), 2);
  EXPECT_EQ(ct(4, 2), "x");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A two-column table: headings "Col A " and "Col B ", three rows.
void SetUpTwoColumns(Ui& ui, int heading) {
  // Column 0 holds the row labels and row 0 the headings, so the items proper start at 1, 1.
  // Labels are drawn only in a layout that asks for them.
  ui.MenuCells.Dim(3, 2);
  ui.MenuCells(0, 0) = "No";
  ui.MenuCells(0, 1) = "Col A ";
  ui.MenuCells(0, 2) = "Col B ";
  for (int r = 1; r <= 3; ++r) {
    ui.MenuCells(r, 0) = std::to_string(r);
    ui.MenuCells(r, 1) = "a" + std::to_string(r) + "    ";
    ui.MenuCells(r, 2) = "b" + std::to_string(r) + "    ";
  }
  ui.MenuFirstRow = ui.MenuTopShown = 1;
  ui.MenuLastRow = ui.MenuBottomShown = 3;
  ui.MenuFirstCol = ui.MenuLeftShown = 1;
  ui.MenuLastCol = ui.MenuRightShown = 2;
  ui.MenuTop = 6;
  ui.MenuLeft = 10;
  ui.MenuSpacing = 1;
  ui.MenuStyle = 0;
  ui.MenuHeading = heading;
  ui.MenuRow = ui.MenuCol = 1;
}

TEST(RunMenuLayoutTest, ColumnsSeparatorsAndSideways) {
  // The second {RIGHT} has nowhere to go, since column 2 is the last, and leaves the position as
  // it was.
  auto ui = MakeUi("{RIGHT}{RIGHT}{DOWN}{CR}");
  SetUpTwoColumns(*ui, 2);
  RunMenu(*ui);
  EXPECT_EQ(ui->MenuCol, 2);
  EXPECT_EQ(ui->MenuRow, 2);
  // Body width: both columns and one separator = 13, so R = 23.
  EXPECT_EQ(Cells(*ui, 4, 23, 1), testing::Box({187}));
  EXPECT_EQ(Cells(*ui, 5, 10, 13), "Col A " + testing::Box({186}) + "Col B ");
  EXPECT_EQ(Cells(*ui, 8, 10, 13), "a2    " + testing::Box({186}) + "b2    ");
  // Column 2 starts at 10 + 6 + 1 = 17, after the first column and the separator. Just that cell
  // is highlighted, not the whole row.
  EXPECT_EQ(ui->screen.attr(8, 17), 0x70);
  EXPECT_EQ(ui->screen.attr(8, 10), 0x0F);
}

TEST(RunMenuLayoutTest, OtherHeadingLayouts) {
  {
    auto ui = MakeUi("{ESC}");  // 0: body box only, heading in its top line
    SetUpTwoColumns(*ui, 0);
    RunMenu(*ui);
    EXPECT_EQ(Cells(*ui, 6, 9, 1), testing::Box({201}));
    EXPECT_EQ(Cells(*ui, 6, 10, 6), "Col A ");
    EXPECT_EQ(Cells(*ui, 4, 9, 1), " ");
    EXPECT_EQ(Cells(*ui, 7, 10, 2), "a1");
  }
  {
    auto ui = MakeUi("{ESC}");  // -1: no box at all
    SetUpTwoColumns(*ui, -1);
    RunMenu(*ui);
    EXPECT_EQ(Cells(*ui, 6, 9, 1), " ");
    EXPECT_EQ(Cells(*ui, 4, 9, 1), " ");
    // Without a frame the items stay where they are with one, so the layout can be changed without
    // moving the text.
    EXPECT_EQ(Cells(*ui, 7, 10, 2), "a1");
  }
  {
    // The heading box closes on row 6 with a plain corner, not the joining character it has when a
    // body box hangs below it.
    auto ui = MakeUi("{ESC}");  // -2: the heading box only
    SetUpTwoColumns(*ui, -2);
    RunMenu(*ui);
    EXPECT_EQ(Cells(*ui, 4, 9, 1), testing::Box({201}));
    EXPECT_EQ(Cells(*ui, 6, 9, 1), testing::Box({200}));
    EXPECT_EQ(Cells(*ui, 11, 9, 1), " ");
  }
  {
    auto ui = MakeUi("{ESC}");  // 3: row labels left of the items
    SetUpTwoColumns(*ui, 3);
    RunMenu(*ui);
    // The label takes three cells, columns 6 to 8, and ends right before the frame column 9. A
    // menu with this layout therefore needs room to the left of MenuLeft.
    EXPECT_EQ(Cells(*ui, 7, 6, 3), " 1 ");
  }
}

}  // namespace
}  // namespace qz
