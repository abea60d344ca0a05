// A demo store as mkstore makes it: every one of the seven recoveries run
// from the program's menu, the lost-ticket listing printed to the printer
// file, and the store as sound and as full afterwards as before.
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "data/keyed_files.h"
#include "platform/exit_codes.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

class DemoStoreTest : public RecoveryTest {
 protected:
  int demo_customers() const override { return 120; }
  int Run(const std::string& keys, const std::string& env = "") {
    std::string cmd = "cd " + dir_ + " && " + env + " QZ_KEYS='" + keys +
                      "' QZ_SCREEN=screen.txt QZ_DATE=07-04-1988 " + std::string(QZ_BIN_DIR) +
                      "/filefix >/dev/null 2>&1";
    return ShellExitCode(cmd);
  }
};

TEST_F(DemoStoreTest, EverySevenRecoveriesFromTheMenu) {
  std::map<int, size_t> entries;
  for (const KeyedFileInfo* f : kKeyedFiles) {
    ASSERT_TRUE(Check(f->row).ok) << f->name;
    entries[f->row] = Entries(f->row).size();
  }
  const std::string keys =
      "1{TAB}N{ESC}"        // customers, examined; the counts
      "2{TAB}3N{ESC}{ESC}"  // tickets: the recovery and the listing, each says what it did
      "3{TAB}{ESC}"         // price list
      "4{TAB}1{ESC}"        // open daily transactions
      "5{TAB}{ESC}"         // postings
      "6{TAB}{ESC}"         // current items
      "7{TAB}{ESC}";        // summary transactions: none yet
  EXPECT_EQ(Run(keys), kExitScriptEnd);
  const std::string screen = Slurp("screen.txt");
  EXPECT_NE(screen.find("Select File To Recover"), std::string::npos) << screen;
  for (const KeyedFileInfo* f : kKeyedFiles) {
    IndexCheckResult c = Check(f->row);
    EXPECT_TRUE(c.ok) << f->name << ": " << c.fault;
    EXPECT_EQ(Entries(f->row).size(), entries[f->row]) << f->name;
  }
  EXPECT_NE(Slurp("Station1.prn").find("                    LOST TICKET LISTING"),
            std::string::npos);
  EXPECT_NE(Slurp("Station1.prn").find("TOTAL DROP-IN TICKETS      ="), std::string::npos);
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename();
    EXPECT_EQ(name.find(".RK"), std::string::npos) << name;
  }
}

// The file system refuses to take the copy of the old file: the recovery
// says so and changes nothing.
TEST_F(DemoStoreTest, NoRoomForTheOldStateChangesNothing) {
  const std::string data = Slurp("QzC1.Dat");
  const std::string index = Slurp("QzC1.IDX");
  ASSERT_GT(data.size(), 20000u);
  EXPECT_EQ(Run("1{TAB}N", "ulimit -f 20;"), kExitScriptEnd);
  EXPECT_NE(Slurp("screen.txt").find("Nothing Changed"), std::string::npos) << Slurp("screen.txt");
  EXPECT_TRUE(Slurp("QzC1.Dat") == data);
  EXPECT_TRUE(Slurp("QzC1.IDX") == index);
  EXPECT_FALSE(fs::exists("QzC1.RKJ"));
  EXPECT_FALSE(fs::exists("QzC1.RK0"));
}

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Customer maintenance at another station, in a real terminal, has the
// customer file open: the recovery of that file refuses and changes nothing.
TEST_F(DemoStoreTest, AStationInCustomerMaintenanceKeepsTheRecoveryOut) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::string tmux = "tmux -u -f /dev/null -L qzfix" + std::to_string(getpid()) + " ";
  const std::string inner = "cd " + dir_ + " && env LANG=C.UTF-8 QZ_DATE=07-04-1988 " +
                            std::string(QZ_BIN_DIR) + "/custmnt; sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -s fix -x 80 -y 25 '" + inner + "'").c_str()), 0);
  auto wait_for = [&](const std::string& text) {
    std::string pane;
    for (int i = 0; i < 200 && pane.find(text) == std::string::npos; ++i) {
      usleep(50000);
      pane = Capture(tmux + "capture-pane -p -t fix 2>&1");
    }
    return pane;
  };
  wait_for("Select Option");
  (void)!std::system((tmux + "send-keys -t fix 1").c_str());  // display: the file is open
  const std::string pane = wait_for("Stn:");
  usleep(300000);
  const std::string data = Slurp("QzC1.Dat");
  EXPECT_EQ(Run("1{TAB}N"), kExitScriptEnd);
  EXPECT_NE(Slurp("screen.txt").find(" * Another Station is Using this file Now * "),
            std::string::npos)
      << Slurp("screen.txt") << pane;
  EXPECT_TRUE(Slurp("QzC1.Dat") == data);
  EXPECT_FALSE(fs::exists("QzC1.RKJ"));
  (void)!std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
}

}  // namespace
}  // namespace qz::testing
