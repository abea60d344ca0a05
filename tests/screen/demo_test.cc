// The demo program end to end: headless with QZ_KEYS/QZ_SCREEN against the
// expected dumps, and on a real terminal in tmux, whose captured pane must
// show the same screen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <memory>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/exit_codes.h"
#include "tests/screen/screen_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

struct DemoCase {
  const char* name;  // expected dump: tests/screen/data/demo_<name>.txt
  const char* keys;
  int exit_code;
};

const DemoCase kCases[] = {
    {"start", "", kExitScriptEnd},          {"menu", "{DOWN}", kExitScriptEnd},
    {"name", "1Hello{CR}", kExitScriptEnd}, {"number", "2{BS}x42{CR}", kExitScriptEnd},
    {"date", "3122587", kExitScriptEnd},    {"exit", "{DOWN}{ESC}", kExitOk},
};

std::string Demo() { return std::string(QZ_BIN_DIR) + "/screendemo"; }
std::string InstallDir() { return std::string(QZ_SOURCE_DIR) + "/install"; }
std::string Expected(const char* name) {
  return testing::ReadFileText(std::string(QZ_SOURCE_DIR) + "/tests/screen/data/demo_" + name +
                               ".txt");
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Lines without trailing blanks (a terminal capture drops them).
std::string RightTrimmed(const std::string& text) {
  std::stringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return out;
}

TEST(DemoHeadlessTest, DumpsMatchTheExpectedScreens) {
  TempDir temp(TempDir::Current::kNo);
  const std::string dir = temp.path();
  for (const DemoCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string dump = dir + "/" + c.name + ".txt";
    std::string cmd = "cd " + Quote(InstallDir()) + " && QZ_KEYS=" + Quote(c.keys) +
                      " QZ_SCREEN=" + Quote(dump) + " QZ_TIME=09:05:00 " + Quote(Demo()) +
                      " >/dev/null 2>&1";
    EXPECT_EQ(ShellExitCode(cmd), c.exit_code);
    EXPECT_EQ(testing::ReadFileText(dump), Expected(c.name));
  }
}

TEST(DemoHeadlessTest, BadScriptAndMissingKeyTablesAreReported) {
  std::string cmd = "cd " + Quote(InstallDir()) + " && QZ_KEYS='{NOPE}' " + Quote(Demo()) + " 2>&1";
  EXPECT_NE(ShellOutput(cmd).find("unknown key name {NOPE}"), std::string::npos);
  cmd = "cd / && QZ_KEYS='' " + Quote(Demo()) + " NOTHERE.MAS 2>&1; echo rc=$?";
  std::string out = ShellOutput(cmd);
  EXPECT_NE(out.find("NOTHERE.MAS"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

// A tmux server of its own, with the demo in an 80x25 (or smaller) window.
class Tmux {
 public:
  Tmux(int cols, int rows, const std::string& env)
      : socket_("qzscreen" + std::to_string(getpid()) + "_" + std::to_string(++count_)) {
    // After the demo: its exit status, and whether the terminal's modes are
    // as they were before it.
    std::string cmd = "cd " + Quote(InstallDir()) + " && s=$(stty -g) && env LANG=C.UTF-8 " +
                      "QZ_TIME=09:05:00 " + env + " " + Quote(Demo()) +
                      "; echo ended rc=$?; [ \"$(stty -g)\" = \"$s\" ] && echo tty-restored";
    ok_ = ShellExitCode(Base() + "new-session -d -s demo -x " + std::to_string(cols) + " -y " +
                        std::to_string(rows) + " " + Quote(cmd + "; sleep 30")) == 0;
  }
  ~Tmux() { ShellExitCode(Base() + "kill-server >/dev/null 2>&1"); }
  bool ok() const { return ok_; }

  // Sends a key script in QZ_KEYS syntax.
  void Send(const std::string& keys) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"{CR}", "Enter"},  {"{ESC}", "Escape"}, {"{DOWN}", "Down"},  {"{UP}", "Up"},
        {"{BS}", "BSpace"}, {"{TAB}", "Tab"},    {"{PGUP}", "PPage"}, {"{PGDN}", "NPage"}};
    for (size_t i = 0; i < keys.size();) {
      std::string arg;
      for (auto& [token, name] : kNames) {
        if (keys.compare(i, strlen(token), token) == 0) {
          arg = name;
          i += strlen(token);
          break;
        }
      }
      if (arg.empty()) arg = "-l " + Quote(std::string(1, keys[i++]));
      ShellExitCode(Base() + "send-keys -t demo " + arg);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }

  std::string Capture(bool escapes = false) {
    return ShellOutput(Base() + "capture-pane -p " + (escapes ? "-e " : "") + "-t demo 2>&1");
  }

  // Waits until the pane shows `expected` (trailing blanks aside).
  bool WaitFor(const std::string& expected, std::string* last) {
    for (int i = 0; i < 100; ++i) {
      *last = RightTrimmed(Capture());
      if (*last == RightTrimmed(expected)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits until the program's screen is gone: the terminal is back to the
  // shell's screen (the server still runs: the pane's shell sleeps on).
  bool WaitForRestore(std::string* last) {
    for (int i = 0; i < 100; ++i) {
      *last = Capture();
      if (last->find("Screen Demo") == std::string::npos &&
          last->find("no server") == std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Sends keys by their tmux names, all in one go.
  void SendNamed(const std::string& names) { ShellExitCode(Base() + "send-keys -t demo " + names); }

  std::string PanePid() {
    std::string pid = ShellOutput(Base() + "display-message -p -t demo '#{pane_pid}'");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }

  void Resize(int cols, int rows) {
    ShellExitCode(Base() + "resize-window -t demo -x " + std::to_string(cols) + " -y " +
                  std::to_string(rows));
  }

 private:
  std::string Base() const { return "tmux -u -f /dev/null -L " + socket_ + " "; }
  static inline int count_ = 0;
  std::string socket_;
  bool ok_ = false;
};

bool HaveTmux() { return ShellExitCode("command -v tmux >/dev/null 2>&1") == 0; }

TEST(DemoTerminalTest, TerminalShowsTheSameScreensAsTheDumps) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::vector<DemoCase> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({"date", "1{ESC}3122587", kExitScriptEnd});  // Escape leaves the field
  for (const DemoCase& c : cases) {
    if (c.exit_code != kExitScriptEnd) continue;
    SCOPED_TRACE(c.keys);
    Tmux t(80, 25, "");
    ASSERT_TRUE(t.ok());
    std::string last;
    ASSERT_TRUE(t.WaitFor(Expected("start"), &last)) << last;
    t.Send(c.keys);
    EXPECT_TRUE(t.WaitFor(Expected(c.name), &last)) << last;
  }
}

// The terminal types users meet: the editing and cursor keys are keys
// (ignored by a name field, moving in it), never digits or other characters
// typed into it, in either cursor mode; the keypad's digits and Enter are
// digits and Enter.  One tmux server per type, all at once.
TEST(DemoTerminalTest, KeysOfEveryTerminalType) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const char* types[] = {"vt100", "vt220", "xterm", "xterm-256color", "screen", "tmux", "linux"};
  std::vector<std::unique_ptr<Tmux>> runs;
  for (const char* type : types) {
    if (ShellExitCode(std::string("infocmp ") + type + " >/dev/null 2>&1") != 0) continue;
    runs.push_back(std::make_unique<Tmux>(80, 25, std::string("TERM=") + type));
  }
  ASSERT_FALSE(runs.empty());
  for (auto& t : runs) {
    for (int i = 0; i < 100 && t->Capture().find("Select Option") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Option 1, the name field: "ab", every editing key, "cd", keypad 5 and 1,
  // keypad Enter.
  for (auto& t : runs) {
    t->SendNamed("1 a b PPage NPage Up Down Left Right Home End IC DC c d KP5 KP1 KPEnter");
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(types[i]);
    std::string pane;
    for (int n = 0; n < 100; ++n) {
      pane = runs[i]->Capture();
      if (pane.find("You entered:") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(pane.find("You entered: abcd51\n"), std::string::npos) << pane;
  }
}

// Escape, a signal, a hang-up and Escape at the too-small notice all end
// the program with the terminal as it was.
TEST(DemoTerminalTest, TerminalIsRestoredOnExitAndOnASignal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct {
    const char* how;
    int cols, rows;
    const char* ended;
  } cases[] = {{"{ESC}", 80, 25, "ended rc=0"},
               {"TERM", 80, 25, "ended rc=143"},
               {"HUP", 80, 25, "ended rc=2"},
               {"{ESC}", 60, 20, "ended rc=2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.cols));
    std::string last;
    Tmux t(c.cols, c.rows, "");
    ASSERT_TRUE(t.ok());
    if (c.cols == 80) {
      ASSERT_TRUE(t.WaitFor(Expected("start"), &last)) << last;
    } else {
      for (int i = 0; i < 100 && t.Capture().find("press Esc") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_NE(t.Capture().find("press Esc to end the program"), std::string::npos);
    }
    if (c.how[0] == '{') {
      t.Send(c.how);
    } else {
      std::string pid = ShellOutput("pgrep -P " + t.PanePid() + " screendemo");
      ASSERT_FALSE(pid.empty());
      ShellExitCode(std::string("kill -") + c.how + " " + pid);
    }
    EXPECT_TRUE(t.WaitForRestore(&last)) << last;
    for (int i = 0; i < 100 && t.Capture().find("tty-restored") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    last = t.Capture();
    EXPECT_NE(last.find(c.ended), std::string::npos) << last;
    EXPECT_NE(last.find("tty-restored"), std::string::npos) << last;
  }
}

TEST(DemoTerminalTest, ColoursMonochromeAndSmallTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string last;
  {
    Tmux t(80, 25, "");
    ASSERT_TRUE(t.WaitFor(Expected("start"), &last)) << last;
    std::string rows = t.Capture(true);
    // The highlighted item is black on white, the others bright white.
    std::string row7 = rows.substr(0);
    for (int i = 0; i < 6; ++i) row7 = row7.substr(row7.find('\n') + 1);
    row7 = row7.substr(0, row7.find('\n'));
    EXPECT_NE(row7.find("\x1b[30m\x1b[47m1  Enter A Name"), std::string::npos) << row7;
  }
  {
    Tmux t(80, 25, "QZ_MONO=1");
    ASSERT_TRUE(t.WaitFor(Expected("start"), &last)) << last;
    std::string rows = t.Capture(true);
    EXPECT_NE(rows.find("\x1b[7m"), std::string::npos);
    EXPECT_EQ(rows.find("\x1b[47m"), std::string::npos);
  }
  {
    Tmux t(60, 20, "");
    ASSERT_TRUE(t.ok());
    bool notice = false;
    for (int i = 0; i < 100 && !notice; ++i) {
      notice = t.Capture().find("needs 80 columns and 25 lines") != std::string::npos;
      if (!notice) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(notice) << t.Capture();
    t.Resize(80, 25);
    EXPECT_TRUE(t.WaitFor(Expected("start"), &last)) << last;
  }
}

}  // namespace
}  // namespace qz
