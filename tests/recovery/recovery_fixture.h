// A store for the file recovery tests: the shared store fixture, records
// written straight into the data files through the record modules (so the
// index is whatever the test makes of it), and a headless program state
// with a key script running the recoveries.
#ifndef QZ_TESTS_RECOVERY_RECOVERY_FIXTURE_H_
#define QZ_TESTS_RECOVERY_RECOVERY_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/index_check.h"
#include "data/records/customer.h"
#include "frame/program.h"
#include "platform/paths.h"
#include "recovery/filefix.h"
#include "setup/store_maker.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz::testing {

namespace fs = std::filesystem;

inline std::string Slurp(const std::string& path) { return ReadFileBytes(path); }
inline void Spill(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

struct Person {
  std::string code, last, first;
  std::string status = "O";
};

// Ten customers, ADAMS to JONES, codes 5551001 to 5551010; the fifth
// (EVANS) marked deleted.
inline std::vector<Person> TenPeople() {
  static const char* const kLast[] = {"ADAMS",  "BAKER", "CLARK", "DAVIS", "EVANS",
                                      "FOSTER", "GRANT", "HAYES", "IRWIN", "JONES"};
  std::vector<Person> people;
  for (int i = 0; i < 10; ++i)
    people.push_back({"555" + std::to_string(1001 + i), kLast[i], "PAT"});
  people[4].status = "D";
  return people;
}

// The shared store (tests/support/store_fixture.h) with one workstation, as
// mkstore makes it by default, and a file recovery over a fresh program.
class RecoveryTest : public StoreTest {
 protected:
  int stations() const override { return 1; }
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    NewProgram("");
  }
  void TearDown() override {
    fix_.reset();
    readers_.clear();
    StoreTest::TearDown();
  }

  // A fresh headless program (and recovery) with the key script.
  FileFix& NewProgram(const std::string& keys) {
    fix_.reset();
    p_.reset();
    p_ = std::make_unique<Program>(UiOptions::Headless(keys));
    Status s = ReadFileTable(p_->files, &p_->run.FileTable);
    EXPECT_TRUE(s.ok()) << s.message();
    p_->run.Today = p_->ui.Today = "07/04/88";
    p_->run.stationNumber() = " 1";
    fix_ = std::make_unique<FileFix>(*p_);
    return *fix_;
  }

  FileNames Names(int row) {
    FileNames n;
    BuildFileNames(p_->run.FileTable, row, &n);
    return n;
  }
  static std::string Host(const std::string& dos) { return ResolveDosName(dos).path; }
  std::string Bytes(int row) { return Slurp(Host(Names(row).dataFileName)); }

  // Customers written as records 1, 2, ... of the customer file (no keys).
  void WriteCustomers(const std::vector<Person>& people) {
    Program p;
    CustomerRecord c(p.files, p.net);
    c.customerChannel = 5;
    FileNames n = Names(kRowCustomer);
    ASSERT_TRUE(p.files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
    ASSERT_TRUE(c.CustomerDefineFields().ok());
    for (size_t i = 0; i < people.size(); ++i) {
      c.CustomerDefaults("07/04/88", "1");
      c.code = people[i].code;
      c.lastName = people[i].last;
      c.firstName = people[i].first;
      c.status = people[i].status;
      ASSERT_TRUE(c.CustomerWrite(static_cast<int>(i) + 1).ok());
    }
    p.files.CloseFile(5);
  }
  // Overwrites byte `offset` (from 0) of record r of a row's data file.
  void Damage(int row, int r, int offset, char byte) {
    FileNames n = Names(row);
    std::string b = Slurp(Host(n.dataFileName));
    b[static_cast<size_t>((r - 1) * n.recordLength + offset)] = byte;
    Spill(Host(n.dataFileName), b);
  }
  std::unique_ptr<CustomerRecord> ReadCustomer(int r) {
    auto p = std::make_unique<Program>();
    auto c = std::make_unique<CustomerRecord>(p->files, p->net);
    c->customerChannel = 5;
    FileNames n = Names(kRowCustomer);
    EXPECT_TRUE(p->files.OpenRecordFile(5, n.dataFileName, n.recordLength).ok());
    EXPECT_TRUE(c->CustomerDefineFields().ok());
    c->CustomerRead(r);
    p->files.CloseFile(5);
    readers_.push_back(std::move(p));
    return c;
  }

  std::unique_ptr<FileFix> fix_;
  std::vector<std::unique_ptr<Program>> readers_;
};

}  // namespace qz::testing

#endif  // QZ_TESTS_RECOVERY_RECOVERY_FIXTURE_H_
