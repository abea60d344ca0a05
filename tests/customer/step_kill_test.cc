// A customer add and a code change are each one step of the station
// journal: killed before every write the journal makes in them, the next
// program finds the store byte for byte as before the step or as after it
// -- never a live customer that no index names, never a code carried into
// some tickets, postings and items but not others.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "customer/maint.h"
#include "customer/new_customer.h"
#include "data/data_check.h"
#include "data/journal.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

enum class ChangeResult { kNotRead, kDone, kRefused };

// Changes customer ADAMS ANN (record rec) from code 5551111 to 5553333 as
// customer maintenance saves a change: the customer and the carrying of the
// code into its tickets, postings and items, one step.
ChangeResult ChangeAdamsCode(Program& p, int rec) {
  CustomerMaint m(p);
  m.MenuOption = kOptionChange;
  CustomerRecord& c = m.customer;
  c.customerChannel = 1;
  if (!c.CustomerOpen(p.idx, p.run.FileTable).ok() || !c.CustomerRead(rec).ok())
    return ChangeResult::kNotRead;
  c.code = "5553333";
  CustomerChange change;
  change.record = static_cast<int16_t>(rec);
  change.old_code = "5551111";
  change.old_name_key = "ADAMS  ANN";
  change.new_name_key = "ADAMS  ANN";
  change.code_changed = true;
  return SaveChangeAsOneStep(m, change).done.ok() ? ChangeResult::kDone : ChangeResult::kRefused;
}

namespace fs = std::filesystem;
constexpr int kCustomers = 1, kTickets = 2, kCurrentItems = 8, kPostings = 9;

int g_kill_at = 0;
void KillAt(int count) {
  if (count == g_kill_at) raise(SIGKILL);
}
int g_ticks = 0;
void CountTicks(int count) { g_ticks = count; }

// Every file of the store but the journals' own.
std::map<std::string, std::string> StoreFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.rfind("QZSTEP.", 0) == 0 || e.path().extension() == ".JNL")
      continue;
    out[name] = ReadFileBytes(e.path().string());
  }
  return out;
}

void PutBack(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

class StepKillTest : public StoreTest {
 protected:
  // Runs step in a child: killed before journal write `kill_at`, or (0)
  // to its end, when the count of the journal's writes is returned.
  int RunChild(int kill_at, const std::function<bool()>& step) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      g_kill_at = kill_at;
      SetJournalIoHook(kill_at == 0 ? CountTicks : KillAt);
      bool ok = step();
      SetJournalIoHook(nullptr);
      int ticks = g_ticks;
      if (write(fds[1], &ticks, sizeof ticks) != sizeof ticks) _exit(3);
      _exit(ok ? 0 : 2);
    }
    close(fds[1]);
    int status = 0, ticks = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (read(fds[0], &ticks, sizeof ticks) != sizeof ticks) ticks = -1;
    close(fds[0]);
    if (kill_at == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << "the step ran to its end: " << status;
    }
    return ticks;
  }

  // Kills the step at every point; the next program (a fresh journal of
  // the store) must find the store as before or as after.
  // check runs after every kill's play-back, check_after after the step ran
  // to its end.
  void KillEverywhere(
      const std::function<bool()>& step, const std::function<void()>& check = [] {},
      const std::function<void()>& check_after = [] {}) {
    const auto before = StoreFiles(dir_);
    const int total = RunChild(0, step);
    ASSERT_GT(total, 2);
    const auto after = StoreFiles(dir_);
    check_after();
    ASSERT_NE(before, after);
    int undone = 0, done = 0;
    for (int k = 1; k <= total; ++k) {
      SCOPED_TRACE("killed before journal write " + std::to_string(k) + " of " +
                   std::to_string(total));
      PutBack(dir_, before);
      RunChild(k, step);
      Journal next(".");
      ASSERT_TRUE(next.Scan().ok());
      const auto now = StoreFiles(dir_);
      if (now == before) {
        ++undone;
      } else {
        EXPECT_TRUE(now == after) << "neither before nor after the step";
        ++done;
      }
      DataCheckReport r = CheckKeyedData(p_->run.FileTable);
      EXPECT_TRUE(r.ok()) << (r.faults.empty() ? "" : r.faults[0]);
      check();
    }
    EXPECT_GT(undone, 0);
  }
};

