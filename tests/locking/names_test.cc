// File-name normalisation, control blocks, lock names and station numbers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "data/locking.h"
#include "frame/screen_reporter.h"
#include "platform/exit_codes.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace qz {
namespace {

// Pins down the text forms the locking code works with: padded file names, control blocks, lock
// names, station numbers and the server date. Most tests walk a table of inputs through one call
// and compare the exact text or status. Complaints about bad names arrive through a sink or a
// reporter, so they are checked apart from the result. Several settings come from environment
// variables, which belong to the whole process; tests that set one unset it again so that later
// tests start without it.
class CurrentDrive : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QZ_CURRENT_DRIVE", "F", 1); }
  void TearDown() override { unsetenv("QZ_CURRENT_DRIVE"); }
};

TEST_F(CurrentDrive, NormalizesNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"qz1.mas", "F:QZ1     .MAS"},        {"F:ABC", "F:ABC     .   "},
      {"  g:cust.dat  ", "G:CUST    .DAT"}, {"F:LONGERNAME.EXTRA", "F:LONGERNA.EXT"},
      {"Qz1.Mas", "F:QZ1     .MAS"},
  };
  // A result is 14 characters: drive, colon, eight for the name, a dot, three for the extension.
  // "qz1.mas" takes its drive F from QZ_CURRENT_DRIVE, while "LONGERNAME.EXTRA" is cut to
  // "LONGERNA.EXT".
  for (const Case& c : cases) {
    std::string name = c.in;
    std::vector<std::string> said;
    NormalizeFileName(name, [&](const std::string& t) { said.push_back(t); });
    EXPECT_EQ(name, c.out) << c.in;
    EXPECT_EQ(name.size(), 14u);
    EXPECT_TRUE(said.empty()) << c.in;
  }
}

TEST_F(CurrentDrive, ComplainsAboutBadNamesAndGoesOn) {
  std::vector<std::string> said;
  auto sink = [&](const std::string& t) { said.push_back(t); };
  std::string name = " x ";
  NormalizeFileName(name, sink);
  ASSERT_EQ(said.size(), 1u);
  // The length complaint quotes the trimmed input, still in lower case; the illegal-name complaint
  // further down quotes the padded result.
  EXPECT_EQ(said[0], "Bad Length FCB Passed In >x");
  EXPECT_EQ(name, "F:X       .   ");

  said.clear();
  name = "F:.DAT";
  NormalizeFileName(name, sink);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Illegal FCB Passed In >F:        .DAT");

  said.clear();
  name = "";
  NormalizeFileName(name, sink);
  // An empty name draws both complaints, length first, and is still padded out with the current
  // drive.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Bad Length FCB Passed In >");
  EXPECT_EQ(said[1], "Illegal FCB Passed In >F:        .   ");
}

TEST_F(CurrentDrive, ComplaintsGoToTheBlankedScreen) {
  Ui ui(UiOptions::Headless(""));
  WriteAt(ui, 20, 1, "old text");
  NetState net(1);
  ScreenReporter reporter(ui);
  net.SetReporter(&reporter);
  int status = net.ClearFile("x");
  // The bad name is reported on the screen only; the call itself still returns 0.
  EXPECT_EQ(status, 0);
  std::string screen = ScreenText(ui);
  EXPECT_EQ(screen.find("old text"), std::string::npos);
  EXPECT_NE(screen.find("Bad Length FCB Passed In >x"), std::string::npos) << screen;
}

// The screen's reporter ends the program on a lock that cannot be taken:
// an input/output error with exit 3 and the file, a station wired without
// its channels with exit 2.
TEST(ScreenReporterDeathTest, LockFailuresEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    bool wired;
    int exit;
    const char* text;
  } cases[] = {{true, kExitIoError, "Input/output error on .*gone.dat"},
               {false, kExitStopped, "no file layer to find channel 1"}};
  for (const Case& c : cases) {
    // The block runs in a child process and must not return: reaching its end fails the
    // expectation. The text is a pattern matched against the child's standard error.
    EXPECT_EXIT(
        {
          Ui ui(UiOptions::Headless(""));
          ScreenReporter reporter(ui);
          NetState net(1);
          net.SetReporter(&reporter);
          if (c.wired) {
            // The directory does not exist, so the lock's file cannot be opened. With no lookup
            // set, channel 1 cannot be resolved at all.
            net.SetChannelLookup([](int, ChannelFile* f) {
              *f = {"F:GONE.DAT", "/nonexistent-dir/gone.dat"};
              return true;
            });
          }
          net.LogRecord(1, 1);
        },
        testing::ExitedWithCode(c.exit), c.text);
  }
}

