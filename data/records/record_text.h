// Text rules shared by the record modules: the numeric value of a text, the
// justify forms used for keys, and the read rule of a customer-code field
// (a phone code is trimmed, an alphabetic code is taken as stored).  Pure
// functions over strings; no file access.
#ifndef QZ_DATA_RECORDS_RECORD_TEXT_H_
#define QZ_DATA_RECORDS_RECORD_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

// The decimal number at the start of text, as ordinary decimal conversion
// reads it: leading blanks skipped, an optional sign, digits with an optional
// point and an optional exponent (E); reading stops at the first
// character that cannot continue the number.  No number gives 0.
double TextValue(std::string_view text);

// TextValue of the first n characters of text.
double LeadValue(std::string_view text, std::size_t n);

// Text without leading and trailing blanks / trailing blanks.
std::string TrimmedText(std::string_view text);
std::string RightTrimmedText(std::string_view text);

// Upper case of the letters a to z; every other byte unchanged.
std::string UpperText(std::string_view text);

// Text trimmed of blanks, then padded with blanks to width or cut to its
// first width characters.
std::string LeftJustified(std::string_view text, std::size_t width);

// Text trimmed of blanks, then preceded by blanks up to width or cut to its
// last width characters.
std::string RightJustified(std::string_view text, std::size_t width);

// Decimal digits of n without blanks, "-" in front when negative.
std::string IntegerText(long n);

// True when the first seven characters of a code have a numeric value above
// 0, that is the code is a phone code rather than an alphabetic one.
bool IsNumericCode(std::string_view code);

// The read rule of a code field: trimmed when IsNumericCode, else the field
// exactly as stored, spaces included.
std::string ReadCodeField(std::string_view stored);

}  // namespace qz

#endif  // QZ_DATA_RECORDS_RECORD_TEXT_H_
