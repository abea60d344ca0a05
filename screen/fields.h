// Field display and entry: text at a position and in a colour, the fixed
// lines of the screen (title bar row 1, message bar row 22, note line row 23,
// prompt line row 25 with station and clock), boxes, justification, decimal
// formatting, and EnterField, the one routine that reads a value from the
// keyboard into Ui::FieldResult.
#ifndef QZ_SCREEN_FIELDS_H_
#define QZ_SCREEN_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/ui.h"

namespace qz {

class Decimal;

void PrintAt(Ui& ui, int row, int col, std::string_view text);
void PrintAtColor(Ui& ui, int row, int col, std::string_view text, int color);
void DrawBox(Ui& ui, int top, int left, int bottom, int right, int joined);
void ShowTitleBar(Ui& ui, std::string_view left, std::string_view title, std::string_view right);
// A text longer than the bar's 78 characters is shortened between words
// (ShortenedMessage); its whole text is kept in ui.shortened_messages and
// goes to standard error when the program ends.
void ShowMessage(Ui& ui, std::string_view text);
void ShowNote(Ui& ui, std::string_view text);
void ShowPrompt(Ui& ui, std::string_view text);
void ShowStatusClock(Ui& ui);
// The text is shortened as on the message bar, to the 61 characters that
// leave room for "...Press <Esc>" on the row.
void ShowMessageWait(Ui& ui, std::string_view text);
void WaitForEsc(Ui& ui);

// Reads one field at (row, col) -- note: column before row.  Types "A" "L"
// "K" "PI" "I" "PF" "F" "PR" "R" "D".  The result is in ui.FieldResult.
// ui.KeySelect, ui.StandardLook and ui.AutoFinish apply to this entry and
// are back to "", true and true after it.
void EnterField(Ui& ui, int col, int row, std::string_view type, int length, int decimals);

// One field entry as a value: where, what type and size, and the settings
// that otherwise are set on the Ui just before the entry.
struct FieldRequest {
  int col = 1, row = 24;
  std::string_view type = "A";
  int length = 1, decimals = 0;
  std::string_view key_select;  // KeySelect: which key-table keys end the entry
  bool standard_look = true;    // StandardLook
  bool auto_finish = true;      // AutoFinish
};
void EnterField(Ui& ui, const FieldRequest& request);

// mode 0: the number's digits; 1: the text trimmed; 2: as 1 with a zero
// value made "0".  Left: padded/cut on the right; right: on the left.
void JustifyLeft(int mode, int width, int number, std::string& text);
void JustifyRight(int mode, int width, int number, std::string& text);
void CenterText(int width, std::string& text);
// Renders value rounded to decimals places with the whole-number part
// right-justified in width; width grows when the whole part does not fit;
// value becomes the rounded value.
void FormatDecimal(std::string& text, int& width, int decimals, Decimal& value);

// The longest message of the message bar, and of a ShowMessageWait.
constexpr int kMessageBarWidth = 78;
constexpr int kMessageWaitWidth = 61;

// A message cut to at most `width` characters at a blank between words,
// with "..." where the rest was; the frame of " * ... * " messages is kept
// (" * Printer Not Ready: the printer /dev/lp0 is not..." + " * ").  A text
// that fits comes back as it is.
std::string ShortenedMessage(std::string_view text, int width);

// A text broken into lines of at most `width` characters between words (a
// word longer than a line is cut).
std::vector<std::string> WrapWords(std::string_view text, int width);

// Column where a text centred on the 80-column screen starts:
// 40 - length / 2, halves rounded upward.
int CenteredColumn(int length);

}  // namespace qz

#endif  // QZ_SCREEN_FIELDS_H_
