// Field display and entry: text output, the fixed screen lines, boxes,
// justification, decimal formatting and EnterField.
#include "screen/fields.h"

#include <algorithm>

#include "platform/decimal.h"
#include "platform/text.h"
#include "screen/clock.h"
#include "screen/keys.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// The text a justification works on: mode 0 the number, 1 the trimmed
// text, 2 as 1 with a zero value made "0".
std::string JustifySource(int mode, int number, const std::string& text) {
  if (mode == 0) return std::to_string(number);
  if (mode == 2 && Decimal::FromText(text).IsZero()) return "0";
  return TrimmedText(text);
}

// The value's shortest decimal text, without a leading blank: "2.5",
// ".5", "-12.5", "7", "1000".
std::string PlainDecimalText(const Decimal& v) {
  if (!v.ok()) return "0";
  if (v.IsZero()) return "0";
  auto d = v.digits();
  std::string digits;
  for (uint8_t x : d) digits.push_back(static_cast<char>('0' + x));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // The exponent places the point before the digits, and stripping the trailing zeros first keeps
  // the count n honest. Digits "25" with exponent 1 give "2.5", "5" with 0 gives ".5", "5" with -1
  // gives ".05", and "1" with 4 gives "1000".
  int p = v.exponent();
  std::string s;
  int n = static_cast<int>(digits.size());
  if (p <= 0) {
    s = "." + std::string(-p, '0') + digits;
  } else if (p >= n) {
    s = digits + std::string(p - n, '0');
  } else {
    s = digits.substr(0, p) + "." + digits.substr(p);
  }
  return v.negative() ? "-" + s : s;
}

// Each type string is reduced to one of these, and the mask, the full count, the column rule, the
// accepted characters and the final format are all chosen from it. A new kind has to be given
// consistent answers in all of them.
enum class FieldKind { kText, kYesNo, kKey, kPosInt, kInt, kPosDec, kDec, kDate };

FieldKind KindOf(std::string_view type) {
  if (type == "L") return FieldKind::kYesNo;
  if (type == "K") return FieldKind::kKey;
  if (type == "PI") return FieldKind::kPosInt;
  if (type == "I") return FieldKind::kInt;
  if (type == "PF" || type == "PR") return FieldKind::kPosDec;
  if (type == "F" || type == "R") return FieldKind::kDec;
  if (type == "D") return FieldKind::kDate;
  return FieldKind::kText;  // "A", and any type the library does not know
}

constexpr int kFieldBufferMax = 66;

// The signed kinds get one extra underscore for the minus sign. A kDec field of length 5 with 2
// decimals has 6 + 1 + 2 = 9 positions, the same 9 that FullCount returns.
std::string MaskOf(FieldKind kind, int length, int decimals) {
  switch (kind) {
    case FieldKind::kYesNo:
    case FieldKind::kKey:
      return "_";
    case FieldKind::kDate:
      return "__/__/__";
    case FieldKind::kInt:
      return std::string(length + 1, '_');
    case FieldKind::kPosDec:
      return std::string(length, '_') + (decimals > 0 ? "." + std::string(decimals, '_') : "");
    case FieldKind::kDec:
      return std::string(length + 1, '_') + (decimals > 0 ? "." + std::string(decimals, '_') : "");
    default:
      return std::string(length, '_');
  }
}

// The count of typed characters at which the field is full (-1: never).
int FullCount(FieldKind kind, int length, int decimals) {
  // The signed counts include the sign, so a number without one does not fill its field: in a kInt
  // field of length 3, "-123" reaches 4 and is full, while "123" stays at 3 and waits for Enter.
  switch (kind) {
    case FieldKind::kKey:
      return -1;
    case FieldKind::kInt:
      return length + 1;
    case FieldKind::kPosDec:
      return length + decimals + 1;
    case FieldKind::kDec:
      return length + decimals + 2;
    case FieldKind::kDate:
      return 6;
    default:
      return length;
  }
}

