// The power-cut simulator run briefly over each workload, seeded: with
// QZ_SYNC=1 the workloads that keep the promise show nothing torn or lost;
// without it the same cuts lose what was never synced (a simulator that
// found nothing there would not be cutting).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

struct Counts {
  int trials = -1, mid = -1, torn = -1, lost = -1, orphaned = -1, unindexed = -1;
  std::string said;  // the simulator's standard error, for a run that ended early
};

// Runs the simulator and reads its line for the workload.
Counts PowerCut(const std::string& workload, int trials, bool sync) {
  const std::string cmd = std::string(sync ? "QZ_SYNC=1 " : "env -u QZ_SYNC ") + QZ_BIN_DIR +
                          "/crashtrial --power-cut --workload " + workload + " --trials " +
                          std::to_string(trials) + " --seed 7";
  char err_name[] = "/tmp/qz-powercut-err-XXXXXX";
  const int err_fd = mkstemp(err_name);
  if (err_fd >= 0) close(err_fd);
  const std::string out = ShellOutput(cmd + " 2>" + err_name + "; echo \"exit $?\" >>" + err_name);
  std::string said = ReadFileBytes(err_name);
  unlink(err_name);
  std::smatch m;
  const std::regex line("power-cut " + workload +
                        ": (\\d+) trials, (\\d+) cut mid-run, (\\d+) torn, (\\d+) lost, (\\d+) "
                        "orphaned, (\\d+) unindexed\n$");
  Counts c;
  if (std::regex_search(out, m, line)) {
    c = {std::stoi(m[1]),
         std::stoi(m[2]),
         std::stoi(m[3]),
         std::stoi(m[4]),
         std::stoi(m[5]),
         std::stoi(m[6]),
         ""};
  }
  c.said = out + said;
  return c;
}

// With QZ_SYNC=1 a cut anywhere equals a kill: nothing torn, lost,
// orphaned or unindexed.
class PowerCutWithSync : public testing::TestWithParam<const char*> {};

TEST_P(PowerCutWithSync, LosesNothing) {
  Counts c = PowerCut(GetParam(), 15, true);
  EXPECT_EQ(c.trials, 15) << c.said;
  EXPECT_GT(c.mid, 0);
  EXPECT_EQ(c.torn, 0);
  EXPECT_EQ(c.lost, 0);
  EXPECT_EQ(c.orphaned, 0);
  EXPECT_EQ(c.unindexed, 0);
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerCutWithSync,
                         testing::Values("index", "add", "change", "roll", "recovery"));

// Without it the same cuts lose what was never synced.
class PowerCutWithoutSync : public testing::TestWithParam<const char*> {};

TEST_P(PowerCutWithoutSync, LosesWhatWasNeverSynced) {
  Counts c = PowerCut(GetParam(), 15, false);
  EXPECT_EQ(c.trials, 15) << c.said;
  EXPECT_GT(c.torn + c.lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerCutWithoutSync, testing::Values("index", "add"));

// A workload whose program does not run (here: not beside the simulator)
// proves nothing: the simulator still ends with its line, says why on
// standard error and exits 1 -- it is neither stopped by a broken pipe to
// a program that is gone nor taken for a clean run.
TEST(PowerCutTool, AWorkloadWhoseProgramDoesNotRunFailsAndSaysWhy) {
  TempDir dir;
  const std::string alone = dir.path() + "/powercut";
  ASSERT_EQ(ShellOutput(std::string("cp ") + QZ_BIN_DIR + "/powercut " + alone + "; echo $?"),
            "0\n");
  const struct {
    const char* workload;
    const char* why;
  } cases[] = {
      {"index", "powercut index: idxtool ended (status 127) after 0 answered commands"},
      {"roll", "powercut roll: arroll --everyone exited 127"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workload);
    const std::string out =
        ShellOutput(alone + " --workload " + c.workload + " --trials 2 2>&1; echo \"exit $?\"");
    EXPECT_NE(out.find(std::string("power-cut ") + c.workload + ": 2 trials"), std::string::npos)
        << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    EXPECT_NE(out.find("exit 1\n"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qz
