// Windows and menus: box styles, the table menu and the boxed field.
#include "screen/menus.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {

// Draws a table menu from Ui::MenuCells, runs the choice in it, and draws a boxed one-field
// dialog. Settings and running state both live in the Menu members of Ui, so the drawing helpers
// and the key handling see the same view and highlighted cell. A run works out the geometry once,
// loads the box characters and draws frame and cells; then it takes one key at a time, clears the
// highlight, moves, redraws if the view shifted, and highlights again. Row 0 of the table holds
// headings and also sets the column widths.
const unsigned char kBoxSets[4][12] = {
    {0, 200, 205, 201, 186, 187, 188, 204, 185, 203, 202, 206},
    {0, 192, 196, 218, 179, 191, 217, 195, 180, 194, 193, 197},
    {0, 211, 196, 214, 186, 183, 189, 199, 182, 210, 208, 215},
    {0, 212, 205, 213, 179, 184, 190, 198, 181, 209, 207, 216},
};

namespace {

// Indexed by style, in the order frame, heading, cells, highlight; the numbers are colour codes as
// SetColor takes them. A cells code above 1, as in styles 4, 5 and 11, makes DrawMenu fill the
// inside of the box first.
constexpr MenuColors kStyleColors[12] = {
    {0, 1, 1, 2}, {0, 1, 1, 2}, {0, 1, 1, 2}, {0, 1, 0, 2}, {0, 1, 2, 1}, {2, 2, 2, 1},
    {0, 2, 1, 2}, {2, 2, 1, 1}, {0, 2, 1, 1}, {0, 2, 0, 0}, {0, 2, 1, 1}, {2, 2, 2, 2},
};

// One position per key table, read as in FindKeyName: this switches on tables 1, 4, 7 and 10.
constexpr char kMenuSelector[] = "1004007001";

// The geometry of one drawing of the menu.
struct MenuGeometry {
  // left and right are the columns of the frame itself; the text lies in MenuLeft..right - 1,
  // which is width columns.
  int spacing, left, right, bottom, width;
};

// The heading cell in row 0 sets the width even when no heading is drawn, so it must be as wide as
// the cells below it.
int ColumnWidth(const Ui& ui, int c) { return static_cast<int>(ui.MenuCells(0, c).size()); }

// Screen column where shown column c starts.
int ColumnStart(const Ui& ui, int c) {
  int start = ui.MenuLeft;
  // Adds one column for the separator behind each earlier column. With MenuLeft 25 and widths 10
  // and 8, the third column starts at 25 + 11 + 9 = 45. The sum stops once it is past the screen,
  // and the drawing loops take such a start as their sign to end.
  for (int k = ui.MenuLeftShown; k < c && start <= kScreenCols; ++k) {
    start += ColumnWidth(ui, k) + 1;
  }
  return start;
}

int CellScreenRow(const Ui& ui, int r, int spacing) {
  return ui.MenuTop + 1 + (r - ui.MenuTopShown) * spacing;
}

// Keeps PaintCell from writing over the frame or beyond it when the current cell lies outside the
// view.
bool CellShown(const Ui& ui, int r, int c) {
  return r >= ui.MenuTopShown && r <= ui.MenuBottomShown && c >= ui.MenuLeftShown &&
         c <= ui.MenuRightShown;
}

void PaintCell(Ui& ui, int r, int c, int color, int spacing) {
  if (!CellShown(ui, r, c)) return;
  PrintAtColor(ui, CellScreenRow(ui, r, spacing), ColumnStart(ui, c), ui.MenuCells(r, c), color);
}

MenuGeometry Geometry(const Ui& ui) {
  MenuGeometry g;
  g.spacing = ui.MenuSpacing <= 0 ? 1 : ui.MenuSpacing;
  g.width = ColumnWidth(ui, 1);
  int h = ui.MenuHeading;
  if (h == -2 || h == -1 || h == 2 || h == 4) {
    int shown = ui.MenuRightShown - ui.MenuLeftShown + 1;
    int last_col = std::min(ui.MenuLastCol, ui.MenuCells.LastCol());
    // Takes the widest run of neighbouring columns that can be shown together. For widths 10, 8
    // and 12 with two shown, the runs need 19 and 21 with their separator, so the box is 21 wide.
    for (int first = ui.MenuFirstCol; first + shown - 1 <= last_col && shown <= kScreenCols;
         ++first) {
      int w = shown - 1;
      for (int c = first; c < first + shown; ++c) w += ColumnWidth(ui, c);
      g.width = std::max(g.width, w);
    }
  }
  g.right = ui.MenuLeft + g.width;
  // The last shown row lies at MenuTop + 1 plus the spaced rows, and the frame one below it: top
  // 6, rows 1..3 and spacing 1 give 10.
  g.bottom = (ui.MenuBottomShown - ui.MenuTopShown) * g.spacing + ui.MenuTop + 2;
  g.left = ui.MenuLeft - 1;
  return g;
}

void DrawCells(Ui& ui, const MenuGeometry& g, const MenuColors& colors) {
  const int style = ui.MenuStyle;
  // Has to agree with entry 4 of the style's box set, the vertical piece, so that separators match
  // the frame.
  const char separator = static_cast<char>(style % 2 == 0 ? 186 : 179);
  for (int r = ui.MenuTopShown; r <= ui.MenuBottomShown; ++r) {
    int row = CellScreenRow(ui, r, g.spacing);
    if (row > kScreenRows) break;
    // Headings 3 and 4 print column 0 as row labels outside the box. A label of lw characters and
    // its blank end in the column just left of the frame.
    if (ui.MenuHeading == 3 || ui.MenuHeading == 4) {
      int lw = static_cast<int>(ui.MenuCells(0, 0).size());
      std::string label = ui.MenuCells(r, 0);
      JustifyRight(1, lw, 0, label);
      PrintAtColor(ui, row, g.left - lw - 1, label + " ", colors.heading);
    }
    for (int c = ui.MenuLeftShown; c <= ui.MenuRightShown; ++c) {
      int start = ColumnStart(ui, c);
      if (start > kScreenCols) break;
      if (c > ui.MenuLeftShown) {
        PrintAtColor(ui, row, start - 1, std::string(1, separator), colors.frame);
        // Spacing 2 leaves an empty screen row between menu rows; without this piece the separator
        // would have gaps there.
        if (g.spacing == 2 && r > 1) {
          PrintAtColor(ui, row - 1, start - 1, std::string(1, separator), colors.frame);
        }
      }
      bool current = r == ui.MenuRow && c == ui.MenuCol;
      PrintAtColor(ui, row, start, ui.MenuCells(r, c), current ? colors.highlight : colors.cells);
    }
  }
}

// The heading value selects the layout: -1 has no frame, 0 puts the title into the top edge, -2
// draws a heading box alone, and the others put a heading box above the body. Of these, 2 and 4
// head each column and the rest print the single title in cell (0, 1).
void DrawMenu(Ui& ui, const MenuGeometry& g, const MenuColors& colors) {
  const int h = ui.MenuHeading;
  const int top = ui.MenuTop;
  auto box = [&](int t, int b, int joined) {
    SetColor(ui, colors.frame);
    ui.StandardLook = false;
    DrawBox(ui, t, g.left, b, g.right, joined);
  };
  if (h == -1) {
    ClearArea(ui, top, g.left, g.bottom, g.right);
  } else if (h == 0) {
    box(top, g.bottom, 0);
    if (!TrimmedText(ui.MenuCells(0, 1)).empty()) {
      PrintAtColor(ui, top, ui.MenuLeft, ui.MenuCells(0, 1), colors.heading);
    }
  } else {
    // Both boxes share row top. The body is drawn second, with joined set, so that its top row
    // with the tees is the one that stays.
    box(top - 2, top, 0);
    if (h != -2) box(top, g.bottom, 1);
    if (h == 2 || h == 4) {
      const char separator = static_cast<char>(ui.MenuStyle % 2 == 0 ? 186 : 179);
      for (int c = ui.MenuLeftShown; c <= ui.MenuRightShown; ++c) {
        int start = ColumnStart(ui, c);
        if (start > kScreenCols) break;
        if (c > ui.MenuLeftShown) {
          SetColor(ui, colors.frame);
          // Kind 4 puts the opening tee on the heading box's top edge. The cross below joins the
          // separator to the shared edge, and kind 1 closes it on the bottom edge.
          DrawVLine(ui, top - 2, start - 1, 1, 4);
          PrintAtColor(ui, top - 1, start - 1, std::string(1, separator), colors.frame);
          SetColor(ui, colors.frame);
          PutCross(ui, top, start - 1);
          DrawVLine(ui, g.bottom, start - 1, 1, 1);
        }
        PrintAtColor(ui, top - 1, start, ui.MenuCells(0, c), colors.heading);
      }
    } else {
      PrintAtColor(ui, top - 1, ui.MenuLeft, ui.MenuCells(0, 1), colors.heading);
    }
  }
  // Cell texts need not reach across the box, so the whole inside gets the cells' colour first.
  // This has to come before DrawCells, which writes over it.
  if (colors.cells > 1 && h != -2) {
    for (int r = top + 1; r <= g.bottom - 1 && r <= kScreenRows; ++r) {
      PrintAtColor(ui, r, ui.MenuLeft, std::string(std::max(0, g.right - ui.MenuLeft), ' '),
                   colors.cells);
    }
  }
  DrawCells(ui, g, colors);
}

// Moves the view by delta rows.
void ShiftView(Ui& ui, int delta) {
  ui.MenuTopShown += delta;
  ui.MenuBottomShown += delta;
}

// At the edge of the view a step either shifts the view by one row or is taken back. With rows
// 1..5 of 10 shown, DOWN on row 5 shows 2..6 when scrolling is on and stays on row 5 otherwise.
void MoveRow(Ui& ui, int delta, bool* redraw) {
  ui.MenuRow += delta;
  if (ui.MenuRow < ui.MenuTopShown) {
    if (ui.MenuScroll && ui.MenuTopShown > ui.MenuFirstRow) {
      ShiftView(ui, -1);
      *redraw = true;
    } else {
      ui.MenuRow = ui.MenuTopShown;
    }
  } else if (ui.MenuRow > ui.MenuBottomShown) {
    if (ui.MenuScroll && ui.MenuBottomShown < ui.MenuLastRow) {
      ShiftView(ui, 1);
      *redraw = true;
    } else {
      ui.MenuRow = ui.MenuBottomShown;
    }
  }
}

// Moves view and highlight by one page and stops at the end with a full last page. For 20 rows,
// view 1..8 and row 3, the first call gives view 9..16 and row 11, the second view 13..20 and row
// 20. With the last row already in view just the highlight moves, so no redraw is asked for.
void PageDown(Ui& ui, bool* redraw) {
  int p = ui.MenuBottomShown - ui.MenuTopShown + 1;
  if (ui.MenuBottomShown >= ui.MenuLastRow) {
    ui.MenuRow = ui.MenuBottomShown;
    return;
  }
  if (ui.MenuRow + p >= ui.MenuLastRow || ui.MenuBottomShown + p >= ui.MenuLastRow) {
    ui.MenuBottomShown = ui.MenuLastRow;
    ui.MenuTopShown = ui.MenuLastRow - p + 1;
    ui.MenuRow = ui.MenuLastRow;
  } else {
    ShiftView(ui, p);
    ui.MenuRow += p;
  }
  *redraw = true;
}

// Mirror of PageDown: from view 13..20 and row 20 it goes to 5..12 and row 12, then to 1..8 and
// row 1.
void PageUp(Ui& ui, bool* redraw) {
  int p = ui.MenuBottomShown - ui.MenuTopShown + 1;
  if (ui.MenuTopShown <= ui.MenuFirstRow) {
    ui.MenuRow = ui.MenuTopShown;
    return;
  }
  if (ui.MenuRow - p <= ui.MenuFirstRow || ui.MenuTopShown - p <= ui.MenuFirstRow) {
    ui.MenuTopShown = ui.MenuFirstRow;
    ui.MenuBottomShown = ui.MenuFirstRow + p - 1;
    ui.MenuRow = ui.MenuFirstRow;
  } else {
    ShiftView(ui, -p);
    ui.MenuRow -= p;
  }
  *redraw = true;
}

}  // namespace

