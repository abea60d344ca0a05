// Date-and-time stamp, clock text and date text.
#include "screen/clock.h"

#include <gtest/gtest.h>

#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

TEST(ClockTest, StampAndClockText) {
  auto ui = testing::MakeUi();
  // The stamp is month, day, two-digit year, hour and minute run together, so the century and the
  // seconds are dropped.
  MakeDateTimeStamp(*ui, "07-04-1988", "14:30:15");
  EXPECT_EQ(ui->DateTimeStamp, "0704881430");
  FormatClockText(*ui, ui->DateTimeStamp);
  EXPECT_EQ(ui->ClockText, " 2:30 PM");
  // Hours above 12 lose 12 (13:00 gives 1:00 PM), but midnight stays 0, not 12. A stamp that ends
  // after the hour reads as minute 00.
  const struct {
    const char* stamp;
    const char* clock;
  } cases[] = {
      {"0704880905", " 9:05 AM"}, {"0704881005", "10:05 AM"}, {"0704881230", "12:30 PM"},
      {"0704881300", " 1:00 PM"}, {"0704882359", "11:59 PM"}, {"0704880007", " 0:07 AM"},
      {"07048812", "12:00 PM"},   {"0704881100", "11:00 AM"},
  };
  for (const auto& c : cases) {
    FormatClockText(*ui, c.stamp);
    EXPECT_EQ(ui->ClockText, c.clock) << c.stamp;
  }
}

TEST(ClockTest, UpdateClockUsesTheSystemTime) {
  auto ui = testing::MakeUi();  // fixed at 07-04-1988 09:05:00
  UpdateClock(*ui);
  EXPECT_EQ(ui->DateTimeStamp, "0704880905");
  EXPECT_EQ(ui->ClockText, " 9:05 AM");
}

TEST(ClockTest, DateText) {
  auto ui = testing::MakeUi();
  // Empty or blank input of six or more characters becomes zeros in the caller's string too; three
  // blanks stay as they are. Characters past the sixth are kept but not shown.
  const struct {
    const char* in;
    const char* text;
    const char* after;
  } cases[] = {
      {"122587", "12/25/87", "122587"},     {"", "00/00/00", "000000"},
      {"      ", "00/00/00", "000000"},     {"1225", "12/25/", "1225"},
      {"12258799", "12/25/87", "12258799"}, {"   ", "  / /", "   "},
      {"        ", "00/00/00", "000000"},
  };
  for (const auto& c : cases) {
    // A fresh string per case, because FormatDateText may rewrite its argument.
    std::string d = c.in;
    FormatDateText(*ui, d);
    EXPECT_EQ(ui->DateText, c.text) << c.in;
    EXPECT_EQ(d, c.after);
  }
}

}  // namespace
}  // namespace qz
