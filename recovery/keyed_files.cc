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
  // The length is captured by value, so the test stays usable after this call returns. A record
  // length of 128 tests bytes 1 to 126.
  return [record_length](std::string_view r) { return Unprintable(r, 1, record_length - 2); };
}

bool Blank(const std::string& text) { return TrimmedText(text).empty(); }

// What the customer rule needs of a record, read from its bytes (the
// layout is in data/records/customer.h), without decoding the rest.
struct CustomerBytes {
  bool deleted = false;     // status "D"
  std::string last_name;    // trimmed
  std::string first_name;   // trailing blanks removed
  std::string code;         // as the record module reads it
  bool phone_code = false;  // its first seven characters have a value above 0
  // True when reading and writing the record again changes no byte but the
  // code's: every trimmed text field already stands where it is put
  // (left-justified fields start with a non-blank, right-justified ones end
  // with one, or are blank); the firstName, the stored texts, the amounts
  // and the filler go back as read.
  bool canonical = true;
};

struct TextSpan {
  int at, width;
  bool right;
};
// The trimmed text fields other than the code (offsets from 0).
constexpr TextSpan kTrimmedSpans[] = {
    {11, 30, false}, {56, 25, false}, {81, 20, false}, {101, 15, false}, {116, 2, false},
    {118, 9, false}, {127, 6, false}, {133, 2, false}, {137, 2, true},   {139, 2, true},
    {141, 2, true},  {143, 2, true},  {145, 1, false}, {146, 2, true},   {148, 2, true},
    {150, 2, true},  {152, 2, true},
};
constexpr int kCodeAt = 1;
constexpr int kCodeWidth = 10;

CustomerBytes ReadCustomerBytes(std::string_view b) {
  CustomerBytes c;
  if (b.size() < static_cast<size_t>(kCustomerRecordLength)) {
    c.canonical = false;
    return c;
  }
  c.deleted = b[0] == 'D';
  c.last_name = TrimmedText(b.substr(11, 30));
  c.first_name = RightTrimmedText(b.substr(41, 15));
  for (const TextSpan& t : kTrimmedSpans) {
    const std::string_view v = b.substr(static_cast<size_t>(t.at), static_cast<size_t>(t.width));
    const char edge = t.right ? v.back() : v.front();
    if (edge == ' ' && v.find_first_not_of(' ') != std::string_view::npos) {
      c.canonical = false;
      break;
    }
  }
  const std::string_view raw = b.substr(kCodeAt, kCodeWidth);
  bool digits = true, nonzero = false;
  for (size_t i = 0; i < 7; ++i) {
    digits = digits && raw[i] >= '0' && raw[i] <= '9';
    nonzero = nonzero || (raw[i] > '0' && raw[i] <= '9');
  }
  if (digits) {
    // A phone code is read trimmed; seven zeros are no phone code.
    c.phone_code = nonzero;
    c.code = nonzero ? TrimmedText(raw) : std::string(raw);
  } else {
    c.code = ReadCodeField(raw);
    c.phone_code = LeadValue(c.code, 7) != 0;
  }
  return c;
}

// What the customer rule makes of a record.
struct CustomerVerdict {
  RecordVerdict verdict = RecordVerdict::kInvalid;
  std::string key1, key2;  // the code key and the name key (kept records)
  bool canonical = false;  // see CustomerBytes
};

// The rule: a record marked deleted is dropped; a name CheckName refuses is
// invalid; the code key is the phone code, or the name key when the code
// holds no phone number.
CustomerVerdict JudgeCustomer(std::string_view record) {
  CustomerVerdict v;
  CustomerBytes c = ReadCustomerBytes(record);
  const std::string name = c.last_name + "," + c.first_name;
  int16_t status = 0;
  CheckName(0, name, status);
  if (c.deleted) {
    v.verdict = RecordVerdict::kDeleted;
    return v;
  }
  if (status != kNameValid) return v;
  CustomerKeyOf(name, v.key2);
  if (!c.phone_code) {
    v.key1 = v.key2;
  } else {
    CustomerKeyOf(c.code, v.key1);
  }
  v.verdict = RecordVerdict::kKeep;
  v.canonical = c.canonical;
  return v;
}

// The code field set as the record module sets it: left-justified.
void PutCustomerCode(std::string& b, const std::string& code) {
  for (int i = 0; i < kCodeWidth; ++i)
    b[static_cast<size_t>(kCodeAt + i)] =
        static_cast<size_t>(i) < code.size() ? code[static_cast<size_t>(i)] : ' ';
}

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
  std::string& buffer = store.files.RecordBuffer(f.channel);
  // Each record's verdict and keys, worked out from its bytes ahead of the
  // rebuild.
  std::vector<CustomerVerdict> verdicts;
  f.prepare = [&](const FileImage& image) {
    verdicts.assign(static_cast<size_t>(image.n) + 1, CustomerVerdict());
    JudgeRecords(image,
                 [&](int r) { verdicts[static_cast<size_t>(r)] = JudgeCustomer(image.Record(r)); });
  };
  f.kept_hint = [&](int r) {
    return verdicts[static_cast<size_t>(r)].verdict == RecordVerdict::kKeep;
  };
  // The last record read, and what the rule made of its code: the fillers
  // are that customer, marked deleted.
  std::string last_read, last_code, filler;
  bool last_kept = false;
  f.read = [&](int r, std::string* keys) {
    last_read = buffer;
    last_kept = false;
    filler.clear();
    const CustomerVerdict& c = verdicts[static_cast<size_t>(r)];
    if (c.verdict != RecordVerdict::kKeep) return c.verdict;
    const std::string& key1 = c.key1;
    *keys = key1 + "\\" + c.key2;
    last_code = key1;
    last_kept = true;
    if (c.canonical) {
      // Read and written again the record would be these bytes: only the
      // code changes.
      PutCustomerCode(buffer, key1);
    } else {
      customer.CustomerDecode();
      customer.code = key1;
      Status s = customer.CustomerEncode();
      if (!s.ok()) return RecordVerdict::kInvalid;
    }
    return RecordVerdict::kKeep;
  };
  f.write = [&](int) { return Status::OK(); };  // the buffer as the read left it
  f.filler = [&](int) {
    if (filler.empty()) {
      buffer = last_read;
      Status s = customer.CustomerDecode();
      if (!s.ok()) return s;
      if (last_kept) customer.code = last_code;
      customer.status = "D";
      s = customer.CustomerEncode();
      if (!s.ok()) return s;
      filler = buffer;
    }
    buffer = filler;
    return Status::OK();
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
