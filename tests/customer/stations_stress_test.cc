// Five stations adding customers at the same moment: five real custmnt
// processes (stations 1 to 5) run their key scripts at once on one store
// with demo customers, each adding customers of its own.  Afterwards every
// new customer is on file exactly once under its code and its name key, in
// a record of its own, and the customer index is sound.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ar/names_keys.h"
#include "platform/exit_codes.h"
#include "setup/store_maker.h"
#include "tests/support/store_fixture.h"

extern char** environ;

namespace qz {
namespace {

constexpr int kCustomers = 1;
constexpr int kStations = 5;
constexpr int kAddsPerStation = 8;  // at most 10: one digit of the phone
constexpr int kDemoCustomers = 20;

struct NewCustomer {
  std::string code, last, first;
};

// Customer i of station s: phone 8s0-00i0, name "STNsi, FIRSTs" with
// letters for s and i, so no two share a code or a name key.
NewCustomer CustomerOf(int station, int i) {
  NewCustomer c;
  c.code = "8" + std::to_string(station) + "000" + std::to_string(i) + "0";
  c.last = std::string("STN") + static_cast<char>('A' + station - 1) + static_cast<char>('A' + i);
  c.first = std::string("FIRST") + static_cast<char>('A' + station - 1);
  return c;
}

std::string NameKey(const NewCustomer& c) {
  std::string last = c.last, first = c.first, key;
  NameKeyOf(last, first, key);
  return key;
}

// Option 2 (add), then each customer by phone as a cash customer, saved.
std::string AddScript(int station) {
  std::string keys = "2";
  for (int i = 0; i < kAddsPerStation; ++i) {
    NewCustomer c = CustomerOf(station, i);
    keys += c.code + "{CR}" + c.last + "{CR}" + c.first +
            "{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
  }
  return keys;
}

std::string LastRow(const std::string& screen) {
  std::istringstream in(screen);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

class StationsStressTest : public StoreTest {
 protected:
  // The fixture's store, with enough workstations for five stations.
  int stations() const override { return kStations; }
  int demo_customers() const override { return kDemoCustomers; }

  struct Run {
    pid_t pid = -1;
    int exit_code = -1;
    std::string screen_file;
  };

  // Starts custmnt on stations 1 to count, each with its key script; the
  // children wait on a pipe so that all of them begin together.
  // Everything a child needs is made before the fork.
  std::vector<Run> StartAll(int count = kStations, std::string (*script)(int) = AddScript) {
    const std::string path = std::string(QZ_BIN_DIR) + "/custmnt";
    std::vector<Run> runs(count);
    std::vector<std::vector<std::string>> envs(count);
    for (int s = 1; s <= count; ++s) {
      runs[s - 1].screen_file = dir_ + "/screen" + std::to_string(s) + ".txt";
      std::vector<std::string>& env = envs[s - 1];
      for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("QZ_", 0) != 0) env.push_back(*e);
      env.push_back("QZ_KEYS=" + script(s));
      env.push_back("QZ_SCREEN=" + runs[s - 1].screen_file);
      env.push_back("QZ_DATE=07-04-1988");
      env.push_back("QZ_STATION=" + std::to_string(s));
    }
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    for (int s = 1; s <= count; ++s) {
      std::vector<char*> envp;
      for (std::string& e : envs[s - 1]) envp.push_back(e.data());
      envp.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) > 0) {
        }
        if (chdir(dir_.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
          dup2(null_fd, 0);
          dup2(null_fd, 1);
          dup2(null_fd, 2);
        }
        alarm(60);
        execle(path.c_str(), path.c_str(), static_cast<char*>(nullptr), envp.data());
        _exit(127);
      }
      EXPECT_GT(pid, 0);
      runs[s - 1].pid = pid;
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate
    return runs;
  }

