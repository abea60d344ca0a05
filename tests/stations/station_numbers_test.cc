// Station numbers handed out by the store's station register: programs
// started at once with QZ_STATION=auto in real terminals (tmux) get distinct
// numbers, a killed program's number is handed out again, the hand-over to
// the next program keeps the number, and a full store says how to grow.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/station_register.h"
#include "setup/store_maker.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

// One tmux server of the test's own with a window per program.
class Terminals {
 public:
  explicit Terminals(std::string dir)
      : dir_(std::move(dir)),
        socket_("qzstn" + std::to_string(getpid()) + "_" + std::to_string(++servers_)),
        tmux_("tmux -u -f /dev/null -L " + socket_ + " ") {
    // An idle first window holds the server; windows stay after their
    // program ends, so a last screen can be read.
    Shell(tmux_ + "new-session -d -s t -x 80 -y 25 -n idle 'sleep 600'");
    Shell(tmux_ + "set-option -g remain-on-exit on");
  }
  // The server goes, and its socket with it.
  ~Terminals() {
    Shell(tmux_ + "kill-server >/dev/null 2>&1; rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" +
          socket_ + "\"");
  }

  // Starts `program` with QZ_STATION=setting in a new window; returns its index.
  int Start(const std::string& program, const std::string& setting = "auto") {
    std::string cmd = "cd " + dir_ +
                      " && exec env LANG=C.UTF-8 QZ_DATE=07-04-1988 QZ_STATION=" + setting + " " +
                      QZ_BIN_DIR + "/" + program;
    int w = windows_++;
    Shell(tmux_ + "new-window -d -t t -n w" + std::to_string(w) + " '" + cmd + "'");
    return w;
  }
  std::string Pane(int w) {
    return ShellOutput(tmux_ + "capture-pane -p -t t:w" + std::to_string(w));
  }
  void Keys(int w, const std::string& keys) {
    Shell(tmux_ + "send-keys -t t:w" + std::to_string(w) + " " + keys);
  }
  int Pid(int w) { return std::atoi(Format(w, "#{pane_pid}").c_str()); }
  // Waits until the window's program has ended.
  bool WaitEnded(int w) {
    for (int i = 0; i < 400; ++i) {
      if (Format(w, "#{pane_dead}").starts_with("1")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The station number on the window's status line once the program shows
  // one (0 when it did not within 20 seconds).
  int StationOf(int w, const std::string& program_text = "") {
    static const std::regex stn("Stn: *([0-9]+)");
    for (int i = 0; i < 400; ++i) {
      std::string pane = Pane(w);
      std::smatch m;
      if (std::regex_search(pane, m, stn) &&
          (program_text.empty() || pane.find(program_text) != std::string::npos)) {
        return std::stoi(m[1]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // Waits until the window shows text.
  bool WaitFor(int w, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (Pane(w).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string Format(int w, const std::string& format) {
    return ShellOutput(tmux_ + "display-message -p -t t:w" + std::to_string(w) + " '" + format +
                       "'");
  }
  static inline int servers_ = 0;
  std::string dir_;
  std::string socket_;
  std::string tmux_;
  int windows_ = 0;
};

class StationNumbersTest : public ::testing::Test {
 protected:
  void MakeStoreOf(int stations) {
    StoreOptions o;
    o.dir = dir_.path();
    o.stations = stations;
    o.install_dir = std::string(QZ_SOURCE_DIR) + "/install";
    Status s = MakeStore(o);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir_{TempDir::Current::kNo};
};

TEST_F(StationNumbersTest, ProgramsStartedAtOnceGetDistinctNumbers) {
  MakeStoreOf(20);
  for (int count : {2, 3, 20}) {
    SCOPED_TRACE(count);
    Terminals t(dir_.path());
    for (int i = 0; i < count; ++i) t.Start("mainmenu");
    std::set<int> numbers;
    for (int i = 0; i < count; ++i) numbers.insert(t.StationOf(i));
    // The lowest numbers, each once.
    std::set<int> expected;
    for (int n = 1; n <= count; ++n) expected.insert(n);
    EXPECT_EQ(numbers, expected);
  }
}

TEST_F(StationNumbersTest, KilledStationsNumberIsHandedOutAgainAndHandNumbersAreKept) {
  MakeStoreOf(4);
  Terminals t(dir_.path());
  int a = t.Start("mainmenu");
  ASSERT_EQ(t.StationOf(a), 1);
  int manual = t.Start("mainmenu", "2");  // a station numbered by hand
  ASSERT_EQ(t.StationOf(manual), 2);
  int b = t.Start("mainmenu");
  ASSERT_EQ(t.StationOf(b), 3);
  ASSERT_EQ(kill(t.Pid(a), SIGKILL), 0);
  ASSERT_TRUE(t.WaitEnded(a));
  int c = t.Start("mainmenu");
  EXPECT_EQ(t.StationOf(c), 1);
  int d = t.Start("mainmenu");
  EXPECT_EQ(t.StationOf(d), 4);
  // A hand number that an auto station holds is refused, not shared.
  const std::string out =
      ShellOutput("cd " + dir_.path() +
                  " && QZ_DATE=07-04-1988 QZ_STATION=3 QZ_KEYS= "
                  "QZ_SCREEN=/dev/null " QZ_BIN_DIR "/custmnt 2>&1; echo rc=$?");
  EXPECT_NE(out.find("Station 3 is in use"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

TEST_F(StationNumbersTest, HandOverKeepsTheNumber) {
  MakeStoreOf(3);
  // A station holds number 1 while the program under test starts.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(1);
    StationHold hold;
    if (!TakeFreeStation(3, &hold).ok() || hold.station != 1) _exit(2);
    (void)!write(ready[1], "1", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  Terminals t(dir_.path());
  int w = t.Start("mainmenu");
  ASSERT_EQ(t.StationOf(w), 2);
  // Number 1 is free again before the hand-over: the next program still
  // runs as station 2, and no third program can have 2 meanwhile.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  t.Keys(w, "1");
  t.Keys(w, "Enter");
  ASSERT_TRUE(t.WaitFor(w, "Press <Esc>")) << t.Pane(w);
  t.Keys(w, "Escape");
  EXPECT_EQ(t.StationOf(w, "Customer"), 2) << t.Pane(w);
  int other = t.Start("mainmenu");
  EXPECT_EQ(t.StationOf(other), 1);
  int third = t.Start("mainmenu");
  EXPECT_EQ(t.StationOf(third), 3);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(StationNumbersTest, FullStoreNamesTheTotalAndHowToRaiseIt) {
  MakeStoreOf(2);
  Terminals t(dir_.path());
  ASSERT_NE(t.StationOf(t.Start("mainmenu")), 0);
  ASSERT_NE(t.StationOf(t.Start("mainmenu")), 0);
  const std::string out =
      ShellOutput("cd " + dir_.path() +
                  " && QZ_DATE=07-04-1988 QZ_STATION=auto QZ_KEYS= "
                  "QZ_SCREEN=/dev/null " QZ_BIN_DIR "/custmnt 2>&1; echo rc=$?");
  EXPECT_NE(out.find("workstation total is 2"), std::string::npos) << out;
  EXPECT_NE(out.find("choice 26"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A link planted at the register's name is refused, never followed.
TEST(StationRegisterTest, ALinkAtTheRegistersNameIsRefused) {
  TempDir dir(TempDir::Current::kNo);
  StoreOptions o;
  o.dir = dir.path() + "/store";
  o.stations = 2;
  o.install_dir = std::string(QZ_SOURCE_DIR) + "/install";
  ASSERT_TRUE(MakeStore(o).ok());
  WriteFileBytes(dir.path() + "/target", "keep");
  ASSERT_EQ(symlink((dir.path() + "/target").c_str(), (o.dir + "/QzStn.Reg").c_str()), 0);
  const std::string out =
      ShellOutput("cd " + o.dir +
                  " && QZ_DATE=07-04-1988 QZ_STATION=auto QZ_KEYS= "
                  "QZ_SCREEN=/dev/null " QZ_BIN_DIR "/mainmenu 2>&1; echo rc=$?");
  EXPECT_NE(out.find("QzStn.Reg"), std::string::npos) << out;
  EXPECT_NE(out.find("symbolic link"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(dir.path() + "/target"), "keep");
}

}  // namespace
}  // namespace qz
