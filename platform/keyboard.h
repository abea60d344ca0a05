// The boundary between the screen library and whatever shows the screen and
// delivers keys: the 80x25 text image (character and attribute bytes, cursor
// position and shape) and the FrontEnd interface that the terminal and the
// headless front ends implement.  Keys cross this boundary as key code texts:
// the decimal character code ("13", "27", "65"), or "0" followed by the scan
// code for an extended key ("072" Up, "059" F1).
#ifndef QZ_PLATFORM_KEYBOARD_H_
#define QZ_PLATFORM_KEYBOARD_H_

#include <cstdint>
#include <string>

namespace qz {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// The PC text buffer: 2 bytes a cell (character, attribute), 160 bytes a row;
// cell (row, col) with rows and columns counted from 1 lies at byte offset
// (row - 1) * 160 + (col - 1) * 2.
struct ScreenImage {
  uint8_t bytes[kScreenRows * kScreenCols * 2];
  int cursor_row = 1;    // 1..25
  int cursor_col = 1;    // 1..81 (just behind a text that ends in column 80)
  int cursor_start = 6;  // cursor shape: scan lines; 14-14 (or start > end) is hidden
  int cursor_end = 7;

  ScreenImage();
  uint8_t& ch(int row, int col) { return bytes[Offset(row, col)]; }
  uint8_t& attr(int row, int col) { return bytes[Offset(row, col) + 1]; }
  uint8_t ch(int row, int col) const { return bytes[Offset(row, col)]; }
  uint8_t attr(int row, int col) const { return bytes[Offset(row, col) + 1]; }
  static int Offset(int row, int col) { return (row - 1) * kScreenCols * 2 + (col - 1) * 2; }
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
  }
  bool CursorHidden() const;
};

// What shows the screen and reads the keyboard.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The screen changed.  The front end may show it later (throttled); urgent
  // asks for it to be shown now.
  virtual void Show(const ScreenImage& image, bool urgent) = 0;
  // Waits for a key and returns its key code text.  The screen is brought up
  // to date first.
  virtual std::string ReadKey(const ScreenImage& image) = 0;
  virtual void Bell() = 0;
  // The program stops or hands over: restore the terminal, write the screen
  // dump.  Safe to call more than once.
  virtual void Shutdown(const ScreenImage& image) = 0;
  // Just before the running program is replaced by another one.
  virtual void PrepareHandOver(const ScreenImage& image) = 0;
  virtual bool IsHeadless() const = 0;
};

// Key code texts of the keys the front ends know by name.
namespace keycode {
inline constexpr const char* kEnter = "13";
inline constexpr const char* kEscape = "27";
inline constexpr const char* kTab = "9";
inline constexpr const char* kBackspace = "8";
inline constexpr const char* kUp = "072";
inline constexpr const char* kDown = "080";
inline constexpr const char* kLeft = "075";
inline constexpr const char* kRight = "077";
inline constexpr const char* kPageUp = "073";
inline constexpr const char* kPageDown = "081";
inline constexpr const char* kHome = "071";
inline constexpr const char* kEnd = "079";
inline constexpr const char* kInsert = "082";
inline constexpr const char* kDelete = "083";
}  // namespace keycode

// The key code text of function key n (1..10): "059".."068".
std::string FunctionKeyCode(int n);

}  // namespace qz

#endif  // QZ_PLATFORM_KEYBOARD_H_
