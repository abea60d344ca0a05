// Screen primitives over the Ui's text image.  Every store goes through
// PutCell, which drops cells outside the 80x25 screen, so no call can write
// outside the image.
#include "screen/primitives.h"

#include "platform/paths.h"

namespace qz {
namespace {

// Draws text, blanks, frames and line pieces as pairs of character and attribute in the screen
// image of a Ui. Text, frames and lines take their colour from Ui::CurrentAttr, so SetColor has to
// come first, and frame pieces are looked up by index in Ui::BoxChars, which must be loaded
// before. A shape that reaches past the edge is drawn in part, as cells outside are dropped one by
// one. Ui::Changed is called after a group of stores instead of per cell. Console output differs:
// it works from the cursor, scrolls, and leaves attributes alone when it stores a character.
void PutCell(Ui& ui, int row, int col, uint8_t ch, uint8_t attr) {
  if (!ScreenImage::Inside(row, col)) return;
  ui.screen.ch(row, col) = ch;
  ui.screen.attr(row, col) = attr;
}

// index must be 1..11; it is not checked here.
void PutBox(Ui& ui, int row, int col, int index) {
  PutCell(ui, row, col, ui.BoxChars[index], ui.CurrentAttr);
}

}  // namespace

uint8_t ColorAttribute(int code) {
  static constexpr uint8_t kAttrs[10] = {0x02, 0x0F, 0x70, 0x01, 0x09,
                                         0x82, 0xF0, 0x81, 0x8A, 0x89};
  if (code < 0 || code > 9) return 0x00;
  return kAttrs[code];
}

uint16_t TextBufferSegment(const Ui& ui) { return ui.mono ? 0xB000 : 0xB800; }

void SetBoxChar(Ui& ui, int code, int index) {
  if (index < 1 || index > 11) return;
  ui.BoxChars[index] = static_cast<uint8_t>(code);
}

void SetColor(Ui& ui, int code) { ui.CurrentAttr = ColorAttribute(code); }

void SetCursor(Ui& ui, int row, int col) {
  ui.screen.cursor_row = row < 1 ? 1 : row > kScreenRows ? kScreenRows : row;
  // Column 81 is the place behind a text that ends in column 80: ten characters from column 71
  // leave the cursor there.
  ui.screen.cursor_col = col < 1 ? 1 : col > kScreenCols + 1 ? kScreenCols + 1 : col;
  ui.Changed();
}

void BlankRect(Ui& ui, int top, int left, int bottom, int right, uint8_t attr) {
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (right > kScreenCols) right = kScreenCols;
  // Reached by an inverted rectangle and by one that lies wholly outside the screen; neither marks
  // the image as changed.
  if (top > bottom || left > right) return;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) PutCell(ui, r, c, ' ', attr);
  }
  ui.Changed();
}

void SoundBell(Ui& ui) {
  ++ui.bell_count;
  ui.front->Bell();
}

void WriteAt(Ui& ui, int row, int col, std::string_view text) {
  // A start outside the screen drops the whole text and leaves the cursor where it was, while text
  // that begins inside is cut at the right edge.
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  int n = static_cast<int>(text.size());
  // n counts BEL bytes too, though they take no cell. Five bytes with one BEL store four
  // characters, leave the fifth cell blank and put the cursor behind it.
  SetCursor(ui, row, col + n);
  if (n == 0) return;
  BlankRect(ui, row, col, row, col + n - 1, ui.CurrentAttr);
  int c = col;
  for (char ch : text) {
    if (ch == '\a') {
      SoundBell(ui);
      continue;
    }
    PutCell(ui, row, c++, static_cast<uint8_t>(ch), ui.CurrentAttr);
  }
  ui.Changed();
}

void ClearArea(Ui& ui, int top, int left, int bottom, int right) {
  BlankRect(ui, top, left, bottom, right, 0x02);
}

void ClearToBottom(Ui& ui, int row, int col) {
  BlankRect(ui, row, col, kScreenRows, kScreenCols, 0x02);
}

void FrameBox(Ui& ui, int top, int left, int bottom, int right, int joined) {
  // A frame needs at least three rows and three columns; anything smaller draws and blanks
  // nothing.
  if (bottom < top + 2 || right < left + 2) return;
  BlankRect(ui, top, left, bottom, right, 0x02);
  // In the box table 3 and 5 are the top corners and 7 and 8 the tees that replace them when
  // joined, 1 and 6 the bottom corners, 2 the horizontal and 4 the vertical piece.
  PutBox(ui, top, left, joined != 0 ? 7 : 3);
  for (int c = left + 1; c < right; ++c) PutBox(ui, top, c, 2);
  PutBox(ui, top, right, joined != 0 ? 8 : 5);
  for (int r = top + 1; r < bottom; ++r) {
    PutBox(ui, r, left, 4);
    PutBox(ui, r, right, 4);
  }
  PutBox(ui, bottom, left, 1);
  for (int c = left + 1; c < right; ++c) PutBox(ui, bottom, c, 2);
  PutBox(ui, bottom, right, 6);
  ui.Changed();
}

