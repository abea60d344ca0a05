// The data-aware check: a sound store passes; each kind of index entry that
// names a record that does not hold it is a fault, a partial last record is
// a fault, and a live record outside the index is only a note.  The store
// check adds the references: orphaned tickets, postings and items, a code
// change carried half-way, and journals left pending, each with its report.
// A damaged file table stops a program at start-up with the row and the
// fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "data/data_check.h"
#include "data/index_kit.h"
#include "platform/ofd_lock.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

// Builds a small store with known record numbers, damages it in one exact way and compares the
// check's report with expected texts and counts. Keyed checks read indexes and data files through
// the file table; the store check also follows references between files and looks at pending
// journals. Damage is done by overwriting bytes, by using the record and index modules directly,
// or by a forked station stopped in mid-insert. The tests share the fixture's directory and its
// file number 1, which a test closes again before it runs the check.
constexpr int kCustomers = 1;

class DataCheckTest : public StoreTest {
 protected:
  // The order of these adds fixes the record numbers the tests expect: ADAMS is customer 1 and
  // BAKER 2, so 3 is the next free record, and the next ticket or posting becomes record 2 of its
  // file. The name key is the last name filled to seven places and three letters of the first
  // name, as in "ADAMS  ANN".
  void SetUp() override {
    StoreTest::SetUp();
    AddCustomer({"5551111", "ADAMS", "ANN", "A"});
    AddCustomer({"5552222", "BAKER", "BOB"});
    AddTicket(1, "100", "5551111", "ADAMS  ANN");
    AddArItem(kRowArPostings, "5551111", "ADAMS  ANN", "C", "77");
  }
  std::string CustomerPath() { return dir_ + "/QzC1.Dat"; }
  // Overwrites in place, since opening for both reading and writing does not truncate. Bytes put
  // at the end lengthen the file. The stream closes on return, so the check sees the change.
  void Patch(int64_t offset, const std::string& bytes) {
    std::fstream f(CustomerPath(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(DataCheckTest, SoundStorePasses) {
  DataCheckReport r = CheckKeyedData(p_->run.FileTable);
  EXPECT_TRUE(r.ok()) << r.faults[0];
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(r.files, 5);
  // Two customers with two keys each give 4 entries, and 3 + 1 + 1 bring the total to 9.
  EXPECT_EQ(r.entries, 2u * 2 + 3 + 1 + 1);  // and the daily file's end record
}

TEST_F(DataCheckTest, EachMismatchIsAFault) {
  struct Case {
    const char* what;
    const char* fault;
  } cases[] = {
      {"entry of an unwritten record",
       "entry 1 \"5553333\" names record 3, beyond the 2 records of the file"},
      {"records swapped", "entry 1 \"5551111\" names record 1, whose key 1 is \"5552222\""},
      {"indexed record marked deleted", "names record 2, which holds no live record"},
      {"partial last record", "its size, 500 bytes, is not a whole number of 248-byte records"},
  };
  // Only the data file is put back before each case. The index entry that case 0 inserts stays for
  // the later ones, so the expected text is looked for among all the faults and not just in the
  // first.
  const std::string sound = DataBytes(kCustomers);
  for (int i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    { std::ofstream(CustomerPath(), std::ios::binary | std::ios::trunc) << sound; }
    if (i == 0) {
      p_->idx.IdxOpen(1, "G:QzC1.IDX", "F:QzC1.Dat", 248);
      // Inserts keys without writing a record, so the index names record 3 while the file still
      // holds 2.
      p_->idx.IdxKeyOp("I", 1, "5553333\\NOBODY X  ");
      p_->files.CloseFile(1);
      p_->idx.IdxFileOp("K", 1);
    } else if (i == 1) {
      // The index is untouched, so the entry "5551111" still names record 1, which now holds
      // BAKER's "5552222".
      Patch(0, sound.substr(248, 248) + sound.substr(0, 248));
    } else if (i == 2) {
      // Offset 248 is the first byte of record 2, its status.
      Patch(248, "D");
    } else {
      // Four bytes after two full records: 2 * 248 + 4 = 500, the size in the expected fault.
      Patch(2 * 248, "half");
    }
    DataCheckReport r = CheckKeyedData(p_->run.FileTable);
    // Must stop the test here, because the lines below read the first fault.
    ASSERT_FALSE(r.ok());
    bool named = false;
    for (const std::string& f : r.faults) named |= f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(named) << r.faults[0];
    EXPECT_EQ(r.faults[0].rfind("customers (F:QzC1.Dat): ", 0), 0u) << r.faults[0];
  }
}

// What a process killed between the record write and the insert leaves.
TEST_F(DataCheckTest, LiveRecordOutsideTheIndexIsANote) {
  CustomerRecord c(p_->files, p_->net);
  ASSERT_TRUE(c.CustomerOpen(p_->idx, p_->run.FileTable).ok());
  c.CustomerDefaults("07/04/88", "1");
  c.code = "5554444";
  // Writes the record one past the last and inserts no key for it.
  ASSERT_TRUE(c.CustomerWrite(3).ok());
  p_->files.CloseFile(1);
  p_->idx.IdxFileOp("K", 1);
  // The second argument limits the check to one index, and its case need not match the table's
  // "G:QzC1.IDX".
  DataCheckReport r = CheckKeyedData(p_->run.FileTable, "g:qzc1.idx");
  EXPECT_TRUE(r.ok()) << r.faults[0];
  EXPECT_EQ(r.files, 1);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("record 3 (\"5554444\") is live but not in the index"),
            std::string::npos)
      << r.notes[0];
}

// A station inserting a customer's keys that stops (or, with pause, stays)
// after writing one node: its journal is pending on the customer index.
pid_t InsertCutShort(bool pause) {
  // The child sends one byte when it reaches the wanted point, so the parent knows the node is
  // written before it goes on.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    IndexWriteOptions o;
    o.at_point = [&](IndexWritePoint point) {
      if (point != IndexWritePoint::kNodeWritten) return;
      if (write(ready[1], "x", 1) != 1) _exit(3);
      if (pause)
        for (;;) ::pause();
      // Leaves at once, without unwinding the insert or running destructors, so the journal stays
      // pending.
      _exit(9);
    };
    IndexKit kit(OfdLockTable::ForProcess(), o);
    kit.Open(1, "G:QzC1.IDX");
    kit.Insert(1, {"5557777", "CUT    SH"});
    // Reached only if the insert never came to the wanted point; no byte was sent, and the caller
    // gets -1.
    _exit(1);
  }
  // The parent's own write end must be closed first, or the read would wait for ever on a child
  // that ended without sending.
  close(ready[1]);
  char c = 0;
  if (read(ready[0], &c, 1) != 1) c = 0;
  close(ready[0]);
  // A paused child is still alive on return, and the caller must kill and reap it.
  if (!pause) waitpid(pid, nullptr, 0);
  return c == 'x' ? pid : -1;
}

// Each damaged store and the report the store check gives on it.
TEST_F(DataCheckTest, EachDamagedStoreGivesItsReport) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* line;  // a fault, or with ok a pending or note line, holding this
    bool ok;
    // Rows that give only four numbers expect no stale names.
    int orphaned, half_carried, played_back, pending, stale_names = 0;
  };
  // Set by the last case's damage through a reference and read by the loop after the check.
  pid_t running = -1;
  const Case cases[] = {
      {"orphan ticket", [this] { AddTicket(1, "200", "5559999", "NOBODY X  "); },
       "tickets: record 2 (drop-in ticket 200) names customer \"5559999\", which no customer has",
       false, 1, 0, 0, 0},
      {"orphan posting", [this] { AddArItem(kRowArPostings, "5559999", "NOBODY X", "C", "5"); },
       "A/R postings: record 2 (posting \"5559999   C        5\") names customer \"5559999\"",
       false, 1, 0, 0, 0},
      {"orphan item", [this] { AddArItem(kRowArCurrentItems, "5559999", "NOBODY X", "C", "6"); },
       "A/R current items: record 1 (current item \"5559999   C        6\") names customer", false,
       1, 0, 0, 0},
      {"half-carried code",
       [this] {
         // One ticket is under the new code; a ticket and a posting with the same name key are
         // still under the old one. That makes 1 record carried and 2 left, which count as two
         // orphans and one half-carried change.
         AddCustomer({"5554444", "CARTER", "CAL", "A"});
         AddTicket(1, "300", "5554444", "CARTER CAL");
         AddTicket(2, "301", "5550004", "CARTER CAL");
         AddArItem(kRowArPostings, "5550004", "CARTER CAL", "C", "9");
       },
       "customer \"5554444\" (name key \"CARTER CAL\"): a code change from \"5550004\" carried "
       "half-way: 1 record under \"5554444\", 2 records still under \"5550004\", which names no "
       "customer (A/R postings 1, tickets 1)",
       false, 2, 1, 0, 0},
      {"picked-up tickets of a deleted customer",
       [this] { AddTicket(2, "400", "5558888", "GONE   GG "); },
       "1 picked-up ticket names customer \"5558888\", which no customer has", true, 0, 0, 0, 0},
      {"name change not carried into a ticket",
       [this] { AddTicket(2, "500", "5551111", "ADAMS  AL "); },
       "tickets: record 2 (picked-up ticket 500) of customer \"5551111\" carries the name key "
       "\"ADAMS  AL\", not the customer's \"ADAMS  ANN\"",
       true, 0, 0, 0, 0, 1},
      {"pending journal of a stopped station", [] { ASSERT_GT(InsertCutShort(false), 0); },
       ": a step a stopped station left unfinished was played back", true, 0, 0, 1, 0},
      {"pending journal of a running station",
       [&running] { ASSERT_GT(running = InsertCutShort(true), 0); },
       ": a running station's step is writing the store; not checked", true, 0, 0, 0, 1},
  };
  // Kept beside the store directory, not in it, because that directory is removed before each
  // case. The process id keeps test processes running together apart.
  const std::string pristine =
      std::filesystem::path(dir_).parent_path().string() + "/pristine-" + std::to_string(getpid());
  std::filesystem::copy(dir_, pristine, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::copy(pristine, dir_, std::filesystem::copy_options::recursive);
    // The old working directory was removed, and the new one of the same name is a different
    // directory, so relative names work only after entering it again.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    c.damage();
    DataCheckReport r = CheckStoreData(p_->run.FileTable);
    // The station must live until the check is done, or its step would count as a stopped one's.
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
      running = -1;
    }
    // This can also fail when the report is ok, so the first fault is read only if there is one.
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.faults[0]);
    std::string all;
    for (const auto* lines : {&r.faults, &r.pending, &r.notes})
      for (const std::string& l : *lines) all += l + "\n";
    EXPECT_NE(all.find(c.line), std::string::npos) << all;
    EXPECT_EQ(r.orphaned, c.orphaned) << all;
    EXPECT_EQ(r.half_carried, c.half_carried) << all;
    EXPECT_EQ(r.played_back, c.played_back) << all;
    EXPECT_EQ(static_cast<int>(r.pending.size()), c.pending) << all;
    EXPECT_EQ(r.stale_names, c.stale_names) << all;
    EXPECT_EQ(r.torn, 0) << all;
  }
  std::filesystem::remove_all(pristine);
}

