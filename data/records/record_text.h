// Text rules of the record modules: the read rule of a customer-code field
// (a phone code is trimmed, an alphabetic code is taken as stored), over the
// text family of platform/text.h.  Pure functions over strings; no file
// access.
#ifndef QZ_DATA_RECORDS_RECORD_TEXT_H_
#define QZ_DATA_RECORDS_RECORD_TEXT_H_

#include <string>
#include <string_view>

#include "platform/text.h"

namespace qz {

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
