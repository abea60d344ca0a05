// The text image's defaults and the function-key codes.
#include "platform/keyboard.h"

#include <cstring>

namespace qz {

ScreenImage::ScreenImage() {
  // A freshly started PC screen: blanks in attribute 07h.
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    bytes[2 * i] = ' ';
    bytes[2 * i + 1] = 0x07;
  }
}

bool ScreenImage::CursorHidden() const {
  // Scan lines 14-14 (and any start line past the 14 lines of a colour
  // character cell, or start after end) show no cursor on the usual adapters.
  return cursor_start >= 14 || cursor_start > cursor_end || (cursor_start & 0x20) != 0;
}

std::string FunctionKeyCode(int n) {
  int scan = 58 + n;  // F1 = 59
  return "0" + std::to_string(scan);
}

}  // namespace qz
