// The filefix program as a user runs it (headless, key scripts, screen
// dumps), and a recovery killed part-way and run again.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "platform/exit_codes.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

// Starts filefix in dir with the key script; the child's pid.
pid_t StartFilefix(const std::string& dir, const std::string& keys) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setenv("QZ_KEYS", keys.c_str(), 1);
    setenv("QZ_SCREEN", (dir + "/screen.txt").c_str(), 1);
    setenv("QZ_DATE", "07-04-1988", 1);
    alarm(60);
    const std::string path = std::string(QZ_BIN_DIR) + "/filefix";
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every file of the store with its bytes; the screen dump, the index
// kit's journals and the station journals (working files, whose bytes tell
// how many commands ran and at which stations) left out.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    // The screen dump's temporary is there when the kill met its writing.
    // (A kill after the recovery finished means one more recovery: the
    // journal then counts its commands too.)
    if (name.find("screen.txt") == std::string::npos && e.path().extension() != ".JNL" &&
        name.rfind("QZSTEP.", 0) != 0 && !name.ends_with(".QZP"))
      out[name] = Slurp(e.path());
  }
  return out;
}

class ProgramTest : public RecoveryTest {
 protected:
  std::string Run(const std::string& keys, int* rc = nullptr) {
    int code = Wait(StartFilefix(dir_, keys));
    if (rc != nullptr) *rc = code;
    return Slurp(dir_ + "/screen.txt");
  }
};

TEST_F(ProgramTest, MenuPromptAndEscape) {
  int rc = 0;
  std::string screen = Run("", &rc);
  EXPECT_EQ(rc, kExitScriptEnd);
  for (const char* text : {"File Recovery        Module Name", "1  Customer Master          QzC1",
                           "3  Price List Master            ", "7  Transaction Summary      QzR3",
                           "Select File To Recover"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  screen = Run("1");
  for (const char* text :
       {"READY PRINTER WITH 80 COLUMN PAPER", "NETWORKS - Exit other stations to DOS",
        "Press <Tab> To Begin Recovery"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  // Escape at the start prompt goes back to the menu, touching nothing.
  WriteCustomers({{"5551234", "SMITH", "JO"}});
  const auto before = Files(dir_);
  screen = Run("1{ESC}");
  EXPECT_NE(screen.find("Select File To Recover"), std::string::npos) << screen;
  EXPECT_EQ(Files(dir_), before);
  // Escape at the menu hands over to the main menu.
  screen = Run("{ESC}");
  EXPECT_NE(screen.find("Main Menu"), std::string::npos) << screen;
}

// A recovery killed at any moment and run again ends exactly as one that
// ran once: data file, index, map and reject file byte for byte, and no
// keep-aside file left.
TEST_F(ProgramTest, KilledRecoveryRunAgainEqualsOneRun) {
  std::mt19937 rng(15);
  std::vector<Person> people;
  for (int i = 0; i < 1500; ++i) {
    std::string last;
    for (int k = 0; k < 6; ++k) last.push_back(static_cast<char>('A' + rng() % 26));
    people.push_back({"555" + std::to_string(1000000 + rng() % 9000000), last, "KIM"});
  }
  people[99].status = "D";
  WriteCustomers(people);
  for (int r : {5, 1234, 1499}) Damage(kRowCustomer, r, 40, '\x03');
  const std::string start = dir_ + "_start";
  fs::copy(dir_, start);
  const std::string keys = "1{TAB}N{ESC}{ESC}";

  auto t0 = std::chrono::steady_clock::now();
  Run(keys);
  const auto once =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  const auto want = Files(dir_);
  ASSERT_TRUE(want.count("QzC1.REJ")) << "the recovery did not run";
  EXPECT_FALSE(want.count("QzC1.RKJ"));

  int cut_in_phase_two = 0;
  for (int trial = 0; trial < 5; ++trial) {
    fs::remove_all(dir_);
    fs::copy(start, dir_);
    pid_t pid = StartFilefix(dir_, keys);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<unsigned>(once)));
    kill(pid, SIGKILL);
    Wait(pid);
    if (fs::exists(dir_ + "/QzC1.RKJ")) ++cut_in_phase_two;
    Run(keys);
    const auto got = Files(dir_);
    for (const auto& [name, bytes] : want) {
      auto it = got.find(name);
      EXPECT_TRUE(it != got.end() && it->second == bytes) << "trial " << trial << ": " << name;
    }
    for (const auto& [name, bytes] : got) EXPECT_TRUE(want.count(name)) << "left: " << name;
  }
  fs::remove_all(start);
  std::printf("%d of 5 runs were cut off with the old state kept aside\n", cut_in_phase_two);
}

}  // namespace
}  // namespace qz::testing