// Screen column of typed character k (from 1).
int CharColumn(FieldKind kind, int col, int k) {
  // The slashes of a date are on the screen but not in the buffer. Digits 1 and 2 go to col and
  // col+1, digits 3 and 4 to col+3 and col+4, digits 5 and 6 to col+6 and col+7.
  if (kind != FieldKind::kDate || k <= 2) return col + k - 1;
  if (k <= 4) return col + k;
  return col + k + 1;
}

// Whether ch may be appended to buf (numeric rules included).
bool Allowed(FieldKind kind, const std::string& buf, char ch, int length, int decimals) {
  unsigned char u = static_cast<unsigned char>(ch);
  bool digit = ch >= '0' && ch <= '9';
  switch (kind) {
    case FieldKind::kText:
      return u >= 32 && u <= 125;
    case FieldKind::kYesNo:
      return ch == 'Y' || ch == 'N' || ch == 'y' || ch == 'n';
    case FieldKind::kKey:
      return false;
    case FieldKind::kPosInt:
    case FieldKind::kDate:
      return digit;
    default:
      break;
  }
  bool signed_kind = kind == FieldKind::kInt || kind == FieldKind::kDec;
  bool point_kind = kind == FieldKind::kPosDec || kind == FieldKind::kDec;
  size_t point = buf.find('.');
  if (ch == '-') return signed_kind && buf.empty();
  if (ch == '.') return point_kind && point == std::string::npos;
  if (!digit) return false;
  // The decimals limit holds after the point and the length limit before it. With 2 decimals,
  // "12.5" has 4 - 2 - 1 = 1 digit there and takes one more.
  if (point != std::string::npos) return static_cast<int>(buf.size() - point - 1) < decimals;
  int digits = 0;
  // Only digits are counted, so a leading minus does not use up the length.
  for (char c : buf) digits += (c >= '0' && c <= '9') ? 1 : 0;
  return digits < length;
}

// The value as shown after a normal end.
std::string Formatted(FieldKind kind, const std::string& buf, int length, int decimals) {
  // This text is only for the screen; the caller's FieldResult keeps the characters as typed. A
  // date typed as 010224 is shown as 01/02/24 but returned without slashes.
  std::string text = buf;
  switch (kind) {
    case FieldKind::kText:
      if (length == 1) return buf;
      JustifyLeft(1, length, 0, text);
      return text;
    case FieldKind::kYesNo:
      return buf;
    case FieldKind::kPosInt:
      JustifyRight(2, length, 0, text);
      return text;
    case FieldKind::kInt:
      JustifyRight(2, length + 1, 0, text);
      return text;
    case FieldKind::kPosDec:
    case FieldKind::kDec: {
      int width = kind == FieldKind::kPosDec ? length : length + 1;
      if (decimals <= 0) {
        JustifyRight(2, width, 0, text);
        return text;
      }
      Decimal v = Decimal::FromText(buf);
      // The width covers the sign and whole part only. "-2.5" with length 4 and 2 decimals becomes
      // "   -2.50", 8 characters, exactly covering the mask.
      FormatDecimal(text, width, decimals, v);
      return text;
    }
    case FieldKind::kDate:
      // Needs six digits, or substr could throw; EnterField keeps this by refusing Enter on a
      // shorter date.
      return buf.substr(0, 2) + "/" + buf.substr(2, 2) + "/" + buf.substr(4, 2);
    default:
      return "";
  }
}

bool IsExtendedCode(const std::string& code) { return code.size() == 3 && code[0] == '0'; }

}  // namespace

int CenteredColumn(int length) {
  int col = 40 - length / 2;
  return col < 1 ? 1 : col;
}

void PrintAt(Ui& ui, int row, int col, std::string_view text) { WriteAt(ui, row, col, text); }

void PrintAtColor(Ui& ui, int row, int col, std::string_view text, int color) {
  SetColor(ui, color);
  PrintAt(ui, row, col, text);
}