namespace {

// The line-piece pattern shared by both directions.  start/line/end are the
// box-table indexes of the first piece, the line and the closing piece.
void DrawLine(Ui& ui, int row, int col, int length, int kind, int dr, int dc, int start, int line,
              int end) {
  // k counts cells from the starting point, and dr and dc say which way they run, so one pattern
  // serves rows and columns.
  auto put = [&](int k, int index) { PutBox(ui, row + k * dr, col + k * dc, index); };
  if (kind < 1) return;
  // Too short a length for the pieces of a kind draws nothing. Kinds 1 and 4 place a single piece
  // and don't look at the length. Kind 5 with length 1 puts both ends in one cell, where the
  // closing piece stays.
  if ((kind == 2 && length < 1) || ((kind == 3 || kind == 6) && length < 2) ||
      (kind >= 7 && length < 3) || (kind == 5 && length < 1)) {
    return;
  }
  switch (kind) {
    case 1:
      put(0, end);
      break;
    case 2:
      for (int k = 0; k < length; ++k) put(k, line);
      break;
    case 3:
      for (int k = 0; k < length - 1; ++k) put(k, line);
      put(length - 1, end);
      break;
    case 4:
      put(0, start);
      break;
    case 5:
      put(0, start);
      put(length - 1, end);
      break;
    case 6:
      put(0, start);
      for (int k = 1; k < length; ++k) put(k, line);
      break;
    // Kind 7 and above draw the full line: length 5 gives the start, three line pieces and the
    // end.
    default:
      put(0, start);
      for (int k = 1; k < length - 1; ++k) put(k, line);
      put(length - 1, end);
      break;
  }
  ui.Changed();
}

}  // namespace

void DrawHLine(Ui& ui, int row, int col, int length, int kind) {
  DrawLine(ui, row, col, length, kind, 0, 1, 7, 2, 8);
}

void DrawVLine(Ui& ui, int row, int col, int length, int kind) {
  DrawLine(ui, row, col, length, kind, 1, 0, 9, 4, 10);
}

void PutCross(Ui& ui, int row, int col) {
  PutBox(ui, row, col, 11);
  ui.Changed();
}

void SetCursorShape(Ui& ui, int start_line, int end_line) {
  ui.screen.cursor_start = start_line;
  ui.screen.cursor_end = end_line;
  ui.Changed();
}

void GetCurrentDrive(Ui& ui, std::string& text) {
  (void)ui;
  char d = qz::GetCurrentDrive();
  if (text.empty()) {
    text.assign(1, d);
  } else {
    text[0] = d;
  }
}

void WriteConsole(Ui& ui, std::string_view text) {
  int row = ui.screen.cursor_row, col = ui.screen.cursor_col;
  // Moves down one row, or at row 25 scrolls: rows 2..25 are copied up with their attributes and
  // row 25 is blanked in 07h. The column is not touched, so LF without CR goes straight down.
  auto new_line = [&]() {
    if (row < kScreenRows) {
      ++row;
      return;
    }
    for (int r = 1; r < kScreenRows; ++r) {
      for (int c = 1; c <= kScreenCols; ++c) {
        ui.screen.ch(r, c) = ui.screen.ch(r + 1, c);
        ui.screen.attr(r, c) = ui.screen.attr(r + 1, c);
      }
    }
    for (int c = 1; c <= kScreenCols; ++c) PutCell(ui, kScreenRows, c, ' ', 0x07);
  };
  for (char ch : text) {
    if (ch == '\a') {
      SoundBell(ui);
    } else if (ch == '\r') {
      col = 1;
    } else if (ch == '\n') {
      new_line();
    } else {
      // The wrap waits for the next character. Text that just fills column 80 and is followed by
      // CR LF therefore moves down one row and not two.
      if (col > kScreenCols) {
        col = 1;
        new_line();
      }
      ui.screen.ch(row, col) = static_cast<uint8_t>(ch);
      ++col;
    }
  }
  // Position is kept in row and col while writing and stored once at the end, also for empty text.
  SetCursor(ui, row, col);
}

}  // namespace qz
