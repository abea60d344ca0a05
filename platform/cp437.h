// Code page 437, the PC character set of the text screen, mapped to Unicode:
// the graphic forms of the control codes (01h-1Fh, 7Fh), ASCII, and the whole
// upper half (accented letters, box drawing, blocks, Greek and maths).
#ifndef QZ_PLATFORM_CP437_H_
#define QZ_PLATFORM_CP437_H_

#include <cstdint>
#include <string>

namespace qz {

// The Unicode character shown for a screen byte; 00h shows as a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// The same as UTF-8.
std::string Cp437ToUtf8(uint8_t byte);
// The screen byte of a Unicode character, or -1 when code page 437 has none.
// ASCII 20h-7Eh map to themselves.
int UnicodeToCp437(char32_t c);
// Appends c as UTF-8.
void AppendUtf8(char32_t c, std::string* out);

}  // namespace qz

#endif  // QZ_PLATFORM_CP437_H_
