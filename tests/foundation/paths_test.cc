// DOS names on the host: drive map, case-insensitive match, refused names.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace qz {
namespace {

// A name needs at most one drive letter, one colon and something after it. Separators of either
// kind, dot names and control characters are refused. CheckDosName, IsSafeDosName and
// ResolveDosName must agree on each name.
TEST(PathsTest, RefusesNamesThatCouldLeaveTheirDrive) {
  const char* refused[] = {"",        "F:",    "a/b",          "F:..\\x",
                           "..",      ".",     "F:../Qz1.Mas", "FF:QZ.DAT",
                           ":QZ.DAT", "A:B:C", "bad\tname",    "/etc/passwd"};
  for (const char* name : refused) {
    EXPECT_FALSE(IsSafeDosName(name)) << name;
    const Status refused = CheckDosName(name);
    EXPECT_EQ(refused.kind(), Status::kInvalid) << name;
    // Searching backwards from position 0 can match only at the start, so this checks the
    // message's prefix.
    EXPECT_EQ(refused.message().rfind("file name \"", 0), 0u) << refused.message();
    HostPath hp = ResolveDosName(name);
    EXPECT_FALSE(hp.ok) << name;
    EXPECT_TRUE(hp.path.empty()) << name;
  }
  // The explicit length keeps the zero byte in the string; without it the text would end at "A"
  // and the test would miss its point.
  EXPECT_FALSE(IsSafeDosName(std::string("A\0B", 3)));
  for (const char* name : {"Qz1.Mas", "F:QZC1.DAT", "g:tqzr2.trn", "IDX"}) {
    EXPECT_TRUE(IsSafeDosName(name)) << name;
  }
}

TEST(PathsTest, DrivesAndCase) {
  TempDir dir;
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("index");
  // The map mixes an upper-case and a lower-case letter on purpose, since drive letters must match
  // in either case in both the map and the name.
  setenv("QZ_DRIVES", ("F=" + dir.path() + "/data;g=" + dir.path() + "/index").c_str(), 1);
  TempDir::Write("data/QzC1.Dat", "x");
  TempDir::Write("Qz1.Mas", "x");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"F:QZC1.DAT", dir.path() + "/data/QzC1.Dat"},   // existing file, any case
      {"f:new.dat", dir.path() + "/data/new.dat"},     // new file keeps its spelling
      {"G:QzC1.IDX", dir.path() + "/index/QzC1.IDX"},  // lower-case letter in the map
      {"QZ1.MAS", "Qz1.Mas"},                          // no drive: current directory
      {"C:QZ1.MAS", "Qz1.Mas"},                        // unmapped drive: current directory
  };
  for (const Case& c : cases) {
    HostPath hp = ResolveDosName(c.dos);
    ASSERT_TRUE(hp.ok) << c.dos << ": " << hp.error;
    EXPECT_EQ(hp.path, c.host) << c.dos;
  }
}

// Empty entries and an empty directory are accepted, as in "f=;;G=x;". One bad entry spoils the
// whole map, even after a good one: "F=/a;G:/b" is refused for its second entry.
TEST(PathsTest, DriveMapForm) {
  struct Case {
    const char* map;
    bool ok;
  } cases[] = {
      {"", true},         {"F=/srv/data;G=/srv/index", true},
      {"f=;;G=x;", true}, {"F", false},
      {"FF=/tmp", false}, {"1=/tmp", false},
      {"=/tmp", false},   {"F=/a;G:/b", false},
  };
  for (const Case& c : cases) {
    const Status s = CheckDriveMap(c.map);
    EXPECT_EQ(s.ok(), c.ok) << c.map;
    // Both sides are true or false together: the message starts with this text exactly when the
    // map is refused.
    EXPECT_EQ(s.message().find("QZ_DRIVES entries must be") == 0, !c.ok) << s.message();
  }
}

// The drive is C when the variable is not set. It is looked up again on each call, since the
// change shows at once, and a lower-case letter comes back in upper case.
TEST(PathsTest, CurrentDrive) {
  TempDir dir;
  EXPECT_EQ(GetCurrentDrive(), 'C');
  setenv("QZ_CURRENT_DRIVE", "f", 1);
  EXPECT_EQ(GetCurrentDrive(), 'F');
  unsetenv("QZ_CURRENT_DRIVE");
}

}  // namespace
}  // namespace qz
