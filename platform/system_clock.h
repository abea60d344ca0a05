// The DOS date and time texts from the system clock.  QZ_DATE
// ("mm-dd-yyyy") overrides the date, for tests, demos and unattended runs.
#ifndef QZ_PLATFORM_SYSTEM_CLOCK_H_
#define QZ_PLATFORM_SYSTEM_CLOCK_H_

#include <string>
#include <string_view>

namespace qz {

// True when text is a date of the form mm-dd-yyyy with a month 1..12 and a
// day 1..31.
bool IsDosDate(std::string_view text);

// The date as DOS gives it, "mm-dd-yyyy": QZ_DATE when set, else the local
// date.  False with *error when QZ_DATE is set but is not such a date.
bool SystemDate(std::string* date, std::string* error);

// The local time, "hh:mm:ss".
std::string SystemTime();

}  // namespace qz

#endif  // QZ_PLATFORM_SYSTEM_CLOCK_H_
