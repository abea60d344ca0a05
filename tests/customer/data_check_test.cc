// The data-aware check: a sound store passes; each kind of index entry that
// names a record that does not hold it is a fault, a partial last record is
// a fault, and a live record outside the index is only a note.  A damaged
// file table stops a program at start-up with the row and the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "data/data_check.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

constexpr int kCustomers = 1;

class DataCheckTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    AddCustomer({"5551111", "ADAMS", "ANN", "A"});
    AddCustomer({"5552222", "BAKER", "BOB"});
    AddTicket(1, "100", "5551111", "ADAMS  ANN");
    AddArItem(kRowArPostings, "5551111", "ADAMS  ANN", "C", "77");
  }
  std::string CustomerPath() { return dir_ + "/QzC1.Dat"; }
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
  const std::string sound = DataBytes(kCustomers);
  for (int i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    { std::ofstream(CustomerPath(), std::ios::binary | std::ios::trunc) << sound; }
    if (i == 0) {
      p_->idx.IdxOpen(1, "G:QzC1.IDX", "F:QzC1.Dat", 248);
      p_->idx.IdxKeyOp("I", 1, "5553333\\NOBODY X  ");
      p_->files.CloseFile(1);
      p_->idx.IdxFileOp("K", 1);
    } else if (i == 1) {
      Patch(0, sound.substr(248, 248) + sound.substr(0, 248));
    } else if (i == 2) {
      Patch(248, "D");
    } else {
      Patch(2 * 248, "half");
    }
    DataCheckReport r = CheckKeyedData(p_->run.FileTable);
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
  ASSERT_TRUE(c.CustomerWrite(3).ok());
  p_->files.CloseFile(1);
  p_->idx.IdxFileOp("K", 1);
  DataCheckReport r = CheckKeyedData(p_->run.FileTable, "g:qzc1.idx");
  EXPECT_TRUE(r.ok()) << r.faults[0];
  EXPECT_EQ(r.files, 1);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("record 3 (\"5554444\") is live but not in the index"),
            std::string::npos)
      << r.notes[0];
}

TEST_F(DataCheckTest, IdxtoolReportsEachMismatch) {
  Patch(0, "D");
  std::string cmd = "cd " + dir_ + " && " + std::string(QZ_BIN_DIR) +
                    "/idxtool check --data QZC1.IDX > out.txt; echo $? >> out.txt";
  ASSERT_EQ(Shell(cmd), 0);
  std::ifstream in(dir_ + "/out.txt");
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  table.replace(at, 5, ",249,");
  std::ofstream(dir_ + "/Qz1.Mas", std::ios::binary | std::ios::trunc) << table;
  const std::string before = DataBytes(kCustomers);
  RunResult r = Custmnt("3{TAB}");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.screen.find("File table row 1 (QzC1.Dat): record length 249"), std::string::npos)
      << r.screen;
  EXPECT_EQ(DataBytes(kCustomers), before);
}

}  // namespace
}  // namespace qz
