// A store on a full disk.  As root the test mounts a 2 MiB tmpfs of its own
// (removed after), puts a store on it and fills it up to several levels of
// free space; then a customer add, a code change, a roll of everyone and a
// recovery run.  Each either goes through or says "disk full" naming the
// file, with a non-zero exit; once the space is back the data check is
// clean, before and after an interrupted roll is finished by its next run;
// the added customer is there whole or not at all, and the changed one is
// under one code only.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sys/statvfs.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exit_codes.h"
#include "tests/probes/probe_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

using probe::Bin;
using probe::Count;
using probe::Has;

namespace fs = std::filesystem;

struct Step {
  const char* what;
  std::string shell;
  bool screen;  // a screen program: a key script used up is its normal end
};

const std::string kAdd =
    "QZ_KEYS='27778888{CR}BLUE{CR}BOB{CR}2 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}"
    "{CR}{CR}{CR}S' QZ_SCREEN=@SCREEN@ " +
    Bin("custmnt");

class FullDiskProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the full-disk probe mounts a tmpfs: run it as root";
    mount_ = std::make_unique<TempDir>(TempDir::Current::kNo);
    disk_ = mount_->Path("disk");
    fs::create_directory(disk_);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      disk_.clear();
      GTEST_SKIP() << "no tmpfs could be mounted here";
    }
    mounted_ = true;
    ASSERT_EQ(Shell(Bin("mkstore") + " " + mount_->Path("template") +
                    " --stations 2 --demo 60 --accounts >/dev/null 2>&1"),
              0);
    // The customer whose code is changed, added while there is room.
    ASSERT_EQ(Run(mount_->Path("template"),
                  "QZ_KEYS='26667777{CR}GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}"
                  "{CR}{CR}{CR}{CR}{CR}{CR}S' QZ_SCREEN=@SCREEN@ " +
                      Bin("custmnt"),
                  nullptr),
              kExitScriptEnd);
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Runs shell in dir with the run date and station 1; what it says goes to
  // a file outside the full disk.
  int Run(const std::string& dir, std::string shell, std::string* said) {
    const std::string out = mount_->Path("said");
    // The screen dump goes outside the full disk too.
    for (size_t at = shell.find("@SCREEN@"); at != std::string::npos; at = shell.find("@SCREEN@"))
      shell.replace(at, 8, mount_->Path("screen.txt"));
    const int rc = ShellExitCode("cd " + dir +
                                 " && env -u QZ_DRIVES -u QZ_SYNC QZ_DATE=07-04-1988 "
                                 "QZ_STATION=1 timeout 120 env " +
                                 shell + " >" + out + " 2>&1 </dev/null");
    if (said != nullptr) *said = ReadFileBytes(out) + ReadFileBytes(mount_->Path("screen.txt"));
    fs::remove(mount_->Path("screen.txt"));
    return rc;
  }

  // Fills the disk until `free_kib` KiB are left.
  void FillTo(uint64_t free_kib) {
    struct statvfs v {};
    ASSERT_EQ(statvfs(disk_.c_str(), &v), 0);
    const uint64_t avail = v.f_bavail * v.f_frsize / 1024;
    if (avail > free_kib) {
      Shell("dd if=/dev/zero of=" + disk_ +
            "/filler bs=1k count=" + std::to_string(avail - free_kib) + " 2>/dev/null");
    }
  }

  std::unique_ptr<TempDir> mount_;
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDiskProbe, EveryStepGoesThroughOrSaysDiskFullAndLeavesTheStoreSound) {
  const std::string store = disk_ + "/store";
  const Step steps[] = {
      {"add", kAdd, true},
      {"code change",
       "QZ_KEYS='36667777{CR}{TAB}1{CR}5559999{CR}{ESC}Y' QZ_SCREEN=@SCREEN@ " + Bin("custmnt"),
       true},
      {"roll", Bin("arroll") + " --everyone --again", false},
      {"recovery", Bin("filefix") + " --recover customers --recover items", false},
  };
  int failed_steps = 0;
  for (const uint64_t free_kib : {0, 4, 8, 12, 16, 24, 32, 64}) {
    SCOPED_TRACE(std::to_string(free_kib) + " KiB free");
    fs::remove_all(store);
    fs::remove(disk_ + "/filler");
    fs::copy(mount_->Path("template"), store, fs::copy_options::recursive);
    FillTo(free_kib);
    bool roll_stopped = false;
    for (const Step& step : steps) {
      std::string said;
      const int rc = Run(store, step.shell, &said);
      const bool ok = step.screen
                          ? rc == kExitScriptEnd && !Has(said, "error") && !Has(said, "disk full")
                          : rc == kExitOk;
      // After a roll stopped by the full disk, a recovery is refused until
      // the roll is finished: a refusal of its own, not a failure.
      const bool waits_for_the_roll = roll_stopped && Has(said, "Roll At Station 1 Not Finished");
      if (!ok && !waits_for_the_roll) {
        ++failed_steps;
        EXPECT_NE(rc, kExitOk) << step.what;
        // A batch command tells a full disk by its exit status too.
        if (!step.screen) {
          EXPECT_EQ(rc, kExitIoError) << step.what << ": " << said;
        }
        EXPECT_TRUE(Has(said, "disk full") || Has(said, "Diskette Full"))
            << step.what << ": " << said;
        // Every file of the store is named "Qz..." or "QZ..." (journals and
        // progress records included).
        EXPECT_TRUE(Has(said, "Qz") || Has(said, "QZ") || Has(said, "F:") ||
                    Has(said, "screen.txt"))
            << step.what << " names no file: " << said;
      }
      if (std::string(step.what) == "roll" && rc == kExitScriptEnd) roll_stopped = true;
      std::printf("%3d KiB free: %-11s exit %d%s\n", static_cast<int>(free_kib), step.what, rc,
                  ok ? "" : (": " + said.substr(0, said.find('\n'))).c_str());
    }
    fs::remove(disk_ + "/filler");
    // The store is sound at rest, an interrupted roll included (each rolled
    // customer is a step of its own); the roll's next run finishes it.
    std::string at_rest;
    EXPECT_EQ(Run(store, Bin("idxtool") + " verify", &at_rest), 0) << at_rest;
    if (roll_stopped) {
      EXPECT_EQ(Run(store, Bin("arroll") + " --everyone --again", nullptr), kExitOk);
    }
    std::string verdict;
    EXPECT_EQ(Run(store, Bin("idxtool") + " verify", &verdict), 0) << verdict;
    EXPECT_TRUE(Has(verdict, " 0 faults")) << verdict;
    const std::string customers = ReadFileBytes(store + "/QzC1.Dat");
    EXPECT_LE(Count(customers, "BLUE "), 1);
    std::printf("%3d KiB free: the add %s, the code %s\n", static_cast<int>(free_kib),
                Has(customers, "BLUE ") ? "is there" : "is not there",
                Has(customers, "5559999") ? "changed" : "as it was");
    EXPECT_EQ(Count(customers, "6667777") + Count(customers, "5559999"), 1);
  }
  std::printf("%d steps said disk full\n", failed_steps);
  EXPECT_GT(failed_steps, 0) << "the disk was never full";
}

}  // namespace
}  // namespace qz