TEST_F(DataCheckTest, IdxtoolReportsEachMismatch) {
  Patch(0, "D");
  // The echo runs whatever the tool returns, so the shell gives 0 and the tool's own exit code
  // becomes the last line of the output, the 1 expected below.
  std::string cmd = "cd " + dir_ + " && " + std::string(QZ_BIN_DIR) +
                    "/idxtool check --data QZC1.IDX > out.txt; echo $? >> out.txt";
  ASSERT_EQ(Shell(cmd), 0);
  std::ifstream in(dir_ + "/out.txt");
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One changed byte gives two faults, since both keys of ADAMS name record 1.
  EXPECT_NE(out.find("FAULT: customers (F:QzC1.Dat): entry 1 \"5551111\" names record 1, which "
                     "holds no live record\nFAULT: customers (F:QzC1.Dat): entry 2 \"ADAMS  "
                     "ANN\" names record 1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("QZC1.IDX: 1 file, 4 entries, 2 records, 2 faults, 0 notes\n1\n"),
            std::string::npos)
      << out;
}

TEST_F(DataCheckTest, DamagedFileTableStopsAProgram) {
  std::ifstream in(dir_ + "/Qz1.Mas", std::ios::binary);
  std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = table.find(",248,");
  ASSERT_NE(at, std::string::npos);
  // The same width, so the rest of the table keeps its place; the commas make the search match a
  // whole value.
  table.replace(at, 5, ",249,");
  std::ofstream(dir_ + "/Qz1.Mas", std::ios::binary | std::ios::trunc) << table;
  const std::string before = DataBytes(kCustomers);
  RunResult r = Custmnt("3{TAB}");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.screen.find("File table row 1 (QzC1.Dat): record length 249"), std::string::npos)
      << r.screen;
  // The program must stop before it writes to the customer file.
  EXPECT_EQ(DataBytes(kCustomers), before);
}

}  // namespace
}  // namespace qz
