// The keyed rebuilds of the customer master, the daily transactions (open
// and closed), the A/R postings and the A/R current items: each file's
// examination, validity rule, keys and filler records over the common
// rebuild of filefix.cc.
#include <string>

#include "ar/names_keys.h"
#include "data/file_names.h"
#include "data/index.h"
#include "data/record_file.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "data/records/daily_transaction.h"
#include "data/records/record_text.h"
#include "recovery/bulk_index.h"
#include "recovery/filefix.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// A byte below 32 or above 126 in the bytes from..to (1-based, inclusive).
bool Unprintable(std::string_view record, int from, int to) {
  // Positions count from 1, and the loop also stops at the record's end, so a short record is
  // tested only as far as it goes.
  for (int i = from; i <= to && i <= static_cast<int>(record.size()); ++i) {
    const unsigned char c = static_cast<unsigned char>(record[static_cast<size_t>(i - 1)]);
    if (c < 32 || c > 126) return true;
  }
  return false;
}

// The common examination: every byte but the last two.
std::function<bool(std::string_view)> CommonExamination(int record_length) {
  // The length is captured by value, so the test stays usable after this call returns. A record
  // length of 128 tests bytes 1 to 126.
  return [record_length](std::string_view r) { return Unprintable(r, 1, record_length - 2); };
}

bool Blank(const std::string& text) { return TrimmedText(text).empty(); }

}  // namespace

// Fills a RebuildFile with callbacks and lets RunKeyed drive them. read leaves the decoded record
// in customer and write encodes whatever customer then holds, so for one record read has to come
// first. The callbacks refer to the local customer and f, so they are good only until this
// function returns.
void FileFix::RecoverCustomers() {
  Ui& ui = p_.ui;
  Title("CUSTOMER RECOVERY");
  ClearToBottom(ui, 2, 1);
  ShowPrompt(ui, "Skip Data Record Examination? (Y,N) ");
  EnterField(ui, 40, 24, "L", 1, 0);
  const bool skip = UpperText(ui.FieldResult) == "Y";

  CustomerRecord customer(p_.files, p_.net);
  customer.customerChannel = 1;
  RebuildFile f;
  BuildFileNames(p_.run.FileTable, kRowCustomer, &f.names);
  f.channel = 1;
  f.keyed = &kCustomerFile;
  f.examine = !skip;
  f.after_roll = true;
  // Only the text part of the record; the amounts that follow are binary.
  f.damaged = [](std::string_view r) { return Unprintable(r, 1, 182); };
  f.open = [&]() -> Status {
    Status s = p_.files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
    if (!s.ok()) return s;
    return customer.CustomerDefineFields();
  };
  f.whole_file = true;
  f.read = [&](int, std::string* keys) {
    customer.CustomerDecode();
    const bool deleted = customer.status == "D";
    const std::string name = customer.lastName + "," + customer.firstName;
    int16_t status = 0;
    CheckName(0, name, status);
    // Tested before the name's verdict, so a deleted record with a bad name counts as deleted, not
    // invalid.
    if (deleted) return RecordVerdict::kDeleted;
    if (status != kNameValid) {
      customer.status = "D";
      return RecordVerdict::kInvalid;
    }
    std::string key2, key1;
    CustomerKeyOf(name, key2);
    // When LeadValue gives 0 for the code, the name's key stands in for it and both index keys are
    // the same; otherwise the code is turned into its key form. Either way customer.code is
    // assigned key1, so the record written agrees with the index.
    if (LeadValue(customer.code, 7) == 0) {
      customer.code = key2;
      key1 = key2;
    } else {
      CustomerKeyOf(customer.code, key1);
      customer.code = key1;
    }
    *keys = key1 + "\\" + key2;
    return RecordVerdict::kKeep;
  };
  f.write = [&](int) { return customer.CustomerEncode(); };
  f.write_filler = [&](int) {
    customer.status = "D";
    return customer.CustomerEncode();
  };
  RunKeyed(f);
}