  // Waits for every run; a run still going after the timeout is killed.
  void WaitAll(std::vector<Run>& runs, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (Run& r : runs) {
      if (r.pid <= 0) continue;
      int status = 0;
      pid_t done = 0;
      while ((done = waitpid(r.pid, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done == 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &status, 0);
        ADD_FAILURE() << "custmnt pid " << r.pid << " did not end in time";
      }
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
};

TEST_F(StationsStressTest, FiveStationsAddingAtOnceEachAddOnce) {
  size_t before = 0;
  for (const IndexEntryText& e : Entries(kCustomers))
    if (e.keyno == 1) ++before;
  ASSERT_GE(before, static_cast<size_t>(kDemoCustomers));
  for (int s = 1; s <= kStations; ++s)
    for (int i = 0; i < kAddsPerStation; ++i) {
      NewCustomer c = CustomerOf(s, i);
      ASSERT_EQ(CountKey(kCustomers, 1, c.code), 0) << c.code;
      ASSERT_EQ(CountKey(kCustomers, 2, NameKey(c)), 0) << NameKey(c);
    }

  std::vector<Run> runs = StartAll();
  WaitAll(runs, std::chrono::seconds(30));
  for (int s = 1; s <= kStations; ++s) {
    std::string screen = ReadFileBytes(runs[s - 1].screen_file);
    EXPECT_EQ(runs[s - 1].exit_code, kExitScriptEnd) << "station " << s << "\n" << screen;
    EXPECT_NE(LastRow(screen).find("Enter Phone #"), std::string::npos) << "station " << s << "\n"
                                                                        << screen;
  }

  std::map<int, std::string> owner;  // record -> code of the new customer
  for (int s = 1; s <= kStations; ++s)
    for (int i = 0; i < kAddsPerStation; ++i) {
      NewCustomer c = CustomerOf(s, i);
      SCOPED_TRACE("station " + std::to_string(s) + " customer " + c.code);
      EXPECT_EQ(CountKey(kCustomers, 1, c.code), 1);
      EXPECT_EQ(CountKey(kCustomers, 2, NameKey(c)), 1);
      int rec = FindKey(kCustomers, 1, c.code);
      ASSERT_NE(rec, 0);
      EXPECT_EQ(FindKey(kCustomers, 2, NameKey(c)), rec);
      EXPECT_TRUE(owner.emplace(rec, c.code).second)
          << "record " << rec << " also holds " << owner[rec];
      auto read = ReadCustomer(rec);
      EXPECT_EQ(read->code, c.code);
      EXPECT_EQ(read->lastName, c.last);
      EXPECT_EQ(read->firstName, c.first);
      EXPECT_EQ(read->status, "O");
    }

  // The demo customers are all still there, each under both keys.
  size_t after = 0;
  std::set<uint32_t> records;
  for (const IndexEntryText& e : Entries(kCustomers))
    if (e.keyno == 1) {
      ++after;
      records.insert(e.record);
    }
  EXPECT_EQ(after, before + kStations * kAddsPerStation);
  EXPECT_EQ(records.size(), after);
  IndexCheckResult check = Check(kCustomers);
  EXPECT_TRUE(check.ok) << check.fault;
}

// Twenty stations adding the same new customer at the same moment: it is
// stored once, and every other station is told it is already on file.
class SameCustomerTest : public StationsStressTest {
 protected:
  int stations() const override { return 20; }
  int demo_customers() const override { return 0; }
  static std::string SameScript(int) {
    return "25554444{CR}HARRIS{CR}JO{CR}1 ELM ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}"
           "{CR}{CR}S";
  }
};

TEST_F(SameCustomerTest, TwentyStationsAddTheSameCustomerOnce) {
  std::vector<Run> runs = StartAll(20, SameScript);
  WaitAll(runs, std::chrono::seconds(40));
  int told = 0;
  for (const Run& r : runs) {
    std::string screen = ReadFileBytes(r.screen_file);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << screen;
    if (screen.find(" * Customer Already On File * ") != std::string::npos) ++told;
  }
  EXPECT_EQ(told, 19);
  EXPECT_EQ(CountKey(kCustomers, 1, "5554444"), 1);
  EXPECT_EQ(CountKey(kCustomers, 2, "HARRIS JO "), 1);
  EXPECT_EQ(Entries(kCustomers).size(), 2u);
  int rec = FindKey(kCustomers, 1, "5554444");
  ASSERT_EQ(rec, 1);
  EXPECT_EQ(ReadCustomer(rec)->lastName, "HARRIS");
  EXPECT_EQ(DataBytes(kCustomers).size(), static_cast<size_t>(kCustomerRecordLength));
  IndexCheckResult check = Check(kCustomers);
  EXPECT_TRUE(check.ok) << check.fault;
}

}  // namespace
}  // namespace qz
