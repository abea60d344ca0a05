// Printer control codes of a station (KT$DEV).  A station's printer type
// (the first device code of the station) selects the fifteen control strings
// that printing code sends for page length, pitch, wide, bold, underline and
// bit-image graphics, so that a report never has to know a printer language.
#ifndef QZ_PRINT_PRINTER_CODES_H_
#define QZ_PRINT_PRINTER_CODES_H_

#include <array>
#include <cstdint>
#include <string>

namespace qz {

// Slot numbers of the printer code table, counted from 1.
enum PrinterSlot : int {
  kPrnShortPage = 1,         // page length of 22 lines
  kPrnFullPage = 2,          // page length of 66 lines
  kPrnNormalPitch = 3,       // normal 10-character pitch
  kPrnCondensed = 4,         // condensed pitch
  kPrnWideOn = 5,            // double-width print on
  kPrnWideOff = 6,           // double-width print off
  kPrnBoldOn = 7,            // bold (emphasized) on
  kPrnBoldOff = 8,           // bold off
  kPrnUnderlineOn = 9,       // underline on
  kPrnUnderlineOff = 10,     // underline off
  kPrnElite = 11,            // 12-character pitch
  kPrnPica = 12,             // 10-character pitch
  kPrnGraphicsStart = 13,    // start of a line of bit-image graphics
  kPrnGraphicsEnd = 14,      // end of graphics / normal line spacing
  kPrnGraphicsNewLine = 15,  // graphics line spacing and new line
};

constexpr int kPrinterSlotCount = 15;
constexpr int kPrinterTypeCount = 14;

// The fifteen control strings of the station's printer, empty until
// SetPrinterType fills them.  One object per program, owned by the program.
class PrinterCodes {
 public:
  // Slot n (1 to 15); any other n gives an empty text.
  const std::string& Get(int slot) const;
  void Set(int slot, std::string text);

  const std::string& shortPage() const { return Get(kPrnShortPage); }
  const std::string& fullPage() const { return Get(kPrnFullPage); }
  const std::string& normalPitch() const { return Get(kPrnNormalPitch); }
  const std::string& condensed() const { return Get(kPrnCondensed); }
  const std::string& wideOn() const { return Get(kPrnWideOn); }
  const std::string& wideOff() const { return Get(kPrnWideOff); }
  const std::string& boldOn() const { return Get(kPrnBoldOn); }
  const std::string& boldOff() const { return Get(kPrnBoldOff); }
  const std::string& underlineOn() const { return Get(kPrnUnderlineOn); }
  const std::string& underlineOff() const { return Get(kPrnUnderlineOff); }
  const std::string& elite() const { return Get(kPrnElite); }
  const std::string& pica() const { return Get(kPrnPica); }
  const std::string& graphicsStart() const { return Get(kPrnGraphicsStart); }
  const std::string& graphicsEnd() const { return Get(kPrnGraphicsEnd); }
  const std::string& graphicsNewLine() const { return Get(kPrnGraphicsNewLine); }

 private:
  std::array<std::string, kPrinterSlotCount + 1> slots_;  // [0] unused
};

// Fills the slots for printer type 1 to 14.  A type outside that range
// leaves every slot as it is; a slot that the type does not set keeps its
// content.  Types 12 to 14 set nothing.
void SetPrinterType(PrinterCodes& codes, int16_t type);

}  // namespace qz

#endif  // QZ_PRINT_PRINTER_CODES_H_
