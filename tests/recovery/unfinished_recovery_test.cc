// A file whose recovery was cut off is half rebuilt, and the next run of file
// recovery puts its old state back: until then every other program refuses
// it, says so and changes nothing, and once filefix has run the file is
// there as before the recovery and customer maintenance works on it again.
#include <map>

#include "recovery/keep_aside.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

// Every file of the store with its bytes, the screen dump left out.
std::map<std::string, std::string> StoreBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.find("screen.txt") == std::string::npos) out[name] = Slurp(e.path());
  }
  return out;
}

constexpr const char* kAddGreen =
    "26667777{CR}GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}"
    "S";

TEST_F(RecoveryTest, ACutOffRecoveryKeepsOtherProgramsOffTheFileUntilFilefixRuns) {
  AddCustomer({"5551001", "ADAMS", "PAT"});
  AddCustomer({"5551002", "BAKER", "LEE"});
  fix_.reset();
  p_.reset();  // the test's own program lets go of the store
  const auto before_recovery = StoreBytes(dir_);

  // The customer recovery killed as its rebuild began: the old state kept
  // aside, the files not yet rewritten (so a station's add would go through
  // and then be undone by the next recovery run).
  KeepAside kept("F:QzC1.Dat");
  ASSERT_TRUE(
      kept.Keep({"F:QzC1.Dat", "F:QzC1.IDX", "F:QzC1.MAP", "F:QzC1.JNL"}, {"F:QzC1.REJ"}).ok());
  const auto cut_off = StoreBytes(dir_);

  const struct {
    const char* program;
    std::string keys;
  } runs[] = {{"custmnt", "1"}, {"custmnt", kAddGreen}, {"arroll", "1+"}, {"fileset", "Y10Y"}};
  for (const auto& run : runs) {
    RunResult r = RunProgram(run.program, dir_, run.keys);
    EXPECT_NE(r.screen.find("Recovery Of F:QzC1.Dat Not Finished - Run File Recovery"),
              std::string::npos)
        << run.program << " " << run.keys << "\n"
        << r.screen;
    EXPECT_TRUE(StoreBytes(dir_) == cut_off) << run.program << " " << run.keys;
  }

  // File recovery puts the old state back when it starts.
  RunProgram("filefix", dir_, "");
  EXPECT_FALSE(kept.Pending());
  EXPECT_TRUE(StoreBytes(dir_) == before_recovery);
  RunResult added = Custmnt(kAddGreen);
  EXPECT_NE(added.Row(25).find("Enter Phone #"), std::string::npos) << added.screen;
  NewProgram("");
  EXPECT_NE(FindKey(kRowCustomer, 1, "6667777"), 0);
  EXPECT_NE(FindKey(kRowCustomer, 1, "5551002"), 0);
}

}  // namespace
}  // namespace qz::testing
