// Printer control codes of a station: the fourteen printer types and the
// strings each one puts into the fifteen slots.  Several types are built on
// another one and then change a few slots; the builders below follow that
// order, so a derived type never repeats its base's table.
#include "print/printer_codes.h"

#include <utility>

namespace qz {

namespace {

const std::string kEsc(1, '\x1b');

std::string Byte(int code) { return std::string(1, static_cast<char>(code)); }

// ESC/P family: the base of types 1, 2, 8, 9 and 10.
void SetType8(PrinterCodes& c) {
  c.Set(kPrnShortPage, kEsc + "C" + Byte(22));
  c.Set(kPrnFullPage, kEsc + "C" + Byte(66));
  c.Set(kPrnNormalPitch, Byte(18));
  c.Set(kPrnCondensed, Byte(15));
  c.Set(kPrnWideOn, kEsc + "W1");
  c.Set(kPrnWideOff, kEsc + "W0");
  c.Set(kPrnBoldOn, kEsc + "E");
  c.Set(kPrnBoldOff, kEsc + "F");
  c.Set(kPrnUnderlineOn, kEsc + "-1");
  c.Set(kPrnUnderlineOff, kEsc + "-0");
  c.Set(kPrnElite, kEsc + ":");
  c.Set(kPrnPica, Byte(18));
  c.Set(kPrnGraphicsStart, kEsc + "K");
  c.Set(kPrnGraphicsEnd, kEsc + "2");
  c.Set(kPrnGraphicsNewLine, kEsc + "1" + Byte(13) + Byte(10));
}

void SetType1(PrinterCodes& c) {
  SetType8(c);
  c.Set(kPrnElite, kEsc + "M");
  c.Set(kPrnPica, kEsc + "P");
}

void SetType2(PrinterCodes& c) {
  SetType1(c);
  c.Set(kPrnElite, Byte(15));
  c.Set(kPrnGraphicsStart, kEsc + "A" + Byte(8) + kEsc + "2" + kEsc + "K");
}

// Types 3 and 6 have no 12-character pitch: slot 11 is left as it is.  Their
// condensed slot is the condensed-mode byte 15 and does not depend on what an
// earlier type left in slot 11.
void SetType6(PrinterCodes& c) {
  c.Set(kPrnShortPage, kEsc + "2" + Byte(22));
  c.Set(kPrnFullPage, kEsc + "2" + Byte(66));
  c.Set(kPrnNormalPitch, kEsc + "6");
  c.Set(kPrnCondensed, Byte(15));
  c.Set(kPrnWideOn, kEsc + "C");
  c.Set(kPrnWideOff, kEsc + "Z");
  c.Set(kPrnBoldOn, kEsc + "7");
  c.Set(kPrnBoldOff, kEsc + "9");
  c.Set(kPrnUnderlineOn, kEsc + "U");
  c.Set(kPrnUnderlineOff, kEsc + "V");
  c.Set(kPrnPica, kEsc + "6");
  c.Set(kPrnGraphicsStart, kEsc + "P");
  c.Set(kPrnGraphicsEnd, Byte(2));
  c.Set(kPrnGraphicsNewLine, Byte(14));
}

void SetType4(PrinterCodes& c) {
  c.Set(kPrnShortPage, kEsc + "L,176,175,$");
  c.Set(kPrnFullPage, kEsc + "L,528,527,$");
  c.Set(kPrnNormalPitch, Byte(2));
  c.Set(kPrnCondensed, Byte(31));
  c.Set(kPrnWideOn, Byte(1));
  c.Set(kPrnWideOff, Byte(2));
  c.Set(kPrnBoldOn, kEsc + "b");
  c.Set(kPrnBoldOff, kEsc + "c");
  c.Set(kPrnUnderlineOn, kEsc + "f,1,$");
  c.Set(kPrnUnderlineOff, kEsc + "f,0,$");
  c.Set(kPrnElite, Byte(30));
  c.Set(kPrnPica, Byte(29));
  c.Set(kPrnGraphicsStart, kEsc + "x,0,$" + Byte(3));
  c.Set(kPrnGraphicsEnd, Byte(3) + Byte(2));
  c.Set(kPrnGraphicsNewLine, Byte(3) + Byte(14));
}

// Page-description family; double width is not available (slots 5 and 6
// keep their content).
void SetType7(PrinterCodes& c) {
  const std::string symbols = kEsc + "(8U";
  c.Set(kPrnShortPage, kEsc + "&122P");
  c.Set(kPrnFullPage, kEsc + "&166P");
  c.Set(kPrnNormalPitch, symbols + kEsc + "(s0p10h12v0s0b3T");
  c.Set(kPrnCondensed, symbols + kEsc + "(s0p16.66h8.5v0s0b0T");
  c.Set(kPrnBoldOn, kEsc + "(s1B");
  c.Set(kPrnBoldOff, kEsc + "(s0B");
  c.Set(kPrnUnderlineOn, kEsc + "&dD");
  c.Set(kPrnUnderlineOff, kEsc + "&d@");
  c.Set(kPrnElite, symbols + kEsc + "(s0p12h10v0s0b8T");
  c.Set(kPrnPica, symbols + kEsc + "(s0p10h12v0s0b3T");
  c.Set(kPrnGraphicsStart, kEsc + "*t75R" + kEsc + "*r1A" + kEsc + "*b");
  c.Set(kPrnGraphicsEnd, kEsc + "*rB");
  c.Set(kPrnGraphicsNewLine, "");
}

const std::string kEmpty;

}  // namespace

const std::string& PrinterCodes::Get(int slot) const {
  if (slot < 1 || slot > kPrinterSlotCount) return kEmpty;
  return slots_[slot];
}

void PrinterCodes::Set(int slot, std::string text) {
  if (slot < 1 || slot > kPrinterSlotCount) return;
  slots_[slot] = std::move(text);
}

void SetPrinterType(PrinterCodes& c, int16_t type) {
  switch (type) {
    case 1:
      SetType1(c);
      break;
    case 2:
      SetType2(c);
      break;
    case 3:
    case 6:
      SetType6(c);
      break;
    case 4:
      SetType4(c);
      break;
    case 5:
      SetType4(c);
      c.Set(kPrnCondensed, c.Get(kPrnElite));
      break;
    case 7:
      SetType7(c);
      break;
    case 8:
    case 9:
      SetType8(c);
      break;
    case 10:
      SetType8(c);
      c.Set(kPrnCondensed, c.Get(kPrnElite));
      break;
    case 11:
      SetType7(c);
      c.Set(kPrnElite, c.Get(kPrnCondensed));
      break;
    default:  // 12 to 14 have no codes; anything else is no printer type
      break;
  }
}

}  // namespace qz
