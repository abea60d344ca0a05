// The DOS date and time texts from the system clock.  QZ_DATE
// ("mm-dd-yyyy") overrides the date, for tests, demos and unattended runs.
#ifndef QZ_PLATFORM_SYSTEM_CLOCK_H_
#define QZ_PLATFORM_SYSTEM_CLOCK_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

// True when text is a date of the form mm-dd-yyyy with a month 1..12 and a
// day 1..31.
bool IsDosDate(std::string_view text);

// The date as DOS gives it, "mm-dd-yyyy": QZ_DATE when set, else the local
// date, in *date.  Status::Invalid, saying so, when QZ_DATE is set but is
// not such a date (*date is then left alone).
Status SystemDate(std::string* date);

// The local time, "hh:mm:ss".
std::string SystemTime();

// Two-digit years.  Stored and shown dates carry two-digit years (mmddyy,
// mm/dd/yy); they stand for the hundred years from 1986: 86 to 99 are 1986
// to 1999 and 00 to 85 are 2000 to 2085.  Whatever compares or orders two
// such dates goes through these, never through the two digits themselves.
constexpr int kFirstTwoDigitYear = 1986;

// The four-digit year of a two-digit year 0..99; -1 for any other value.
int FullYear(int two_digit_year);

// A six-digit date "mmddyy" (slashes or dashes between the pairs allowed:
// "mm/dd/yy", "mm-dd-yy") as the number yyyymmdd, so that dates compare and
// sort in calendar order.  -1 when the text is not six digits so laid out
// (a blank date, for one).  The digits are not checked against the calendar.
long SortableDate(std::string_view date);

}  // namespace qz

#endif  // QZ_PLATFORM_SYSTEM_CLOCK_H_
