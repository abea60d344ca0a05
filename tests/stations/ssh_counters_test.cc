// Counters on other machines over real SSH: a store server and two counters,
// each machine a network namespace made by the test, joined by veth pairs.
// The server runs Debian's sshd (started by the test with a key of its own
// and a short keep-alive); each counter runs the ssh client in a terminal
// (tmux).  When one counter's link is cut while it holds a customer in a
// change, the server's program ends within the keep-alive time, the other
// counter changes that customer, and the files are whole.
//
// Runs as root with `ip netns`, sshd, ssh and tmux; skips with a message
// otherwise.  Everything it makes (namespaces, links, sshd, tmux servers)
// goes when it ends; no traffic leaves its namespaces.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The namespaces, links, sshd and counters of one test.
class SshStore {
 public:
  SshStore(const std::string& work, const std::string& store)
      : work_(work), store_(store), tag_("qz" + std::to_string(getpid() % 100000)) {}
  ~SshStore() { TearDown(); }

  std::string ServerNs() const { return tag_ + "srv"; }
  std::string CounterNs(int c) const { return tag_ + "c" + std::to_string(c); }
  std::string CounterLink(int c) const { return tag_ + "c" + std::to_string(c) + "l"; }
  std::string ServerAddress(int c) const { return "10.231." + std::to_string(c) + ".1"; }

