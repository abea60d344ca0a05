// Opening the customer and ticket files through the file table with their
// indexes, as the programs do: insert a record's keys, write it under the
// number the index hands out, find it again by key.
#include <gtest/gtest.h>

#include <string>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/index.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "frame/screen_reporter.h"
#include "screen/ui.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

// Takes a customer and a ticket through the full cycle: create the index, open data file and index
// from the file table, insert the keys, write the record, then search and read it with a second
// object. The index assigns the record number, so the insert has to come before the write. The
// constructor fills the table rows first, because the open calls take drives, names and lengths
// from them.
class OpenTest : public RecordTest {
 protected:
  OpenTest() {
    SetRow(kRowCustomer, "248", "QZC1.DAT", "10");
    SetRow(kRowTicket, "256", "QZR1.DAT", "17");
  }
  // Columns used here: 1 is the drive of the data file, 2 the drive of the index, 4 the record
  // length, 5 the file name and 6 the key length.
  void SetRow(int row, const char* length, const char* name, const char* key_length) {
    auto& r = table_.cell[row];
    r[1] = "F";
    r[2] = "G";
    r[4] = length;
    r[5] = name;
    r[6] = key_length;
  }
  // Closes the new index again, since CustomerOpen and TicketOpen open it themselves.
  void Create(const std::string& tail, int slot) {
    idx_.IdxCommandText = tail;
    idx_.IdxCommand();
    ASSERT_EQ(idx_.IdxStatus, 0) << tail;
    idx_.IdxFileOp("K", slot);
  }

  FileTable table_;
  Ui ui_{UiOptions::Headless("")};
  ScreenReporter reporter_{ui_};
  IdxState idx_{reporter_, files_, net_};
};

TEST_F(OpenTest, CustomerAddedAndFoundByBothKeys) {
  Create("C\\G:QZC1.IDX\\10\\2\\A\\1", 1);
  CustomerRecord rec(files_, net_);
  ASSERT_TRUE(rec.CustomerOpen(idx_, table_).ok());
  ASSERT_EQ(idx_.IdxStatus, 0);

  rec.CustomerDefaults("03/15/89", "2");
  rec.code = "2113333";
  rec.lastName = "O'NEIL";
  rec.firstName = "MARY";
  // Copies, because NameKeyOf changes its arguments and the record should be stored as entered.
  std::string last = rec.lastName, first = rec.firstName, name_key;
  NameKeyOf(last, first, name_key);
  // Both keys go in with one insert, separated by a backslash, with the code padded to its full
  // ten characters.
  idx_.IdxKeyOp("I", 1, "2113333   \\" + name_key);
  ASSERT_EQ(idx_.IdxStatus, 0);
  // The first insert into an empty index hands out record 1.
  ASSERT_EQ(idx_.IdxRecord, 1);
  ASSERT_TRUE(rec.CustomerWrite(idx_.IdxRecord).ok());

  CustomerRecord found(files_, net_);
  ASSERT_TRUE(found.CustomerDefineFields().ok());
  idx_.IdxKeyNo = "2";
  idx_.IdxKeyOp("S", 1, "O NEIL MAR");
  ASSERT_EQ(idx_.IdxStatus, 0);
  ASSERT_TRUE(found.CustomerRead(idx_.IdxRecord).ok());
  EXPECT_EQ(found.code, "2113333");
  EXPECT_EQ(found.lastName, "O'NEIL");
  EXPECT_EQ(found.rep, "03");
  EXPECT_EQ(found.branch, "2");

  idx_.IdxFileOp("K", 1);
  files_.CloseFile(1);
}

TEST_F(OpenTest, TicketKeysInsertedAndSearched) {
  Create("C\\G:QZR1.IDX\\17\\3\\A\\2", 2);
  TicketRecord t(files_, net_);
  ASSERT_TRUE(t.TicketOpen(idx_, table_).ok());
  ASSERT_EQ(idx_.IdxStatus, 0);

  t.TicketDefaults();
  t.ticketStatus = kTicketDropIn;
  t.ticketCode1 = "2113333";
  t.ticketNumber = "123";
  t.ticketCode2 = "SMITH  JOH";
  std::string c1 = t.ticketCode1, number = t.ticketNumber, c2 = t.ticketCode2;
  // Leaves the joined keys in ticketKey, which the insert below passes on.
  t.TicketKeys(0, t.ticketStatus, c1, number, c2, t.ticketKeySuffix);
  idx_.IdxKeyOp("I", 2, t.ticketKey);
  ASSERT_EQ(idx_.IdxStatus, 0);
  ASSERT_TRUE(t.TicketWrite(idx_.IdxRecord).ok());

  // The customer's drop-ins are found by key 2 with the code as prefix.
  idx_.IdxKeyNo = "2";
  // The search text has 11 characters, a leading 1 and the padded code, while keys in this index
  // are 17 long. G therefore has to match on the beginning of a key.
  idx_.IdxKeyOp("G", 2, "12113333   ");
  ASSERT_EQ(idx_.IdxStatus, 0);
  TicketRecord found(files_, net_);
  ASSERT_TRUE(found.TicketDefineFields().ok());
  ASSERT_TRUE(found.TicketRead(idx_.IdxRecord).ok());
  // Stored right-justified in six characters.
  EXPECT_EQ(found.ticketNumber, "   123");
  EXPECT_EQ(found.ticketCode2, "SMITH  JOH");

  idx_.IdxFileOp("K", 2);
  files_.CloseFile(2);
}

}  // namespace
}  // namespace qz
