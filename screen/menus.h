// Windows and menus: the box sets (UseBoxStyle), the table menu RunMenu over
// Ui::MenuCells and the Menu* settings, and BoxedField, a one-field dialog.
#ifndef QZ_SCREEN_MENUS_H_
#define QZ_SCREEN_MENUS_H_

#include <string_view>

#include "screen/ui.h"

namespace qz {

// The four box-character sets, index 1..11 (0 unused).
extern const unsigned char kBoxSets[4][12];

// Loads the box set of style 0..11 (style, style - 4 or style - 8) into the
// box-character table.
void UseBoxStyle(Ui& ui, int style);
// Draws the menu table and runs the choice: ui.MenuRow is the chosen row or
// 0 after Escape; ui.FieldResult the deciding key's name or character.
void RunMenu(Ui& ui, int mode = 0);
void BoxedField(Ui& ui, std::string_view caption, int row, int col, std::string_view type,
                int length, int decimals);

// The menu colours of a style: frame, heading, cells, highlight.
struct MenuColors {
  int frame, heading, cells, highlight;
};
MenuColors MenuStyleColors(int style);

// Free memory shown after "!" (bytes).
long FreeMemoryBytes();

}  // namespace qz

#endif  // QZ_SCREEN_MENUS_H_
