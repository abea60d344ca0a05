// The text family of the suite: trimming blanks, upper and lower case,
// justifying and padding to a width, and the numeric value of a text.  Pure
// functions over strings; "blank" is the space character only.
#ifndef QZ_PLATFORM_TEXT_H_
#define QZ_PLATFORM_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

// Text without leading and trailing / leading / trailing blanks.
std::string TrimmedText(std::string_view text);
std::string LeftTrimmedText(std::string_view text);
std::string RightTrimmedText(std::string_view text);

// Upper / lower case of the letters a to z (A to Z); every other byte
// unchanged.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);

// Text as it is, padded with blanks to width or cut to its first width
// characters.
std::string PaddedText(std::string_view text, std::size_t width);

// Text trimmed of blanks, then padded with blanks to width or cut to its
// first width characters.
std::string LeftJustified(std::string_view text, std::size_t width);

// Text trimmed of blanks, then preceded by blanks up to width or cut to its
// last width characters.
std::string RightJustified(std::string_view text, std::size_t width);

// Text safe to print: every byte outside the printable ASCII range (32 to
// 126), and every character of `escaped`, written as "\xHH" (upper-case hex).
std::string EscapedText(std::string_view text, std::string_view escaped);

// The decimal number at the start of text, as ordinary decimal conversion
// reads it: leading blanks skipped, an optional sign, digits with an optional
// point and an optional exponent (E); reading stops at the first
// character that cannot continue the number.  No number gives 0.  This is
// the rule of codes and names: "21 13333" is 21.
double TextValue(std::string_view text);

// TextValue of the first n characters of text.
double LeadValue(std::string_view text, std::size_t n);

// The two integer readings of a number held as text, both taking the text
// the way the decimal type reads it (Decimal::FromText: blanks anywhere
// skipped) and both kept within -1000000..1000000 (0 when there is no
// number or it does not fit):
//
// ControlNumber: a number written in a control file or given by the
// network (record lengths, station numbers and totals, device codes, years):
// rounded half away from zero, as integer conversion of a stored number does.
int ControlNumber(std::string_view text);
// TypedNumber: a number typed at the keyboard or a key length checked before
// an index is made (menu choices, workstation totals): its whole part, so
// "2.9" chooses 2.
int TypedNumber(std::string_view text);

}  // namespace qz

#endif  // QZ_PLATFORM_TEXT_H_