// StandardLook picks colour 0 for the frame. A caller that clears it first keeps its own current
// colour, for this one box only, since the flag is set again at the end.
void DrawBox(Ui& ui, int top, int left, int bottom, int right, int joined) {
  if (ui.StandardLook) SetColor(ui, 0);
  FrameBox(ui, top, left, bottom, right, joined);
  ui.StandardLook = true;
}

void ShowTitleBar(Ui& ui, std::string_view left, std::string_view title, std::string_view right) {
  ClearArea(ui, 1, 1, 1, 80);
  PrintAtColor(ui, 1, 1, std::string(80, ' '), 2);
  PrintAtColor(ui, 1, 2, left, 2);
  PrintAtColor(ui, 1, 72, right, 2);
  std::string shown = " " + std::string(title) + " ";
  // The column is worked out without the two added blanks, so a 13-character title has its leading
  // blank at column 34 and its first letter at 35.
  PrintAtColor(ui, 1, CenteredColumn(static_cast<int>(title.size())), shown,
               title == ui.companyName ? 1 : 2);
  SetColor(ui, 1);
}

std::string ShortenedMessage(std::string_view text, int width) {
  if (width < 8 || static_cast<int>(text.size()) <= width) return std::string(text);
  // The frame of " * text * " (or " * text* ") stays round the shortened text.
  std::string_view head, tail;
  if (text.substr(0, 3) == " * ") head = text.substr(0, 3);
  if (text.size() >= 3 && text.substr(text.size() - 3) == " * ") {
    tail = text.substr(text.size() - 3);
  } else if (text.size() >= 2 && text.substr(text.size() - 2) == "* ") {
    tail = text.substr(text.size() - 2);
  }
  if (width - static_cast<int>(head.size() + tail.size()) - 3 < 4) head = tail = {};
  std::string_view body = text.substr(head.size(), text.size() - head.size() - tail.size());
  const size_t room = static_cast<size_t>(width) - head.size() - tail.size() - 3;
  size_t cut = room;
  // Back to the last blank, unless that would throw away most of the room.
  const size_t blank = body.substr(0, room + 1).rfind(' ');
  if (blank != std::string_view::npos && blank >= room / 2) cut = blank;
  std::string_view kept = body.substr(0, cut);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == ':' ||
                           kept.back() == ';' || kept.back() == '(')) {
    kept.remove_suffix(1);
  }
  return std::string(head) + std::string(kept) + "..." + std::string(tail);
}

