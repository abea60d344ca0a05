// The shared store of the program tests (customer maintenance, the roll):
// made empty by the store maker in a fresh temporary directory (which
// becomes the current directory), filled through the record modules and the
// index layer, and runs of the built programs on it with key scripts and
// screen dumps.
#ifndef QZ_TESTS_SUPPORT_STORE_FIXTURE_H_
#define QZ_TESTS_SUPPORT_STORE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/index_check.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "frame/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {

struct RunResult {
  int exit_code = -1;
  std::string screen;              // the screen dump: 25 lines
  std::string errors;              // what the program wrote on standard error
  std::string Row(int row) const;  // line `row` (1..25) of the dump
  // Line `row` with one byte per screen column: each frame character "#".
  std::string Columns(int row) const;
};

// Runs a built program (QZ_BIN_DIR) in dir with the key script; station 0
// means no network.  The run is stopped after 60 seconds.
RunResult RunProgram(const std::string& program, const std::string& dir, const std::string& keys,
                     int station = 0);

bool HaveTmux();

// A program in a real 80x25 terminal: a tmux server of its own running the
// command in dir (with the test's run date), keys sent by tmux key names.
class TmuxSession {
 public:
  TmuxSession(const std::string& dir, const std::string& command);
  ~TmuxSession();
  bool ok() const { return ok_; }
  void Send(const std::string& key);
  std::string Pane();
  // Waits (up to 10 seconds) until the pane shows the text; returns the last
  // capture.
  std::string WaitFor(const std::string& text);

 private:
  std::string base_;
  bool ok_ = false;
};

struct CustomerSeed {
  std::string code, last, first, type = "C";
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Demo customers mkstore writes into the store (none by default).
  virtual int demo_customers() const { return 0; }
  // Workstation total of the store.
  virtual int stations() const { return 2; }

  // Writes a customer with both keys; returns its record number.
  int AddCustomer(const CustomerSeed& c);
  // Writes a ticket of a customer (code 1, name key) with all three keys.
  int AddTicket(int16_t status, const std::string& number, const std::string& code,
                const std::string& name_key);
  // Writes an A/R posting (row 9) or current item (row 8).
  int AddArItem(int row, const std::string& code, const std::string& name_key,
                const std::string& type, const std::string& document);

  // Readies another program state over the store, as start-up would: the
  // store's file table, the test's run date, branch 1.
  static void OnStore(Program& p);

  RunResult Custmnt(const std::string& keys, int station = 0) {
    return RunProgram("custmnt", dir_, keys, station);
  }

  // A record read back through its record module.
  std::unique_ptr<CustomerRecord> ReadCustomer(int rec);
  std::unique_ptr<TicketRecord> ReadTicket(int rec);
  std::unique_ptr<ArItemRecord> ReadArItem(int row, int rec);

  // Index of a file-table row: every entry (key number, key, record), and
  // the checker's verdict.
  std::vector<IndexEntryText> Entries(int row);
  IndexCheckResult Check(int row);
  // Record of the customer under key 1 (code) or key 2 (name key); 0 when
  // there is none.
  int FindKey(int row, int keyno, const std::string& key);
  // How many entries of key number keyno carry key (duplicates count).
  int CountKey(int row, int keyno, const std::string& key);
  // The bytes of a data file of a row.
  std::string DataBytes(int row);

  std::unique_ptr<TempDir> temp_;
  std::string dir_;
  std::string old_cwd_;
  std::unique_ptr<Program> p_;  // the test's own program state over the store
};

}  // namespace qz

#endif  // QZ_TESTS_SUPPORT_STORE_FIXTURE_H_
