// Saves killed or refused at every point: a change stopped after each of
// its steps is played back to exactly what was before; an add run under a
// file size limit that each of its writes in turn runs into leaves the
// customer wholly on file or not at all; and a few seeded kill -9 trials of
// the crash-trial tool leave nothing torn.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <fstream>
#include <string>

#include "customer/customer_steps.h"
#include "data/data_check.h"
#include "data/rewrite_journal.h"
#include "platform/exit_codes.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

constexpr int kCustomers = 1, kTickets = 2;

class CrashTest : public StoreTest {
 protected:
  void ExpectSound() {
    DataCheckReport r = CheckKeyedData(p_->run.FileTable);
    EXPECT_TRUE(r.ok()) << r.faults[0];
  }
};

// A code change stopped after the journal, after the record write and after
// each key move (the process died there): the next opening of the file plays
// it back, and the file and the index are byte for byte as before.  A journal
// cut short while it was written is dropped.
TEST_F(CrashTest, ChangeStoppedAtEachStepIsUndone) {
  const int rec = AddCustomer({"5551111", "ADAMS", "ANN"});
  AddTicket(1, "100", "5551111", "ADAMS  ANN");
  const std::string data = DataBytes(kCustomers);
  const auto entries = Entries(kCustomers);
  for (int stop = 0; stop <= 4; ++stop) {
    SCOPED_TRACE(stop);
    {
      Program& p = *p_;
      CustomerRecord c(p.files, p.net);
      ASSERT_TRUE(c.CustomerOpen(p.idx, p.run.FileTable).ok());
      ASSERT_TRUE(c.CustomerRead(rec).ok());
      c.code = "5552222";
      c.lastName = "BAKER";
      std::vector<KeyChange> changes = {{1, "5551111", "5552222"}, {2, "ADAMS  ANN", "BAKER  ANN"}};
      ASSERT_TRUE(BeginRewrite(p.files, 1, rec, changes).ok());
      if (stop == 0) {
        // Cut short: half of the journal reached the disk.
        std::string path = dir_ + "/QzC1.RWJ";
        std::ifstream in(path, std::ios::binary);
        std::string j((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << j.substr(0, j.size() / 2);
      }
      if (stop >= 2) {
        ASSERT_TRUE(c.CustomerWriteHeld(rec).ok());
      }
      for (int k = 1; k <= 2 && stop >= 2 + k; ++k) {
        int16_t status = 0, r = 0, off = 0;
        p.idx.kit.Command("R\\" + std::to_string(k) + "\\" + std::to_string(rec) + "\\1\\" +
                              changes[k - 1].old_key + "\\" + changes[k - 1].new_key,
                          status, r, off);
        ASSERT_EQ(status, 0);
      }
      p.files.CloseFile(1);
      p.idx.IdxFileOp("K", 1);
    }
    if (stop >= 2) {
      EXPECT_NE(DataBytes(kCustomers), data);
    }
    // The next station: a customer option, or any program opening the file
    // through the index layer (the billing-cycle roll, a loader).
    if (stop % 2 == 0) {
      Custmnt("1{ESC}");
    } else {
      CustomerRecord next(p_->files, p_->net);
      ASSERT_TRUE(next.CustomerOpen(p_->idx, p_->run.FileTable).ok());
      p_->files.CloseFile(1);
      p_->idx.IdxFileOp("K", 1);
    }
    EXPECT_EQ(DataBytes(kCustomers), data);
    EXPECT_EQ(Entries(kCustomers), entries);
    EXPECT_FALSE(FileExists("F:QzC1.RWJ"));
    ExpectSound();
  }
}

// An add under a file size limit at each write it makes (the record, the
// index nodes, the map): the customer is wholly added or not at all, and a
// limit is said as a write error.
TEST_F(CrashTest, SizeLimitAtEveryWriteOfAnAdd) {
  AddCustomer({"5551111", "ADAMS", "ANN"});
  const std::string script = std::string("25559999{CR}ZED{CR}ZOE{CR}1 MAIN ST{CR}{CR}TOWN{CR}") +
                             "NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S";
  const std::string custmnt = std::string(QZ_BIN_DIR) + "/custmnt";
  const std::string data = DataBytes(kCustomers);
  const auto entries = Entries(kCustomers);
  bool added = false;
  int stopped = 0;  // limits the program stopped at, on the write error
  for (rlim_t limit : {100, 200, 248, 300, 496, 600, 1023, 1500, 2047, 4000, 8000, 1 << 20}) {
    SCOPED_TRACE(limit);
    if (added) break;
    pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen((dir_ + "/err.txt").c_str(), "w", stderr);
      setenv("QZ_KEYS", script.c_str(), 1);
      // The screen goes to a device: a dump file would run into the limit.
      setenv("QZ_SCREEN", "/dev/null", 1);
      setenv("QZ_DATE", "07-04-1988", 1);
      unsetenv("QZ_STATION");
      struct rlimit rl = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      execl(custmnt.c_str(), custmnt.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    std::ifstream in(dir_ + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    added = FindKey(kCustomers, 1, "5559999") != 0;
    if (added) {
      EXPECT_EQ(FindKey(kCustomers, 2, "ZED    ZOE"), FindKey(kCustomers, 1, "5559999"));
    } else {
      // Either the program stopped on the write error with its message, or
      // the index refused the insert with its own and the run went on.
      if (WEXITSTATUS(status) == kExitIoError) {
        ++stopped;
        EXPECT_NE(err.find("Input/output error on "), std::string::npos) << err;
        EXPECT_NE(err.find("file size limit"), std::string::npos) << err;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), kExitScriptEnd) << err;
      }
      EXPECT_EQ(DataBytes(kCustomers), data);
      EXPECT_EQ(Entries(kCustomers), entries);
    }
    ExpectSound();
    Custmnt("1{ESC}");  // the next station finds it sound as well
    ExpectSound();
  }
  EXPECT_TRUE(added) << "no limit let the add through";
  EXPECT_GT(stopped, 0) << "no limit stopped the program on its write error";
}

// A few seeded trials of each kind, killed with SIGKILL at random instants:
// one summary line per kind, and nothing found in any of them.
TEST(CrashTrialTool, SeededKillsLeaveNothingTorn) {
  std::string cmd = std::string(QZ_BIN_DIR) + "/crashtrial --trials 4 --seed 11 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  for (const char* kind : {"index", "add", "name", "change", "delete", "roll", "recovery"}) {
    SCOPED_TRACE(kind);
    const std::string head =
        std::string(kind) + std::string(9 - std::strlen(kind), ' ') + "4 trials";
    size_t at = out.rfind(head, 0) == 0 ? 0 : out.find("\n" + head);
    ASSERT_NE(at, std::string::npos) << out;
    if (at != 0) ++at;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(": 0 torn, 0 orphaned, 0 unindexed, 0 half-carried, 0 pending, 0 left "
                        "behind, 0 differing;"),
              std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace qz