MenuColors MenuStyleColors(int style) {
  // An unknown style gets the colours of style 0, whereas UseBoxStyle leaves the box characters as
  // they were.
  if (style < 0 || style > 11) style = 0;
  return kStyleColors[style];
}

void UseBoxStyle(Ui& ui, int style) {
  if (style < 0 || style > 11) return;
  int set = style % 4;
  for (int i = 1; i <= 11; ++i) SetBoxChar(ui, kBoxSets[set][i], i);
}

long FreeMemoryBytes() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it can't tell; the result is then 0 instead of a meaningless product.
  if (pages < 0 || size < 0) return 0;
  return pages * size;
}

void RunMenu(Ui& ui, const MenuSpec& menu_spec, int mode) {
  ui.MenuFirstRow = menu_spec.first_row;
  ui.MenuLastRow = menu_spec.last_row;
  // The view must have real row numbers before the geometry is worked out, so zero or less is
  // replaced by the full range here.
  ui.MenuTopShown = menu_spec.top_shown > 0 ? menu_spec.top_shown : menu_spec.first_row;
  ui.MenuBottomShown = menu_spec.bottom_shown > 0 ? menu_spec.bottom_shown : menu_spec.last_row;
  ui.MenuFirstCol = menu_spec.first_col;
  ui.MenuLastCol = menu_spec.last_col;
  ui.MenuLeftShown = menu_spec.left_shown > 0 ? menu_spec.left_shown : menu_spec.first_col;
  ui.MenuRightShown = menu_spec.right_shown > 0 ? menu_spec.right_shown : menu_spec.last_col;
  ui.MenuTop = menu_spec.top;
  ui.MenuLeft = menu_spec.left;
  ui.MenuSpacing = menu_spec.spacing;
  ui.MenuStyle = menu_spec.style;
  ui.MenuHeading = menu_spec.heading;
  ui.MenuScroll = menu_spec.scroll;
  ui.MenuPickOnMatch = menu_spec.pick_on_match;
  ui.MenuRow = menu_spec.row;
  ui.MenuCol = menu_spec.col;
  ui.KeySelect = std::string(menu_spec.key_select);
  RunMenu(ui, mode);
}

