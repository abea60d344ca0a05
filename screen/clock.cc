// Date-and-time stamp, clock text and date text.
#include "screen/clock.h"

#include <cstdio>
#include <ctime>

#include "platform/system_clock.h"

namespace qz {
namespace {

// Characters from..from+n-1 (counted from 1) of s, or as many as exist.
std::string Mid(std::string_view s, size_t from, size_t n) {
  if (from < 1 || from > s.size()) return "";
  return std::string(s.substr(from - 1, n));
}

// The value of the digits of a clock field: leading blanks skipped, then
// digits up to the first other character (a sign counts as no digit).
int Val(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return v;
}

}  // namespace

void SystemDateTime(const Ui& ui, std::string* date, std::string* time) {
  if (!ui.fixed_date.empty()) {
    *date = ui.fixed_date;
  } else {
    if (!SystemDate(date).ok()) {
      // A bad QZ_DATE is the start-up's to report; the clock keeps going.
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      char buf[48];
      std::snprintf(buf, sizeof(buf), "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_year + 1900);
      *date = buf;
    }
  }
  *time = ui.fixed_time.empty() ? SystemTime() : ui.fixed_time;
}

void UpdateClock(Ui& ui) {
  std::string date, time;
  SystemDateTime(ui, &date, &time);
  MakeDateTimeStamp(ui, date, time);
  FormatClockText(ui, ui.DateTimeStamp);
}

void MakeDateTimeStamp(Ui& ui, std::string_view date, std::string_view time) {
  std::string year =
      date.size() >= 2 ? std::string(date.substr(date.size() - 2)) : std::string(date);
  ui.DateTimeStamp = Mid(date, 1, 2) + Mid(date, 4, 2) + year + Mid(time, 1, 2) + Mid(time, 4, 2);
}

void FormatClockText(Ui& ui, std::string_view stamp) {
  std::string h2 = Mid(stamp, 7, 2);
  int h = Val(h2);
  if (h2 >= "13") h -= 12;
  std::string m = stamp.size() > 8 ? std::to_string(Val(Mid(stamp, 9, 2))) : "0";
  if (m.size() == 1) m = "0" + m;
  std::string suffix = h2 > "11" ? "PM" : "AM";
  std::string text = " " + std::to_string(h) + ":" + m + " " + suffix;
  ui.ClockText = text.size() > 8 ? text.substr(text.size() - 8) : text;
}

void FormatDateText(Ui& ui, std::string& date) {
  // Only an empty date or one whose first six characters are all blanks is
  // an unset date; a shorter text of blanks is shown as it is.
  bool blank = date.empty() || date.compare(0, 6, "      ") == 0;
  if (blank) date = "000000";
  ui.DateText = Mid(date, 1, 2) + "/" + Mid(date, 3, 2) + "/" + Mid(date, 5, 2);
}

}  // namespace qz
