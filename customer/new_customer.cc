// Adding one customer under the customer file's lock (see new_customer.h).
#include "customer/new_customer.h"

#include "ar/names_keys.h"
#include "data/index_kit.h"
#include "data/journal.h"
#include "data/keyed_files.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/customer.h"
#include "data/records/record_text.h"
#include "data/rewrite_journal.h"

namespace qz {
namespace {

struct KitAnswer {
  int16_t status = 0;
  int16_t record = 0;
};

KitAnswer Ask(IndexKit& kit, const std::string& command) {
  KitAnswer a;
  int16_t offset = 0;
  kit.Command(command, a.status, a.record, offset);
  return a;
}

bool NothingFound(int16_t status) { return status >= kIdxNoMatch && status <= kIdxNoLiveRecord; }

NewCustomerResult Refused(char letter, int16_t status, std::string message) {
  NewCustomerResult r;
  r.outcome = NewCustomerOutcome::kRefused;
  r.index_letter = letter;
  r.index_status = status;
  r.message = std::move(message);
  return r;
}

// A key that the command language would read as something else (its
// delimiter, a zero byte) can not be indexed.
bool Indexable(const std::string& key) {
  return !key.empty() && key.find('\\') == std::string::npos && key.find('\0') == std::string::npos;
}

// The steps of AddNewCustomer once the lock is held.
NewCustomerResult AddLocked(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                            const std::string& code, const std::string& name_key) {
  const std::string slot = std::to_string(c.customerChannel);
  // A change a dead process left half done is undone first.
  Status back = RollBackRewrite(files, c.customerChannel, kit);
  if (!back.ok()) {
    NewCustomerResult r;
    r.outcome = NewCustomerOutcome::kNotWritten;
    r.message = back.message();
    return r;
  }
  for (const auto& [keyno, key] : {std::pair{"1", &code}, std::pair{"2", &name_key}}) {
    KitAnswer a = Ask(kit, "S\\" + std::string(keyno) + "\\" + slot + "\\" + *key);
    if (a.status == kIdxOk) {
      NewCustomerResult r;
      r.outcome = NewCustomerOutcome::kAlreadyOnFile;
      r.record = a.record;
      r.message = "customer " + *key + " is already on file";
      return r;
    }
    if (!NothingFound(a.status)) {
      return Refused('S', a.status, "the customer index could not be searched");
    }
  }

  KitAnswer next = Ask(kit, "Q\\" + slot);
  if (next.status != kIdxOk) return Refused('Q', next.status, "the customer index refused");
  const int record = static_cast<uint16_t>(next.record);
  if (record > kKeyedFileRecordLimit) {
    NewCustomerResult r;
    r.outcome = NewCustomerOutcome::kOverflow;
    r.message = "the customer file holds 32766 records";
    return r;
  }

  FileLayer::RecordBackup backup;
  Status s = files.BackUpRecord(c.customerChannel, record, &backup);
  if (s.ok() && backup.bytes.size() >= 11 && backup.bytes[0] == 'O') {
    // The number handed out holds a live customer: if the index still
    // files that customer there, the index is damaged (its high-water mark
    // or released numbers wrong) and writing would overwrite a customer.
    const std::string held = ReadCodeField(backup.bytes.substr(1, 10));
    KitAnswer at = Ask(kit, "S\\1\\" + slot + "\\" + held);
    if (!held.empty() && at.status == kIdxOk && static_cast<uint16_t>(at.record) == record) {
      return Refused('I', 0,
                     "the customer index hands out record " + std::to_string(record) +
                         ", which holds customer " + held +
                         "; the index is damaged (run file "
                         "recovery)");
    }
  }
  if (s.ok()) s = c.CustomerWriteHeld(record);
  if (!s.ok()) {
    NewCustomerResult r;
    r.outcome = NewCustomerOutcome::kNotWritten;
    r.message = s.message();
    return r;
  }

  const std::string keys = code + "\\" + name_key;
  KitAnswer ins = Ask(kit, "I\\" + slot + "\\" + keys);
  if (ins.status != kIdxOk) {
    return Refused('I', ins.status, "the customer index refused the new customer");
  }
  if (static_cast<uint16_t>(ins.record) != record) {
    // Only a writer that passes by the customer lock could have taken the
    // number meanwhile: the step (entries and write) is taken back.
    return Refused('I', 0,
                   "the customer index handed out record " +
                       std::to_string(static_cast<uint16_t>(ins.record)) + " instead of " +
                       std::to_string(record));
  }
  NewCustomerResult r;
  r.outcome = NewCustomerOutcome::kAdded;
  r.record = static_cast<int16_t>(record);
  return r;
}

}  // namespace

std::string CustomerNameKey(const CustomerRecord& c) {
  std::string last = c.lastName, first = c.firstName, key;
  NameKeyOf(last, first, key);
  return key;
}

NewCustomerResult AddNewCustomer(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                                 NetState& net) {
  const std::string code = c.code;
  const std::string name_key = CustomerNameKey(c);
  if (!Indexable(code) || !Indexable(name_key)) {
    return Refused(' ', 0, "the code or the name key holds a character an index key can not");
  }
  int status = net.LogRecord(c.customerChannel, 0);
  if (status == 0) status = net.LockRecordSet(1);
  if (status != 0) {
    net.ClearRecord(c.customerChannel, 0);
    NewCustomerResult r;
    r.outcome = NewCustomerOutcome::kNotWritten;
    r.message = "the customer file lock was not granted: " + net.LastError();
    return r;
  }
  // The record and both keys are one step: a kill at any instant leaves
  // all of them or none, and anything short of an add is undone.
  Journal& journal = StationJournal();
  Status begun = journal.Begin();
  NewCustomerResult r;
  if (!begun.ok()) {
    r.outcome = NewCustomerOutcome::kNotWritten;
    r.message = begun.message();
  } else {
    r = AddLocked(c, files, kit, code, name_key);
    if (r.outcome == NewCustomerOutcome::kAdded) {
      Status done = journal.Commit();
      if (!done.ok()) {
        r.outcome = NewCustomerOutcome::kNotWritten;
        r.message = done.message();
      }
    } else {
      Status undone = journal.Abort(Status::Invalid(r.message));
      if (undone.message() != r.message) r.message = undone.message();
    }
  }
  net.ClearRecord(c.customerChannel, 0);
  return r;
}

}  // namespace qz
