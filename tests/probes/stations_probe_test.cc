// Nine stations at once on one store: six customer maintenance stations
// adding eight customers each, two rolls of everyone and a customer
// recovery, all started together.  Mostly the adders are in first: every
// add is there, one roll rolls, the other is refused and so is the
// recovery.  A recovery that gets the file first keeps the others out
// while it runs (the rolls say the file is in use, an adder that comes
// then adds nothing).  Either way each adder's customers are all there or
// none, at most one roll rolls, and the data check is clean; a recovery
// run alone afterwards keeps every customer.
#include <gtest/gtest.h>

#include <string>

#include "tests/probes/probe_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

using probe::Bin;
using probe::Count;
using probe::Has;

// Eight adds in one run of customer maintenance at station (1 to 6): last
// names STN<station letter>X<A to H>.
std::string AdderKeys(int station) {
  std::string keys = "2";
  for (int i = 0; i < 8; ++i) {
    keys += std::to_string(2000000 + station * 100000 + i) + "{CR}STN" +
            std::string(1, static_cast<char>('A' + station - 1)) + "X" +
            std::string(1, static_cast<char>('A' + i)) +
            "{CR}ANN{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
  }
  return keys + "{ESC}{ESC}";
}

TEST(StationsProbe, NineStationsAtOnceLoseNothingAndLeaveTheStoreSound) {
  TempDir dir;
  ASSERT_EQ(ShellOutput(Bin("mkstore") + " store --stations 9 --demo 40 --accounts >/dev/null; "
                                         "echo $?"),
            "0\n");
  const std::string customers = "cd store && " + Bin("qzdump") + " customers";
  const int before = Count(ShellOutput(customers), "\n") - 1;
  std::string script = "cd store && export QZ_DATE=07-04-1988; ";
  for (int st = 1; st <= 6; ++st) {
    const std::string n = std::to_string(st);
    script += "QZ_STATION=" + n + " QZ_KEYS='" + AdderKeys(st) + "' QZ_SCREEN=../screen." + n +
              " " + Bin("custmnt") + " >../out." + n + " 2>&1 & ";
  }
  script += "QZ_STATION=7 " + Bin("arroll") + " --everyone >../out.7 2>&1 & ";
  script += "QZ_STATION=8 " + Bin("arroll") + " --everyone >../out.8 2>&1 & ";
  script += "QZ_STATION=9 " + Bin("filefix") + " --recover customers >../out.9 2>&1 & ";
  script += "wait";
  ShellOutput(script);

  const std::string listing = ShellOutput(customers);
  int added = 0;
  for (int st = 1; st <= 6; ++st) {
    int of_station = 0;
    for (int i = 0; i < 8; ++i) {
      const std::string name =
          std::string("STN") + static_cast<char>('A' + st - 1) + "X" + static_cast<char>('A' + i);
      of_station += Has(listing, "," + name + ",");
    }
    EXPECT_TRUE(of_station == 0 || of_station == 8) << "station " << st << ": " << of_station;
    added += of_station;
  }
  EXPECT_EQ(Count(listing, "\n") - 1, before + added);
  const std::string rolls = ReadFileBytes("out.7") + ReadFileBytes("out.8");
  const std::string recovery = ReadFileBytes("out.9");
  const bool recovered = Has(recovery, " kept, 0 dropped");
  // Each roll rolled or said why not (a recovery under way meets it as
  // the customer file in use, or as its recovery not finished); at most one
  // rolled.
  EXPECT_EQ(Count(rolls, "customers updated") + Count(rolls, "A Roll Is Running At Station") +
                Count(rolls, "already rolled") + Count(rolls, "in use by another station") +
                Count(rolls, "Recovery Of F:QzC1.Dat Not Finished"),
            2)
      << rolls;
  EXPECT_LE(Count(rolls, "customers updated"), 1) << rolls;
  // A roll refused for the other one running: that one rolled.
  EXPECT_LE(Count(rolls, "A Roll Is Running At Station"), Count(rolls, "customers updated"))
      << rolls;
  if (!recovered) {
    // The adders were in first: every one of them added.
    EXPECT_TRUE(Has(recovery, "Another Station is Using this file Now")) << recovery;
    EXPECT_EQ(added, 48);
  }
  EXPECT_EQ(ShellOutput("cd store && " + Bin("idxtool") + " verify >/dev/null 2>&1; echo $?"),
            "0\n")
      << ShellOutput("cd store && " + Bin("idxtool") + " verify 2>&1");

  // Alone afterwards, the recovery keeps every customer and the check stays clean.
  const std::string alone =
      ShellOutput("cd store && QZ_STATION=9 " + Bin("filefix") + " --recover customers 2>&1");
  EXPECT_TRUE(Has(alone, "customers: " + std::to_string(before + added) + " kept, 0 dropped"))
      << alone;
  EXPECT_EQ(ShellOutput("cd store && " + Bin("idxtool") + " verify >/dev/null 2>&1; echo $?"),
            "0\n")
      << ShellOutput("cd store && " + Bin("idxtool") + " verify 2>&1");
}

}  // namespace
}  // namespace qz
