// Date and time texts: the date-and-time stamp mmddyyhhmm, the 8-character
// 12-hour clock text of the prompt line, and the mm/dd/yy form of a stored
// six-digit date.  Results are in the Ui's DateTimeStamp, ClockText, DateText.
#ifndef QZ_SCREEN_CLOCK_H_
#define QZ_SCREEN_CLOCK_H_

#include <string>
#include <string_view>

#include "screen/ui.h"

namespace qz {

void UpdateClock(Ui& ui);
void MakeDateTimeStamp(Ui& ui, std::string_view date, std::string_view time);
void FormatClockText(Ui& ui, std::string_view stamp);
void FormatDateText(Ui& ui, std::string& date);

// The system date "mm-dd-yyyy" and time "hh:mm:ss" (24 hours), or the Ui's
// fixed ones when set.
void SystemDateTime(const Ui& ui, std::string* date, std::string* time);

}  // namespace qz

#endif  // QZ_SCREEN_CLOCK_H_