  // Makes the machines and starts sshd; false with *why when a step fails.
  bool SetUp(std::string* why) {
    made_ = true;
    auto run = [&](const std::string& cmd) {
      if (Shell(cmd + " >>" + work_ + "/setup.log 2>&1") == 0) return true;
      *why = "failed: " + cmd + "\n" + ReadFileBytes(work_ + "/setup.log");
      return false;
    };
    if (!run("ip netns add " + ServerNs())) return false;
    if (!run("ip -n " + ServerNs() + " link set lo up")) return false;
    for (int c : {1, 2}) {
      const std::string ns = CounterNs(c), link = CounterLink(c);
      const std::string server_end = tag_ + "s" + std::to_string(c) + "l";
      const std::string net = "10.231." + std::to_string(c) + ".";
      if (!run("ip netns add " + ns) || !run("ip -n " + ns + " link set lo up") ||
          !run("ip link add " + server_end + " netns " + ServerNs() + " type veth peer name " +
               link + " netns " + ns) ||
          !run("ip -n " + ServerNs() + " addr add " + net + "1/24 dev " + server_end) ||
          !run("ip -n " + ns + " addr add " + net + "2/24 dev " + link) ||
          !run("ip -n " + ServerNs() + " link set " + server_end + " up") ||
          !run("ip -n " + ns + " link set " + link + " up")) {
        return false;
      }
    }
    // Keys: the server's host key and the counters' login key.
    if (!run("ssh-keygen -q -t ed25519 -N '' -f " + work_ + "/host_key") ||
        !run("ssh-keygen -q -t ed25519 -N '' -f " + work_ + "/login_key") ||
        !run("cp " + work_ + "/login_key.pub " + work_ + "/authorized_keys")) {
      return false;
    }
    std::filesystem::create_directories("/run/sshd");  // sshd's privilege separation
    std::ofstream(work_ + "/sshd_config")
        << "ListenAddress " << ServerAddress(1) << "\n"
        << "ListenAddress " << ServerAddress(2) << "\n"
        << "HostKey " << work_ << "/host_key\n"
        << "AuthorizedKeysFile " << work_ << "/authorized_keys\n"
        << "PidFile " << work_ << "/sshd.pid\n"
        << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
        << "PermitRootLogin prohibit-password\nStrictModes no\n"
        // A counter that stops answering is dropped after 1 s x 2.
        << "ClientAliveInterval 1\nClientAliveCountMax 2\n";
    if (!run("ip netns exec " + ServerNs() + " /usr/sbin/sshd -f " + work_ + "/sshd_config -E " +
             work_ + "/sshd.log")) {
      return false;
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(work_ + "/sshd.pid"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(work_ + "/sshd.pid") || (*why = "sshd did not start", false);
  }

  std::string Tmux(int c) const {
    return "tmux -u -f /dev/null -L " + tag_ + "t" + std::to_string(c) + " ";
  }

  // Logs counter c in to the server: customer maintenance on the store with
  // a station number handed out; its process id lands in c<N>.pid.
  void StartCounter(int c) {
    const std::string remote = "cd " + store_ + " && echo \\$\\$ > " + work_ + "/c" +
                               std::to_string(c) +
                               ".pid && exec env ASAN_OPTIONS=detect_leaks=0 QZ_DATE=07-04-1988 "
                               "QZ_STATION=auto " QZ_BIN_DIR "/custmnt";
    const std::string ssh = "ip netns exec " + CounterNs(c) + " ssh -tt -i " + work_ +
                            "/login_key -o StrictHostKeyChecking=no -o "
                            "UserKnownHostsFile=/dev/null -o LogLevel=ERROR root@" +
                            ServerAddress(c) + " \"" + remote + "\"";
    Shell(Tmux(c) + "new-session -d -s s -x 80 -y 25 '" + ssh + "; sleep 60'");
  }
  void Send(int c, const std::string& key) {
    Shell(Tmux(c) + "send-keys -t s " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string Pane(int c) { return ShellOutput(Tmux(c) + "capture-pane -p -t s 2>&1"); }
  std::string WaitFor(int c, const std::string& text, int seconds = 15) {
    std::string pane;
    for (int i = 0; i < seconds * 20; ++i) {
      pane = Pane(c);
      if (Has(pane, text)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pane;
  }
  int ServerPid(int c) {
    return std::atoi(ReadFileBytes(work_ + "/c" + std::to_string(c) + ".pid").c_str());
  }

  void TearDown() {
    if (!made_) return;
    made_ = false;
    for (int c : {1, 2}) {
      Shell(Tmux(c) + "kill-server >/dev/null 2>&1; rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" +
            tag_ + "t" + std::to_string(c) + "\"");
    }
    const int sshd = std::atoi(ReadFileBytes(work_ + "/sshd.pid").c_str());
    if (sshd > 0) kill(sshd, SIGTERM);
    // Deleting a namespace takes its end of each veth pair, and the pair.
    for (const std::string& ns : {CounterNs(1), CounterNs(2), ServerNs()}) {
      Shell("ip netns del " + ns + " >/dev/null 2>&1");
    }
  }

 private:
  std::string work_, store_, tag_;
  bool made_ = false;
};

class SshCountersTest : public StoreTest {};

TEST_F(SshCountersTest, ACutLinkEndsTheServersProgramAndFreesItsCustomer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces, sshd)";
  if (Shell("ip netns list >/dev/null 2>&1") != 0) GTEST_SKIP() << "no `ip netns` here";
  if (!std::filesystem::exists("/usr/sbin/sshd") || Shell("command -v ssh >/dev/null") != 0)
    GTEST_SKIP() << "openssh-server and openssh-client are not installed (scripts/deps.sh)";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";

  AddCustomer({"5551234", "BROWN", "ALICE"});
  AddCustomer({"9990000", "ZED", "ZOE"});
  const std::string before = DataBytes(1);
  TempDir work(TempDir::Current::kNo);
  chmod(work.path().c_str(), 0755);
  SshStore net(work.path(), dir_);
  std::string why;
  ASSERT_TRUE(net.SetUp(&why)) << why;

  net.StartCounter(1);
  net.StartCounter(2);
  for (int c : {1, 2}) {
    std::string pane = net.WaitFor(c, "Select Option");
    ASSERT_TRUE(Has(pane, "Select Option")) << "counter " << c << ":\n"
                                            << pane << ReadFileBytes(work.path() + "/sshd.log");
  }
  // Counter 2 changes ZED and saves; counter 1 takes BROWN in a change and
  // starts typing a new last name.
  for (const char* key : {"3", "9", "9", "9", "0", "0", "0", "0", "Enter", "Tab"}) net.Send(2, key);
  ASSERT_TRUE(Has(net.WaitFor(2, "Enter Field Number"), "Enter Field Number")) << net.Pane(2);
  for (const char* key : {"2", "Enter", "Y", "A", "R", "D", "Enter", "Escape"}) net.Send(2, key);
  ASSERT_TRUE(Has(net.WaitFor(2, "Save Changes ?"), "Save Changes ?")) << net.Pane(2);
  net.Send(2, "y");
  ASSERT_TRUE(Has(net.WaitFor(2, "Enter Phone #"), "Enter Phone #")) << net.Pane(2);

  for (const char* key :
       {"3", "5", "5", "5", "1", "2", "3", "4", "Enter", "Tab", "2", "Enter", "X"}) {
    net.Send(1, key);
  }
  ASSERT_TRUE(Has(net.WaitFor(1, "LName:X"), "LName:X")) << net.Pane(1);
  // Counter 2 can not have BROWN meanwhile.
  for (const char* key : {"5", "5", "5", "1", "2", "3", "4", "Enter", "Tab"}) net.Send(2, key);
  ASSERT_TRUE(Has(net.WaitFor(2, "Record Locked"), "Record Locked")) << net.Pane(2);
  net.Send(2, "Escape");
  ASSERT_TRUE(Has(net.WaitFor(2, "Enter Phone #"), "Enter Phone #")) << net.Pane(2);

  // Counter 1's network goes away.
  const int server_program = net.ServerPid(1);
  ASSERT_GT(server_program, 0);
  const auto cut = std::chrono::steady_clock::now();
  ASSERT_EQ(Shell("ip -n " + net.CounterNs(1) + " link set " + net.CounterLink(1) + " down"), 0);
  bool ended = false;
  while (std::chrono::steady_clock::now() - cut < std::chrono::seconds(15)) {
    if (kill(server_program, 0) != 0) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
  ASSERT_TRUE(ended) << "the server's program for counter 1 still runs "
                     << ReadFileBytes(work.path() + "/sshd.log");
  EXPECT_LT(seconds, 10.0) << "keep-alive 1 s x 2";
  std::cout << "server's program ended " << seconds << " s after the link was cut\n";

  // Counter 2 now changes BROWN, and the record is whole.
  for (const char* key : {"5", "5", "5", "1", "2", "3", "4", "Enter", "Tab"}) net.Send(2, key);
  ASSERT_TRUE(Has(net.WaitFor(2, "Enter Field Number"), "Enter Field Number")) << net.Pane(2);
  for (const char* key : {"3", "Enter", "A", "N", "N", "Enter", "Escape"}) net.Send(2, key);
  ASSERT_TRUE(Has(net.WaitFor(2, "Save Changes ?"), "Save Changes ?")) << net.Pane(2);
  net.Send(2, "y");
  ASSERT_TRUE(Has(net.WaitFor(2, "Enter Phone #"), "Enter Phone #")) << net.Pane(2);
  net.Send(2, "Escape");
  net.Send(2, "Escape");
  net.TearDown();

  const int brown = FindKey(1, 1, "5551234");
  ASSERT_GT(brown, 0);
  auto c = ReadCustomer(brown);
  EXPECT_EQ(c->lastName, "BROWN");  // counter 1's unsaved X never reached the file
  EXPECT_EQ(c->firstName, "ANN");
  auto z = ReadCustomer(FindKey(1, 1, "9990000"));
  EXPECT_EQ(z->lastName, "YARD");
  EXPECT_NE(DataBytes(1), before);
  const std::string verify =
      ShellOutput("cd " + dir_ + " && " QZ_BIN_DIR "/idxtool verify 2>&1; echo rc=$?");
  EXPECT_TRUE(Has(verify, "rc=0")) << verify;
}

}  // namespace
}  // namespace qz