TEST_F(StepKillTest, KilledAddLeavesNoLiveUnindexedRecord) {
  AddCustomer({"5551111", "ADAMS", "ANN"});
  KillEverywhere(
      [&] {
        Program& p = *p_;
        CustomerRecord c(p.files, p.net);
        if (!c.CustomerOpen(p.idx, p.run.FileTable).ok()) return false;
        c.CustomerDefaults("07/04/88", "1");
        c.code = "5552222";
        c.lastName = "BAKER";
        c.firstName = "BOB";
        return AddNewCustomer(c, p.files, p.idx.kit, p.net).outcome == NewCustomerOutcome::kAdded;
      },
      [&] {
        // Every live customer on file is named by both keys of the index.
        const std::string data = DataBytes(kCustomers);
        size_t live = 0;
        for (size_t at = 0; at + 248 <= data.size(); at += 248) live += data[at] == 'O';
        EXPECT_EQ(Entries(kCustomers).size(), 2 * live);
      });
}

TEST_F(StepKillTest, KilledCodeChangeIsAllOrNothing) {
  const int rec = AddCustomer({"5551111", "ADAMS", "ANN", "A"});
  AddTicket(1, "100", "5551111", "ADAMS  ANN");
  AddTicket(2, "101", "5551111", "ADAMS  ANN");
  AddArItem(kPostings, "5551111", "ADAMS  ANN", "C", "45");
  AddArItem(kCurrentItems, "5551111", "ADAMS  ANN", "C", "46");
  AddArItem(kCurrentItems, "5551111", "ADAMS  ANN", "P", "47");
  auto step = [&] { return ChangeAdamsCode(*p_, rec) == ChangeResult::kDone; };
  auto carried = [&] {
    // The step done: the new code everywhere, the old one nowhere.
    EXPECT_NE(FindKey(kCustomers, 1, "5553333"), 0);
    EXPECT_EQ(FindKey(kCustomers, 1, "5551111"), 0);
    for (int row : {kTickets, kPostings, kCurrentItems})
      for (const IndexEntryText& e : Entries(row))
        EXPECT_EQ(e.key.find("5551111"), std::string::npos) << row << ": " << e.key;
  };
  KillEverywhere(
      step, [] {}, carried);
}

// A code change under a file size limit that one write after another runs
// into: the store is as before or as after, and a change that is not all
// there never ends as a success (the step says why, or the program stops
// with the write's error).
TEST_F(StepKillTest, CodeChangeUnderASizeLimitIsAllOrNothingAndSaysSo) {
  const int rec = AddCustomer({"5551111", "ADAMS", "ANN", "A"});
  AddTicket(1, "100", "5551111", "ADAMS  ANN");
  AddArItem(kPostings, "5551111", "ADAMS  ANN", "C", "45");
  AddArItem(kCurrentItems, "5551111", "ADAMS  ANN", "C", "46");
  const auto before = StoreFiles(dir_);
  int refused = 0;
  for (rlim_t limit : {200, 700, 1100, 2100, 3000, 4200, 6000, 9000, 1 << 20}) {
    SCOPED_TRACE(limit);
    PutBack(dir_, before);
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      const ChangeResult r = ChangeAdamsCode(*p_, rec);
      _exit(r == ChangeResult::kDone ? 0 : r == ChangeResult::kRefused ? 2 : 9);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    Journal next(".");
    ASSERT_TRUE(next.Scan().ok());
    const bool old_code = FindKey(kCustomers, 1, "5551111") != 0;
    if (WEXITSTATUS(status) == 0) {
      EXPECT_FALSE(old_code);
    } else {
      ++refused;
      EXPECT_EQ(StoreFiles(dir_), before) << "exit " << WEXITSTATUS(status);
    }
    for (int row : {kTickets, kPostings, kCurrentItems})
      for (const IndexEntryText& e : Entries(row))
        EXPECT_EQ(e.key.find(old_code ? "5553333" : "5551111"), std::string::npos) << e.key;
    DataCheckReport r = CheckKeyedData(p_->run.FileTable);
    EXPECT_TRUE(r.ok()) << (r.faults.empty() ? "" : r.faults[0]);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qz
