// A file whose recovery was cut off is half rebuilt, and the next program
// that opens it (file recovery when it starts, or any other) puts its old
// state back first: the half-rebuilt file is never read, and afterwards the
// file is there as before the recovery and customer maintenance works on it
// again.
// Likewise a billing-cycle roll that stopped part-way keeps file recovery
// off the customers and their current items until the roll is finished.
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "ar/roll_journal.h"
#include "data/record_file.h"
#include "print/sorted_extract.h"
#include "recovery/keep_aside.h"
#include "tests/recovery/recovery_fixture.h"

namespace qz::testing {
namespace {

// Every file of the store with its bytes, the screen dump left out.
std::map<std::string, std::string> StoreBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    // The stations' journals are standing files of the store.
    if (name.find("screen.txt") == std::string::npos && name.rfind("QZSTEP.", 0) != 0 &&
        !name.ends_with(".QZP"))
      out[name] = Slurp(e.path());
  }
  return out;
}

constexpr const char* kAddGreen =
    "26667777{CR}GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}"
    "S";

// A store's files as a play-back leaves them equal: the index's own journal
// left out, whose change counter the play-back moves on (so that readers
// see the pair changed).
std::map<std::string, std::string> Played(std::map<std::string, std::string> files) {
  files.erase("QzC1.JNL");
  return files;
}

// The customer recovery killed as its rebuild began: the old state kept,
// the files half rewritten, the recovering program gone.
void CutOffCustomerRecovery() {
  pid_t pid = fork();
  if (pid == 0) {
    KeepAside cut("F:QzC1.Dat");
    const bool kept =
        cut.Keep({"F:QzC1.Dat", "F:QzC1.IDX", "F:QzC1.MAP", "F:QzC1.JNL"}, {"F:QzC1.REJ"}).ok();
    Spill("QzC1.Dat", Slurp("QzC1.Dat").substr(0, 300) + std::string(200, 'x'));
    _exit(kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// No program ever works on the half-rebuilt file: customer maintenance
// either refuses it, says so and changes nothing, or plays the recovery's
// journal back first and works on the file as it was; file recovery, when
// it starts, always plays it back.
TEST_F(RecoveryTest, ACutOffRecoveryKeepsOtherProgramsOffTheFileUntilItIsPutBack) {
  AddCustomer({"5551001", "ADAMS", "PAT"});
  AddCustomer({"5551002", "BAKER", "LEE"});
  fix_.reset();
  p_.reset();  // the test's own program lets go of the store
  const auto before_recovery = StoreBytes(dir_);
  KeepAside kept("F:QzC1.Dat");
  CutOffCustomerRecovery();
  ASSERT_TRUE(kept.Pending());
  const auto cut_off = StoreBytes(dir_);
  Program station;
  EXPECT_EQ(station.files.OpenRecordFile(5, "F:QzC1.Dat", 248).message(),
            "Recovery Of F:QzC1.Dat Not Finished - Run File Recovery");
  RunResult r = RunProgram("custmnt", dir_, "1");
  if (kept.Pending()) {
    EXPECT_NE(r.screen.find("Recovery Of F:QzC1.Dat Not Finished - Run File Recovery"),
              std::string::npos)
        << r.screen;
    EXPECT_TRUE(StoreBytes(dir_) == cut_off);
  } else {
    EXPECT_TRUE(Played(StoreBytes(dir_)) == Played(before_recovery)) << r.screen;
  }
  CutOffCustomerRecovery();
  ASSERT_TRUE(kept.Pending());
  RunProgram("filefix", dir_, "");
  EXPECT_FALSE(kept.Pending());
  EXPECT_TRUE(Played(StoreBytes(dir_)) == Played(before_recovery));
  RunResult added = Custmnt(kAddGreen);
  EXPECT_NE(added.Row(25).find("Enter Phone #"), std::string::npos) << added.screen;
  NewProgram("");
  EXPECT_NE(FindKey(kRowCustomer, 1, "6667777"), 0);
  EXPECT_NE(FindKey(kRowCustomer, 1, "5551002"), 0);
}

class RollGuardTest : public RecoveryTest {
 protected:
  int stations() const override { return 2; }
};

// A roll that stopped part-way is finished from its extract's record
// numbers, which a customer or current-item recovery would move: both are
// refused, naming the station, and change nothing; another recovery runs.
// Once the roll is finished, the customer recovery runs.
TEST_F(RollGuardTest, AnUnfinishedRollKeepsTheCustomerAndItemRecoveriesOff) {
  const int first = AddCustomer({"5551001", "ADAMS", "PAT", "A"});
  const int second = AddCustomer({"5551002", "BAKER", "LEE", "A"});
  const int damaged = AddCustomer({"5551003", "CLARK", "SAM"});
  AddArItem(kRowArCurrentItems, "5551001", "ADAMSPAT", "C", "101");
  const int posting = AddArItem(kRowArPostings, "5551002", "BAKERLEE", "C", "102");
  Damage(kRowCustomer, damaged, 5, '\x01');
  Damage(kRowArPostings, posting, 5, '\x01');
  const std::string customers = Names(kRowCustomer).dataFileName;
  const std::string journal_file = Host(RollJournalName(customers, "2"));
  const std::string rejects = Host(FileFix::RejectFileName(customers));
  const std::string posting_rejects =
      Host(FileFix::RejectFileName(Names(kRowArPostings).dataFileName));
  // Station 2's roll as it stands after its first customer: its extract,
  // and its journal written by the roll's own journal module.
  Spill(Host(ExtractFileName(customers, "2")),
        EncodeInt16(static_cast<int16_t>(first)) + EncodeInt16(static_cast<int16_t>(second)));
  RollJournal j;
  j.roll_date = "070488";
  j.count = 2;
  RollJournalFile journal;
  journal.Create(RollJournalName(customers, "2"), j);
  j.done = 1;
  j.updated = 1;
  journal.Write(j);
  fix_.reset();
  p_.reset();
  const auto before = StoreBytes(dir_);

  for (const char* keys : {"1{TAB}N", "6{TAB}"}) {
    RunResult r = RunProgram("filefix", dir_, keys);
    EXPECT_NE(r.Row(22).find("Billing Cycle Roll At Station 2 Not Finished - Finish It First"),
              std::string::npos)
        << keys << "\n"
        << r.screen;
    EXPECT_TRUE(StoreBytes(dir_) == before) << keys;
  }
  RunResult r = RunProgram("filefix", dir_, "5{TAB}");
  EXPECT_EQ(r.screen.find("Not Finished"), std::string::npos) << r.screen;
  EXPECT_TRUE(fs::exists(posting_rejects));

  r = RunProgram("arroll", dir_, "+", 2);
  EXPECT_FALSE(fs::exists(journal_file)) << r.screen;
  EXPECT_FALSE(fs::exists(rejects));
  r = RunProgram("filefix", dir_, "1{TAB}N");
  EXPECT_EQ(r.screen.find("Not Finished"), std::string::npos) << r.screen;
  EXPECT_EQ(Slurp(rejects).substr(0, 6), "    " + std::to_string(damaged) + " ");
  NewProgram("");
  EXPECT_EQ(ReadCustomer(second)->cycleRollDate, "070488");  // rolled, then recovered
}

}  // namespace
}  // namespace qz::testing