void FileFix::RecoverDaily() {
  Ui& ui = p_.ui;
  Title("DAILY TRANSACTIONS");
  RunRecoveryMenu(ui,
                  {"Recover Closed or Open Transactions  ", "1  Recover Open Transactions         ",
                   "2  Recover Closed Transactions       "},
                  22, "Select Option");
  if (ui.MenuRow == 0) return;
  const std::string chosen_by = ui.FieldResult;

  RebuildFile f;
  BuildFileNames(p_.run.FileTable, kRowDaily, &f.names);
  // Closed transactions are found under the temporary names. Only the three file names are
  // replaced; the record length from BuildFileNames stays, and plain merely receives the ordinary
  // names.
  if (ui.MenuRow == 2) {
    FileNames plain;
    BuildTempFileNames(p_.run.FileTable, kRowDaily, &plain, &f.names.dataFileName,
                       &f.names.indexFileName, &f.names.mapFileName);
  }
  if (!FileExists(f.names.dataFileName)) {
    Say("* File Not Found For Option " + chosen_by + " * ");
    return;
  }
  DailyRecord daily(p_.files);
  f.channel = 1;
  f.keyed = &kDailyFile;
  f.damaged = CommonExamination(f.names.recordLength);
  f.open = [&]() {
    return p_.files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
  };
  // Record 1 is always the defaults record, with the key after every other.
  f.before = [&](BulkIndexLoad& load) -> Status {
    daily.DailyDefaults();
    int16_t record = 0;
    int16_t st = load.Insert(daily.dailyKey, &record);
    if (st != kIdxOk) return Status::Invalid(TrimmedText(IdxState::ErrorMessage(st, 'I')));
    return daily.DailyWrite(f.channel, record);
  };
  // The before step has already put the defaults record at 1, so reading starts at 2 and does not
  // take it for a transaction.
  f.first_record = 2;
  f.read = [&](int r, std::string* keys) {
    daily.DailyRead(f.channel, r);
    if (TrimmedText(daily.dailyType) == "D") return RecordVerdict::kDeleted;
    // The key is built anew from the fields, so the stored key has no say in where the record is
    // indexed.
    daily.dailyKey = daily.dailyType + IntegerText(daily.dailyInt1) + daily.dailyText5;
    if (Blank(daily.dailyText5)) {
      daily.dailyType = "D";
      return RecordVerdict::kInvalid;
    }
    *keys = daily.dailyKey;
    return RecordVerdict::kKeep;
  };
  f.write = [&](int record) { return daily.DailyWrite(f.channel, record); };
  f.write_filler = [&](int record) {
    // Starts from the defaults so that no text of the transaction last read ends up in the filler.
    daily.DailyDefaults();
    daily.dailyType = "D";
    return daily.DailyWrite(f.channel, record);
  };
  RunKeyed(f);
}

// The postings and the current items share one rule and one layout.
void FileFix::RecoverItems(RebuildFile& f, int row) {
  // f.names has to be complete on entry, since its record length sets the range examined and goes
  // into the open call.
  Program& p = p_;
  ArItemRecord item(p.files);
  f.channel = 1;
  f.keyed = KeyedFileOfRow(row);
  f.damaged = CommonExamination(f.names.recordLength);
  f.open = [&]() {
    return p.files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
  };
  f.read = [&](int r, std::string* keys) {
    item.ItemRead(f.channel, r);
    if (TrimmedText(item.arItemType) == "D") return RecordVerdict::kDeleted;
    // Each of the three fields goes into the key, so a record lacking one cannot be indexed
    // properly.
    if (Blank(item.arCustomerCode) || Blank(item.arItemType) || Blank(item.arDocument)) {
      item.arItemType = "D";
      return RecordVerdict::kInvalid;
    }
    // Copies are passed, so whatever ItemKeyOf does to its arguments cannot reach the item that
    // write stores.
    std::string code = item.arCustomerCode, type = item.arItemType, document = item.arDocument;
    ItemKeyOf(code, type, document, *keys);
    return RecordVerdict::kKeep;
  };
  f.write = [&](int record) { return item.ItemWrite(f.channel, record); };
  f.write_filler = [&](int record) {
    item.arItemType = "D";
    return item.ItemWrite(f.channel, record);
  };
  RunKeyed(f);
}

void FileFix::RecoverPostings() {
  Title("A/R POSTING RECOVERY");
  ClearToBottom(p_.ui, 2, 1);
  RebuildFile f;
  FileNames plain;
  BuildTempFileNames(p_.run.FileTable, kRowArPostings, &plain, &f.names.dataFileName,
                     &f.names.indexFileName, &f.names.mapFileName);
  // The call above puts only the three temporary names into f.names, so the record length and key
  // length have to be carried over from plain.
  f.names.recordLength = plain.recordLength;
  f.names.keyLengthText = plain.keyLengthText;
  if (!FileExists(f.names.dataFileName)) {
    // With no temporary data file the ordinary postings file is rebuilt instead, under its own
    // full set of names.
    f.names = plain;
    if (!FileExists(f.names.dataFileName)) {
      Say(" * No Postings Found * ");
      return;
    }
  }
  RecoverItems(f, kRowArPostings);
}

void FileFix::RecoverCurrentItems() {
  Title("CURRENT ITEM RECOVERY");
  ClearToBottom(p_.ui, 2, 1);
  RebuildFile f;
  BuildFileNames(p_.run.FileTable, kRowArCurrentItems, &f.names);
  f.after_roll = true;
  RecoverItems(f, kRowArCurrentItems);
}

}  // namespace qz