std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    if (word.empty()) break;
    while (static_cast<int>(word.size()) > width) {  // a word longer than a line
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (word.empty()) continue;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

namespace {

// The text to show in `width` characters; a shortened text is kept whole
// for standard error.
std::string FitMessage(Ui& ui, std::string_view text, int width) {
  std::string shown = ShortenedMessage(text, width);
  if (shown.size() != text.size()) {
    // Once each: a message shown again (a wait repeated, a redraw) is not
    // written twice.
    std::string whole = TrimmedText(text);
    auto& kept = ui.shortened_messages;
    if (std::find(kept.begin(), kept.end(), whole) == kept.end()) kept.push_back(std::move(whole));
  }
  return shown;
}

}  // namespace

void ShowMessage(Ui& ui, std::string_view message) {
  const std::string text = FitMessage(ui, message, kMessageBarWidth);
  ClearToBottom(ui, 22, 1);
  PrintAtColor(ui, 22, 1, std::string(80, ' '), 2);
  PrintAtColor(ui, 22, CenteredColumn(static_cast<int>(text.size())), text, 2);
  SetColor(ui, 1);
}

void ShowNote(Ui& ui, std::string_view text) {
  PrintAtColor(ui, 23, 1, std::string(80, ' '), 3);
  PrintAtColor(ui, 23, 1, text, 3);
  SetColor(ui, 1);
}

// The clock is drawn after the row is cleared, or it would be erased. The prompt comes last and
// leaves colour 1 set; a text longer than 63 characters runs over the station and clock.
void ShowPrompt(Ui& ui, std::string_view text) {
  ClearArea(ui, 25, 1, 25, 80);
  ShowStatusClock(ui);
  PrintAtColor(ui, 25, 1, text, 1);
}

void ShowStatusClock(Ui& ui) {
  UpdateClock(ui);
  ClearArea(ui, 24, 71, 24, 80);
  PrintAtColor(ui, 25, 64, "Stn:" + ui.stationNumber + "  " + ui.ClockText, 0);
}

void ShowMessageWait(Ui& ui, std::string_view message) {
  const std::string text = FitMessage(ui, message, kMessageWaitWidth);
  int n = static_cast<int>(text.size());
  ClearArea(ui, 25, 1, 25, 80);
  PrintAtColor(ui, 25, 1, " " + std::string(text) + " ", 2);
  PrintAtColor(ui, 25, n + 2, "...Press <Esc>", 1);
  ui.KeySelect = "1";
  EnterField(ui, n + 19, 25, "K", 1, 0);
  ClearArea(ui, 25, 1, 25, 80);
}

void WaitForEsc(Ui& ui) {
  ClearArea(ui, 25, 1, 25, 80);
  PrintAtColor(ui, 25, 1, "Press", 1);
  PrintAtColor(ui, 25, 7, " <Esc> ", 2);
  ui.KeySelect = "1";
  EnterField(ui, 16, 25, "K", 1, 0);
  ui.FieldResult.clear();
  ClearArea(ui, 25, 1, 25, 80);
}

void EnterField(Ui& ui, int col, int row, std::string_view type, int length, int decimals) {
  if (row == 24) row = 25;
  ui.FieldResult.clear();
  FieldKind kind = KindOf(type);
  // A field longer than the field buffer, or one that would not fit on the
  // screen, is cut to what fits: nothing is ever written off the screen.
  if (length < 1) length = 1;
  if (length > kFieldBufferMax) length = kFieldBufferMax;
  if (decimals < 0) decimals = 0;
  if (decimals > kFieldBufferMax) decimals = kFieldBufferMax;
  std::string buf;
  const int full = FullCount(kind, length, decimals);

  SetColor(ui, 1);
  SetCursor(ui, row, col);
  PrintAt(ui, row, col, MaskOf(kind, length, decimals));
  SetCursor(ui, row, col);

  bool named_end = false;
  for (;;) {
    std::string code = ReadKeyCode(ui);
    bool extended = IsExtendedCode(code);
    int count = static_cast<int>(buf.size());
    if (extended && (count > 0 || ui.KeySelect.empty())) continue;
    if (count == 0) {
      std::string name;
      bool found = false;
      Status looked = FindKeyName(ui, code, name, found);
      if (!looked.ok()) ui.Fault(looked);
      if (found) {
        ui.FieldResult = name;
        named_end = true;
        break;
      }
      if (extended) continue;
    }
    if (kind == FieldKind::kKey) continue;
    if (code == "13") {
      if (kind == FieldKind::kDate && count != 6) continue;
      break;
    }
    if (code == "8") {
      if (count > 0) {
        int pos = CharColumn(kind, col, count);
        buf.pop_back();
        PrintAt(ui, row, pos, "_");
        SetCursor(ui, row, pos);
      }
      continue;
    }
    int value = 0;
    for (char c : code) value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : value;
    if (value > 255 || (full >= 0 && count >= full)) continue;
    char ch = static_cast<char>(value);
    if (!Allowed(kind, buf, ch, length, decimals)) continue;
    if (kind == FieldKind::kYesNo && ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
    buf.push_back(ch);
    int k = static_cast<int>(buf.size());
    int pos = CharColumn(kind, col, k);
    if (ui.StandardLook) {
      std::string shown(1, ch);
      if (kind == FieldKind::kDate && (k == 2 || k == 4)) shown += "/";
      PrintAt(ui, row, pos, shown);
    } else {
      SetCursor(ui, row, pos);
    }
    if (full >= 0 && k >= full) {
      SetCursor(ui, row, pos);
      if (ui.AutoFinish) break;
    }
  }

  if (!named_end) {
    ui.FieldResult = buf;
    SetColor(ui, 1);
    if (ui.StandardLook && kind != FieldKind::kKey) {
      PrintAt(ui, row, col, Formatted(kind, buf, length, decimals));
    }
    SetCursor(ui, row, col);
  }
  ui.KeySelect.clear();
  ui.StandardLook = true;
  ui.AutoFinish = true;
}

// Sets all three settings from the request, so values left on the Ui by earlier code have no
// effect here.
void EnterField(Ui& ui, const FieldRequest& request) {
  ui.KeySelect = std::string(request.key_select);
  ui.StandardLook = request.standard_look;
  ui.AutoFinish = request.auto_finish;
  EnterField(ui, request.col, request.row, request.type, request.length, request.decimals);
}

void JustifyLeft(int mode, int width, int number, std::string& text) {
  std::string s = JustifySource(mode, number, text);
  if (width < 0) width = 0;
  if (static_cast<int>(s.size()) >= width) {
    text = s.substr(0, width);
  } else {
    text = s + std::string(width - s.size(), ' ');
  }
}

void JustifyRight(int mode, int width, int number, std::string& text) {
  std::string s = JustifySource(mode, number, text);
  if (width < 0) width = 0;
  if (static_cast<int>(s.size()) >= width) {
    // Keeps the last characters: "12345" in width 3 becomes "345". FormatDecimal widens its field
    // beforehand so that no leading digits are lost this way.
    text = s.substr(s.size() - width);
  } else {
    text = std::string(width - s.size(), ' ') + s;
  }
}

void CenterText(int width, std::string& text) {
  int len = static_cast<int>(text.size());
  if (len >= width) return;
  int h = (width - len) / 2;
  std::string s = text;
  if (h > 0) s = std::string(h, ' ') + s + std::string(h, ' ');
  // Makes up the odd column on the right: 3 characters in width 10 get 3 blanks on each side, 9 in
  // all, then 2 more, and the cut leaves 10.
  s += "  ";
  text = s.substr(0, width);
}

void FormatDecimal(std::string& text, int& width, int decimals, Decimal& value) {
  if (decimals < 0) decimals = 0;
  // One exact rounding, half away from zero, on the digits as held.  Adding
  // one unit of the last kept place and cutting would round the sum to 14
  // digits first, and a value such as 0.99999999999999 would round twice
  // (to 1.01 with two decimals).
  Decimal rounded = value.Round(decimals);
  std::string s = PlainDecimalText(rounded);
  size_t p = s.find('.');
  if (p != std::string::npos) {
    std::string w = p == 0 ? "0" : s.substr(0, p);
    // Grows the caller's own variable, so a width reused for the next value stays widened: 1234.5
    // turns a width of 3 into 4.
    if (width < static_cast<int>(w.size())) width = static_cast<int>(w.size());
    JustifyRight(1, width, 0, w);
    text = w;
    if (decimals > 0) {
      std::string frac = s.substr(p + 1, decimals);
      // Puts back the zeros PlainDecimalText stripped, so 2.5 with 2 decimals ends in ".50".
      frac += std::string(decimals - frac.size(), '0');
      text += "." + frac;
    }
  } else {
    if (width < static_cast<int>(s.size())) width = static_cast<int>(s.size());
    std::string w = s;
    JustifyRight(1, width, 0, w);
    text = w;
    if (decimals > 0) text += "." + std::string(decimals, '0');
  }
  // The caller's number becomes the value shown.  A value that is not ok
  // stays not ok, so that the caller can still see the overflow.
  if (value.ok()) value = rounded;
}

}  // namespace qz
