// The store's step barrier that a backup takes: it waits for a step under
// way (and gives up after its time), and a step that begins while it is
// held waits until it is released.  The steps run in child processes, each
// a station of its own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "data/journal.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

// A station in a child process: begins a step when told ('b'), commits it
// when told ('c'), says 'B' once begun and 'C' once committed.
class StepStation {
 public:
  explicit StepStation(const std::string& dir) {
    if (pipe(to_) != 0 || pipe(from_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(to_[1]);
      close(from_[0]);
      Journal j(dir);
      char c;
      while (read(to_[0], &c, 1) == 1) {
        if (c == 'b' && j.Begin().ok()) (void)!write(from_[1], "B", 1);
        if (c == 'c' && j.Commit().ok()) (void)!write(from_[1], "C", 1);
      }
      _exit(0);
    }
    close(to_[0]);
    close(from_[1]);
  }
  ~StepStation() {
    close(to_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    close(from_[0]);
  }
  void Tell(char c) { (void)!write(to_[1], &c, 1); }
  char Hear() {
    char c = 0;
    return read(from_[0], &c, 1) == 1 ? c : 0;
  }

 private:
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(StepBarrierTest, ABackupWaitsForTheStepUnderWayAndHoldsNewStepsOff) {
  TempDir dir(TempDir::Current::kNo);
  StepStation station(dir.path());

  // A step under way: the hold is not had within its time.
  station.Tell('b');
  ASSERT_EQ(station.Hear(), 'B');
  StoreStepHold hold;
  Status s = HoldStoreSteps(dir.path(), 300, &hold);
  EXPECT_EQ(s.code(), Status::kBusy) << s.message();
  EXPECT_FALSE(hold.held());

  // Once it ends, the hold is had at once.
  station.Tell('c');
  ASSERT_EQ(station.Hear(), 'C');
  ASSERT_TRUE(HoldStoreSteps(dir.path(), 5000, &hold).ok());
  EXPECT_TRUE(hold.held());

  // A step begun meanwhile waits until the hold ends.
  const auto begun = Clock::now();
  station.Tell('b');
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  hold.Release();
  ASSERT_EQ(station.Hear(), 'B');
  EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(350));
  station.Tell('c');
  ASSERT_EQ(station.Hear(), 'C');
}

// A backup killed while it held the barrier leaves its count in the
// registry: steps still begin (the count is seen to be no backup's and
// cleared) and a later backup still waits for a step under way.
TEST(StepBarrierTest, ABackupKilledWhileHoldingLeavesNothingHeldOff) {
  TempDir dir(TempDir::Current::kNo);
  pid_t pid = fork();
  if (pid == 0) {
    StoreStepHold hold;
    if (!HoldStoreSteps(dir.path(), 5000, &hold).ok()) _exit(2);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  StepStation station(dir.path());
  for (int i = 0; i < 2; ++i) {  // the slow way once, then by the byte again
    station.Tell('b');
    ASSERT_EQ(station.Hear(), 'B');
    StoreStepHold hold;
    EXPECT_EQ(HoldStoreSteps(dir.path(), 200, &hold).code(), Status::kBusy);
    station.Tell('c');
    ASSERT_EQ(station.Hear(), 'C');
    EXPECT_TRUE(HoldStoreSteps(dir.path(), 5000, &hold).ok());
  }
}

}  // namespace
}  // namespace qz