TEST(FileControlBlock, DriveNameExtensionAndZeros) {
  auto fcb = BuildFileControlBlock("F:MY_FILE .D_T");
  // Drives count from A = 1, so F is 6.
  EXPECT_EQ(fcb[0], 6);
  // Eleven bytes hold name and extension without the dot, and underscores turn into blanks.
  EXPECT_EQ(std::string(fcb.begin() + 1, fcb.begin() + 12), "MY FILE D T");
  for (size_t i = 12; i < fcb.size(); ++i) EXPECT_EQ(fcb[i], 0) << i;
}

TEST(RecordLockName, FileAndRecordLowByteFirst) {
  EXPECT_EQ(RecordLockName("F:CUST.DAT", 1), "FCUST    DAT0100");
  // 300 is hex 012C, written low byte first as 2C01.
  EXPECT_EQ(RecordLockName("F:CUST.DAT", 300), "FCUST    DAT2C01");
  EXPECT_EQ(RecordLockName("f:cust.dat", 0), "FCUST    DAT0000");
  EXPECT_EQ(RecordLockName("G:QZC1.DAT", 32766), "GQZC1    DATFE7F");
}

TEST(StationNumber, FromEnvironmentText) {
  struct Case {
    const char* text;
    bool ok;
    int station;
  } cases[] = {{nullptr, true, 0}, {"", true, 0},   {"3", true, 3},    {"12", true, 12},
               {"03", true, 3},    {"0", false, 0}, {"abc", false, 0}, {"100", false, 0},
               {"-1", false, 0},   {"4x", false, 0}};
  for (const Case& c : cases) {
    // Starting at -1 shows that a refused text also sets the station to 0.
    int station = -1;
    Status s = ParseStationNumber(c.text, &station);
    EXPECT_EQ(s.ok(), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(station, c.station);
    EXPECT_EQ(s.code(), c.ok ? Status::kOk : Status::kInvalid);
  }
}

// A station number or drive map the program cannot run on comes back with
// the reason and no network; the programs' start-up stops on it (their
// whole-program test is in tests/setup/programs_test.cc).
TEST(StationNumber, BadEnvironmentComesBackWithTheReason) {
  struct Case {
    const char* station;
    const char* drives;
    const char* reason;
  } cases[] = {{"4x", nullptr, "QZ_STATION must be a station number"},
               {nullptr, "F=/srv/data;GG=/srv/index", "QZ_DRIVES entries must be a drive letter"},
               {"7", nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason ? c.reason : "good");
    // A null entry removes the variable, so a value from the case before cannot leak in.
    if (c.station)
      setenv("QZ_STATION", c.station, 1);
    else
      unsetenv("QZ_STATION");
    if (c.drives)
      setenv("QZ_DRIVES", c.drives, 1);
    else
      unsetenv("QZ_DRIVES");
    NetState::FromEnvironmentResult r = NetState::FromEnvironment();
    if (c.reason == nullptr) {
      EXPECT_TRUE(r.status.ok()) << r.status.message();
      EXPECT_EQ(r.net.Station(), 7);
    } else {
      EXPECT_EQ(r.status.code(), Status::kInvalid);
      EXPECT_NE(r.status.message().find(c.reason), std::string::npos) << r.status.message();
      EXPECT_FALSE(r.net.HasNetwork());
    }
  }
  unsetenv("QZ_STATION");
  unsetenv("QZ_DRIVES");
}

TEST(StationNumber, TwoDigits) {
  struct Case {
    int station;
    const char* text;
  } cases[] = {{12, "12"}, {3, "03"}, {0, "00"}};
  for (const Case& c : cases) {
    NetState net(c.station);
    // Only the first two characters are overwritten; a shorter string grows to two.
    std::string result = "xxxx";
    net.GetStationNumber(result);
    EXPECT_EQ(result, std::string(c.text) + "xx");
    std::string shorter;
    net.GetStationNumber(shorter);
    EXPECT_EQ(shorter, c.text);
  }
}

TEST(ServerDateTime, DateFromQzDate) {
  setenv("QZ_DATE", "07-04-1988", 1);
  NetState net(1);
  std::string result;
  net.GetServerDateTime(result);
  // Unset before the ASSERT, which would leave the test early and skip it.
  unsetenv("QZ_DATE");
  ASSERT_EQ(result.size(), 13u);
  EXPECT_EQ(result.substr(0, 6), "880704");
  EXPECT_EQ(result[12], '1');  // a Monday
  for (char c : result) EXPECT_TRUE(c >= '0' && c <= '9') << result;
}

}  // namespace
}  // namespace qz
