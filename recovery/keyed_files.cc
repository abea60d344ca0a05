// The rules of the keyed rebuilds of the customer master, the daily
// transactions (open and closed), the A/R postings and the A/R current
// items: each file's examination, validity rule, keys and filler records,
// plugged into the recovery skeleton (recovery/skeleton.h).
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
#include "recovery/skeleton.h"

namespace qz {
namespace {

// The common examination: every byte but the last two.
std::function<bool(std::string_view)> CommonExamination(int record_length) {
  return [record_length](std::string_view r) { return Unprintable(r, 1, record_length - 2); };
}

bool Blank(const std::string& text) { return TrimmedText(text).empty(); }

// The postings and the current items share one rule and one layout.
void RecoverItems(RecoveryRun& run, KeyedRules& f, int row, bool after_roll) {
  FileLayer& files = run.store.files;
  ArItemRecord item(files);
  f.channel = 1;
  f.keyed = KeyedFileOfRow(row);
  f.open = [&]() {
    return files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
  };
  f.read = [&](int r, std::string* keys) {
    item.ItemRead(f.channel, r);
    if (TrimmedText(item.arItemType) == "D") return RecordVerdict::kDeleted;
    if (Blank(item.arCustomerCode) || Blank(item.arItemType) || Blank(item.arDocument)) {
      item.arItemType = "D";
      return RecordVerdict::kInvalid;
    }
    std::string code = item.arCustomerCode, type = item.arItemType, document = item.arDocument;
    ItemKeyOf(code, type, document, *keys);
    return RecordVerdict::kKeep;
  };
  f.write = [&](int record) { return item.ItemWrite(f.channel, record); };
  f.filler = [&](int record) {
    item.arItemType = "D";
    return item.ItemWrite(f.channel, record);
  };
  FilePlan plan = KeyedPlan(f, true, CommonExamination(f.names.recordLength), after_roll);
  RunSkeleton(run, plan);
}

}  // namespace

void RecoverCustomers(RecoveryRun& run, const RecoveryRequest& request) {
  bool examine = true;
  if (!ExaminationWanted(run, request, &examine)) return;
  RecoveryStore& store = run.store;
  CustomerRecord customer(store.files, store.net);
  customer.customerChannel = 1;
  KeyedRules f;
  BuildFileNames(store.table, kRowCustomer, &f.names);
  f.channel = 1;
  f.keyed = &kCustomerFile;
  f.whole_file = true;
  f.open = [&]() -> Status {
    Status s = store.files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
    if (!s.ok()) return s;
    return customer.CustomerDefineFields();
  };
  f.read = [&](int, std::string* keys) {
    customer.CustomerDecode();
    const bool deleted = customer.status == "D";
    const std::string name = customer.lastName + "," + customer.firstName;
    int16_t status = 0;
    CheckName(0, name, status);
    if (deleted) return RecordVerdict::kDeleted;
    if (status != kNameValid) {
      customer.status = "D";
      return RecordVerdict::kInvalid;
    }
    std::string key2, key1;
    CustomerKeyOf(name, key2);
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
  f.filler = [&](int) {
    customer.status = "D";
    return customer.CustomerEncode();
  };
  // Only the text part of the record; the amounts that follow are binary.
  FilePlan plan = KeyedPlan(
      f, examine, [](std::string_view r) { return Unprintable(r, 1, 182); }, true);
  RunSkeleton(run, plan);
}

void RecoverDaily(RecoveryRun& run, const RecoveryRequest& request) {
  RecoveryStore& store = run.store;
  KeyedRules f;
  BuildFileNames(store.table, kRowDaily, &f.names);
  if (request.closed) {
    FileNames plain;
    BuildTempFileNames(store.table, kRowDaily, &plain, &f.names.dataFileName,
                       &f.names.indexFileName, &f.names.mapFileName);
  }
  if (!FileExists(f.names.dataFileName)) {
    run.outcome.nothing_there = true;
    run.Say(RecoveryMessage::kFault, "* File Not Found For Option " + request.chosen_by + " * ");
    return;
  }
  DailyRecord daily(store.files);
  f.channel = 1;
  f.keyed = &kDailyFile;
  f.open = [&]() {
    return store.files.OpenRecordFile(f.channel, f.names.dataFileName, f.names.recordLength);
  };
  // Record 1 is always the defaults record, with the key after every other.
  f.before = [&](BulkIndexLoad& load) -> Status {
    daily.DailyDefaults();
    int16_t record = 0;
    int16_t st = load.Insert(daily.dailyKey, &record);
    if (st != kIdxOk) return Status::Invalid(TrimmedText(IdxState::ErrorMessage(st, 'I')));
    return daily.DailyWrite(f.channel, record);
  };
  f.first_record = 2;
  f.read = [&](int r, std::string* keys) {
    daily.DailyRead(f.channel, r);
    if (TrimmedText(daily.dailyType) == "D") return RecordVerdict::kDeleted;
    daily.dailyKey = daily.dailyType + IntegerText(daily.dailyInt1) + daily.dailyText5;
    if (Blank(daily.dailyText5)) {
      daily.dailyType = "D";
      return RecordVerdict::kInvalid;
    }
    *keys = daily.dailyKey;
    return RecordVerdict::kKeep;
  };
  f.write = [&](int record) { return daily.DailyWrite(f.channel, record); };
  f.filler = [&](int record) {
    daily.DailyDefaults();
    daily.dailyType = "D";
    return daily.DailyWrite(f.channel, record);
  };
  FilePlan plan = KeyedPlan(f, true, CommonExamination(f.names.recordLength), false);
  RunSkeleton(run, plan);
}

void RecoverPostings(RecoveryRun& run, const RecoveryRequest&) {
  KeyedRules f;
  FileNames plain;
  BuildTempFileNames(run.store.table, kRowArPostings, &plain, &f.names.dataFileName,
                     &f.names.indexFileName, &f.names.mapFileName);
  f.names.recordLength = plain.recordLength;
  f.names.keyLengthText = plain.keyLengthText;
  if (!FileExists(f.names.dataFileName)) {
    f.names = plain;
    if (!FileExists(f.names.dataFileName)) {
      run.outcome.nothing_there = true;
      run.Say(RecoveryMessage::kFault, " * No Postings Found * ");
      return;
    }
  }
  RecoverItems(run, f, kRowArPostings, false);
}

void RecoverCurrentItems(RecoveryRun& run, const RecoveryRequest&) {
  KeyedRules f;
  BuildFileNames(run.store.table, kRowArCurrentItems, &f.names);
  RecoverItems(run, f, kRowArCurrentItems, true);
}

}  // namespace qz
