// Screen primitives: direct output into the 80x25 text image of a Ui -- the
// current attribute and colour codes, blanking of rectangles, frames, line
// pieces, the box-character table, the cursor, the bell and the console.
// Rows 1..25 and columns 1..80 count from 1.  Calls that reach outside the
// screen are clipped to it (or do nothing); nothing is ever written outside
// the image.
#ifndef QZ_SCREEN_PRIMITIVES_H_
#define QZ_SCREEN_PRIMITIVES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/ui.h"

namespace qz {

// Colour code 0..9 -> attribute byte (02h 0Fh 70h 01h 09h 82h F0h 81h 8Ah
// 89h); any other code gives 00h (invisible).
uint8_t ColorAttribute(int code);

void SetBoxChar(Ui& ui, int code, int index);  // index 1..11
void SetColor(Ui& ui, int code);
// Cursor just behind the text; cells blanked in the current attribute and the
// characters stored; a BEL (07h) sounds the bell and is not stored.
// Characters are code page 437 bytes.
void WriteAt(Ui& ui, int row, int col, std::string_view text);
void ClearArea(Ui& ui, int top, int left, int bottom, int right);  // attribute 02h
void ClearToBottom(Ui& ui, int row, int col);  // columns col..80 of rows row..25
// Blanks the rectangle (02h) and draws its frame in the current attribute;
// joined non-zero puts tees in the top corners.
void FrameBox(Ui& ui, int top, int left, int bottom, int right, int joined);
void DrawHLine(Ui& ui, int row, int col, int length, int kind);
void DrawVLine(Ui& ui, int row, int col, int length, int kind);
void PutCross(Ui& ui, int row, int col);
void SetCursorShape(Ui& ui, int start_line, int end_line);
// Replaces the first character of text by the current drive letter (an
// empty text becomes that one letter).
void GetCurrentDrive(Ui& ui, std::string& text);

// The PC segment the text image stands for: B000h on the monochrome adapter
// (QZ_MONO=1), B800h otherwise.  The image and every operation are the same
// on both; only the terminal's rendering differs.
uint16_t TextBufferSegment(const Ui& ui);

// Blanks a rectangle with a given attribute (BIOS scroll-up with BH).
void BlankRect(Ui& ui, int top, int left, int bottom, int right, uint8_t attr);
// Places the cursor (clipped to the screen; column 81 allowed).
void SetCursor(Ui& ui, int row, int col);
// Sounds the bell (the console's BEL).
void SoundBell(Ui& ui);
// DOS console output at the cursor: characters keep the cells' attributes,
// CR and LF move the cursor, BEL rings, the screen scrolls up at the bottom.
void WriteConsole(Ui& ui, std::string_view text);

}  // namespace qz

#endif  // QZ_SCREEN_PRIMITIVES_H_