void RunMenu(Ui& ui, int mode) {
  (void)mode;
  MenuGeometry g = Geometry(ui);
  // Has to precede DrawMenu, whose line pieces come from the box-character table.
  UseBoxStyle(ui, ui.MenuStyle);
  MenuColors colors = MenuStyleColors(ui.MenuStyle);
  DrawMenu(ui, g, colors);

  std::string selector = ui.KeySelect;
  if (selector.empty()) selector = kMenuSelector;
  // A short selector is filled up from the default: "11" becomes "1104007001", which adds table 2
  // to the usual keys. One of nine characters is left alone, so table 10 stays off.
  if (selector.size() < 9) selector += std::string(kMenuSelector).substr(selector.size());

  for (bool done = false; !done;) {
    ui.StandardLook = false;
    ui.KeySelect = selector;
    SetCursorShape(ui, 14, 14);
    EnterField(ui, 80, 25, "A", 1, 0);
    const std::string& key = ui.FieldResult;
    // Handled before the match on first characters, so "!" can't choose an item that starts with
    // it.
    if (key == "!") {
      PrintAt(ui, 1, 1, " " + std::to_string(FreeMemoryBytes()) + " Bytes ");
      continue;
    }
    // Leaves the loop before the repainting, as row 0 stands for no choice and not for a cell to
    // highlight.
    if (key == "ESC") {
      ui.MenuRow = 0;
      break;
    }
    bool redraw = false;
    // The old cell loses its highlight first, while MenuRow and MenuCol still point to it.
    PaintCell(ui, ui.MenuRow, ui.MenuCol, colors.cells, g.spacing);
    if (key == "UP" || key == "DOWN") {
      MoveRow(ui, key == "UP" ? -1 : 1, &redraw);
    } else if (key == "LFT" || key == "RHT") {
      ui.MenuCol += key == "LFT" ? -1 : 1;
      // Columns stop at the edges of the view and don't scroll. The inner max keeps the upper
      // bound from falling below the lower one, which std::clamp requires.
      ui.MenuCol =
          std::clamp(ui.MenuCol, ui.MenuLeftShown, std::max(ui.MenuLeftShown, ui.MenuRightShown));
    } else if (key == "PGUP" || key == "PGDN") {
      if (ui.MenuScroll) {
        if (key == "PGUP") {
          PageUp(ui, &redraw);
        } else {
          PageDown(ui, &redraw);
        }
      }
    } else if (key == "CR" || key == "SPCBR" || key == "TAB" || key == "PLUS" || key == "HYPHEN" ||
               key == "STAR") {
      done = true;
    } else {
      std::string typed = UpperText(TrimmedText(key));
      int last_row = std::min(ui.MenuLastRow, ui.MenuCells.LastRow());
      for (int r = ui.MenuFirstRow; r <= last_row && !typed.empty(); ++r) {
        std::string item = UpperText(TrimmedText(ui.MenuCells(r, ui.MenuCol)));
        // Matches one typed character, ignoring case, against the first non-blank character in the
        // current column. Longer results are names of keys without a use here and match nothing.
        // The search starts at the first row each time, so the topmost match wins.
        if (item.empty() || item[0] != typed[0] || typed.size() != 1) continue;
        ui.MenuRow = r;
        // The view keeps its height and moves just far enough: from 1..5, a match in row 9 gives
        // 5..9. This happens whether or not MenuScroll is set.
        int p = ui.MenuBottomShown - ui.MenuTopShown + 1;
        if (r < ui.MenuTopShown) {
          ui.MenuTopShown = r;
          ui.MenuBottomShown = r + p - 1;
          redraw = true;
        } else if (r > ui.MenuBottomShown) {
          ui.MenuBottomShown = r;
          ui.MenuTopShown = r - p + 1;
          redraw = true;
        }
        if (ui.MenuPickOnMatch) done = true;
        break;
      }
    }
    if (redraw) DrawCells(ui, g, colors);
    PaintCell(ui, ui.MenuRow, ui.MenuCol, colors.highlight, g.spacing);
  }
  SetCursorShape(ui, 12, 13);
}

void BoxedField(Ui& ui, std::string_view caption, int row, int col, std::string_view type,
                int length, int decimals) {
  std::string label = " " + std::string(caption) + " ";
  int k = static_cast<int>(label.size());
  // Caption "Name" at column 10 makes a label of 6 characters; a field of length 8 then takes
  // columns 18..25 and the right frame stands at 28.
  int right = col + length + k + 4;
  UseBoxStyle(ui, 0);
  DrawBox(ui, row - 1, col - 1, row + 1, right, 0);
  PrintAtColor(ui, row, col, label, 2);
  EnterField(ui, col + k + 2, row, type, length, decimals);
}

void BoxedField(Ui& ui, std::string_view caption, const FieldRequest& request) {
  // These settings travel in ui because the call below has no parameters for them, so they must be
  // stored first.
  ui.KeySelect = std::string(request.key_select);
  ui.StandardLook = request.standard_look;
  ui.AutoFinish = request.auto_finish;
  BoxedField(ui, caption, request.row, request.col, request.type, request.length, request.decimals);
}

}  // namespace qz
