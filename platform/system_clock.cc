// DOS date and time texts from the local clock, QZ_DATE overriding the date.
#include "platform/system_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace qz {

// Checks, produces and orders dates and times held as text. SystemDate passes a QZ_DATE override
// through IsDosDate and turns to the local clock only without one. SortableDate takes the short
// forms with two-digit years and leaves the century to FullYear. Nothing is kept between calls:
// the environment and the clock are read anew.
bool IsDosDate(std::string_view t) {
  if (t.size() != 10 || t[2] != '-' || t[5] != '-') return false;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  int month = (t[0] - '0') * 10 + (t[1] - '0');
  int day = (t[3] - '0') * 10 + (t[4] - '0');
  int year = std::atoi(std::string(t.substr(6, 4)).c_str());
  // The month must be in range before it indexes kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  // A day the month does not have (02-30, 04-31) is no date of the calendar.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The table gives February 29 days, so without this test 02-29 would pass in every year: 2000 is
  // leap, 1900 is not.
  if (month == 2 && day == 29) return leap;
  return day <= kDays[month - 1];
}

Status SystemDate(std::string* date) {
  // An empty QZ_DATE counts as unset.
  if (const char* over = std::getenv("QZ_DATE"); over != nullptr && over[0] != '\0') {
    if (!IsDosDate(over)) {
      return Status::Invalid(std::string("QZ_DATE \"") + over +
                             "\" is not a date of the form mm-dd-yyyy");
    }
    *date = over;
    return Status::OK();
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday,
                (tm.tm_year + 1900) % 10000);
  *date = buf;
  return Status::OK();
}

std::string SystemTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int FullYear(int two_digit_year) {
  if (two_digit_year < 0 || two_digit_year > 99) return -1;
  // From 1986, first is 86 and century 1900: 86 gives 1986, but 85 is below first and gives 2085.
  const int first = kFirstTwoDigitYear % 100;
  const int century = kFirstTwoDigitYear - first;
  return two_digit_year >= first ? century + two_digit_year : century + 100 + two_digit_year;
}

long SortableDate(std::string_view date) {
  std::string digits;
  if (date.size() == 8) {
    // Both separators must match: "12/31-85" gives -1.
    if (date[2] != date[5] || (date[2] != '/' && date[2] != '-')) return -1;
    digits = std::string(date.substr(0, 2)) + std::string(date.substr(3, 2)) +
             std::string(date.substr(6, 2));
  } else if (date.size() == 6) {
    digits = std::string(date);
  } else {
    return -1;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
  }
  // "12/31/85" is "123185" by now: pair(4) is 85, so the result is 20850000 + 1200 + 31 =
  // 20851231. With only digits left, FullYear gets 0 to 99 and can't return -1 here.
  auto pair = [&](int i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  return FullYear(pair(4)) * 10000L + pair(0) * 100L + pair(2);
}

}  // namespace qz
