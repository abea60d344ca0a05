// The keyed-file table drives index creation and keying: each file's create
// command makes an index that takes the keys its key function forms from a
// record, and every key finds that record again.
#include <gtest/gtest.h>

#include <string>

#include "data/index.h"
#include "data/keyed_files.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/ticket.h"
#include "frame/screen_reporter.h"
#include "screen/ui.h"
#include "tests/records/record_test_util.h"

namespace qz {
namespace {

// Runs each keyed file's table entry against a real index: create it, insert the joined keys of
// one record, then search by each key in turn and expect the same record number. Commands and
// results pass through the fields of idx_, so a result must be used or saved before the next call.
// Only the index is exercised; the records themselves are never written to a data file.
class KeyedFilesTest : public RecordTest {
 protected:
  // Works in index slot 3 and closes it at the end, so that the next file can use the same slot.
  // The row number in the index name keeps the files apart.
  template <class Record>
  void KeysFindTheRecord(const KeyedFile<Record>& file, const Record& record) {
    SCOPED_TRACE(file.name);
    const std::string index_name = "G:K" + std::to_string(file.row) + ".IDX";
    idx_.IdxCommandText = IndexCreateCommand(file, index_name, 3);
    idx_.IdxCommand();
    ASSERT_EQ(idx_.IdxStatus, 0) << idx_.IdxCommandText;
    const std::vector<std::string> keys = file.keys(record);
    ASSERT_EQ(static_cast<int>(keys.size()), file.key_count);
    idx_.IdxKeyOp("I", 3, JoinedKeys(keys));
    ASSERT_EQ(idx_.IdxStatus, 0) << JoinedKeys(keys);
    // Saved because each search below sets IdxRecord again.
    const int16_t rec = idx_.IdxRecord;
    for (int k = 1; k <= file.key_count; ++k) {
      // A key may be shorter than the index's key length but not longer.
      EXPECT_LE(static_cast<int>(keys[k - 1].size()), file.key_length) << "key " << k;
      // Chooses which key the search uses, so it must be set before the call.
      idx_.IdxKeyNo = std::to_string(k);
      idx_.IdxKeyOp("S", 3, keys[k - 1]);
      EXPECT_EQ(idx_.IdxStatus, 0) << "key " << k;
      EXPECT_EQ(idx_.IdxRecord, rec) << "key " << k;
    }
    idx_.IdxFileOp("K", 3);
  }

  // Members are built in the order declared: reporter_ needs ui_, and idx_ needs reporter_.
  Ui ui_{UiOptions::Headless("")};
  ScreenReporter reporter_{ui_};
  IdxState idx_{reporter_, files_, net_};
};

TEST_F(KeyedFilesTest, EachFilesKeysFitItsIndex) {
  CustomerRecord customer(files_, net_);
  customer.CustomerDefaults("03/15/89", "1");
  customer.code = "2113333   ";
  customer.lastName = "O'Neil";
  customer.firstName = "Mary";
  KeysFindTheRecord(kCustomerFile, customer);
  EXPECT_EQ(CustomerKeys(customer)[1], "O NEIL MAR");
  // NameKeyOf changes the names it is given to upper case, so the key function must not hand it
  // the record's own fields.
  EXPECT_EQ(customer.lastName, "O'Neil");  // the record is left as it was

  TicketRecord ticket(files_, net_);
  ticket.TicketDefaults();
  ticket.ticketStatus = kTicketDropIn;
  ticket.ticketCode1 = "2113333";
  ticket.ticketNumber = "1001";
  ticket.ticketCode2 = "ONEIL  MAR";
  KeysFindTheRecord(kTicketFile, ticket);

  DailyRecord daily(files_);
  daily.DailyDefaults();
  KeysFindTheRecord(kDailyFile, daily);

  ArItemRecord item(files_);
  item.ItemClear();
  item.arCustomerCode = "2113333";
  item.arItemType = "C";
  item.arDocument = "5001";
  KeysFindTheRecord(kCurrentItemFile, item);
  KeysFindTheRecord(kPostingFile, item);
  EXPECT_EQ(ArItemKeys(item)[0], "2113333   C     5001");
}

TEST(KeyedFileTableTest, RowsAndCreateCommands) {
  for (const KeyedFileInfo* file : kKeyedFiles) EXPECT_EQ(KeyedFileOfRow(file->row), file);
  // A row without a keyed file gives null, which callers must expect.
  EXPECT_EQ(KeyedFileOfRow(kRowSummary), nullptr);
  EXPECT_EQ(IndexCreateCommand(kTicketFile, "G:QZR1.IDX", 1), "C\\G:QZR1.IDX\\17\\3\\A\\1");
  // The optional last argument takes the place of the key length, while the key count still comes
  // from the table.
  EXPECT_EQ(IndexCreateCommand(kCustomerFile, "G:QZC1.IDX", 1, "12"), "C\\G:QZC1.IDX\\12\\2\\A\\1");
}

}  // namespace
}  // namespace qz
