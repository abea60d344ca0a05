// Windows and menus: the box sets (UseBoxStyle), the table menu RunMenu over
// Ui::MenuCells with the settings of a MenuSpec, and BoxedField, a one-field
// dialog.
//
//   ui.MenuCells.Dim(2, 1);  ... fill the cells ...
//   MenuSpec menu_spec;
//   menu_spec.last_row = 2;
//   menu_spec.spacing = 2;
//   RunMenu(ui, menu_spec);       // ui.MenuRow: the row chosen, 0 after Escape
#ifndef QZ_SCREEN_MENUS_H_
#define QZ_SCREEN_MENUS_H_

#include <string_view>

#include "screen/fields.h"
#include "screen/ui.h"

namespace qz {

// The four box-character sets, index 1..11 (0 unused).
extern const unsigned char kBoxSets[4][12];

// Loads the box set of style 0..11 (style, style - 4 or style - 8) into the
// box-character table.
void UseBoxStyle(Ui& ui, int style);
// The settings of one menu run.  Members follow the style of new code:
// lower case with underscores.
struct MenuSpec {
  int first_row = 1, last_row = 1;      // the rows that can be chosen
  int top_shown = 0, bottom_shown = 0;  // the rows shown first (0: first_row, last_row)
  int first_col = 1, last_col = 1;      // the columns that can be chosen
  int left_shown = 0, right_shown = 0;  // the columns shown first (0: first_col, last_col)
  int top = 6, left = 25;               // the box's top row and left column
  int spacing = 1;                      // screen rows per menu row
  int style = 0;                        // box style and colours (MenuStyleColors)
  int heading = 1;                      // 1: row 0 of the table is the heading
  bool scroll = false;                  // rows beyond those shown scroll in
  bool pick_on_match = true;            // a typed first character chooses its row
  int row = 1, col = 1;                 // the cell highlighted first
  std::string_view key_select;          // KeySelect: the keys that end the choice
};

// Takes menu_spec into the menu settings of ui, then RunMenu(ui, mode).
void RunMenu(Ui& ui, const MenuSpec& menu_spec, int mode = 0);
// Draws the menu table and runs the choice: ui.MenuRow is the chosen row or
// 0 after Escape; ui.FieldResult the deciding key's name or character.
void RunMenu(Ui& ui, int mode = 0);
void BoxedField(Ui& ui, std::string_view caption, int row, int col, std::string_view type,
                int length, int decimals);
// The same with the field as a request: the caption starts at request.col
// and the entry follows it in the box, with the request's settings.
void BoxedField(Ui& ui, std::string_view caption, const FieldRequest& request);

// The menu colours of a style: frame, heading, cells, highlight.
struct MenuColors {
  int frame, heading, cells, highlight;
};
MenuColors MenuStyleColors(int style);

// Free memory shown after "!" (bytes).
long FreeMemoryBytes();

}  // namespace qz

#endif  // QZ_SCREEN_MENUS_H_
