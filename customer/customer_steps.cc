// The save and delete steps of customer maintenance (customer_steps.h).
#include "customer/customer_steps.h"

#include <vector>

#include "data/file_names.h"
#include "data/index_kit.h"
#include "data/journal.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "data/records/customer.h"
#include "data/rewrite_journal.h"

namespace qz {
namespace {

// Sends one command text to the kit and returns its status. The record number the kit reports
// reaches the caller only through a non-null pointer, and the offset is dropped.
int16_t Run(IndexKit& kit, const std::string& command, int16_t* record = nullptr) {
  int16_t status = 0, rec = 0, offset = 0;
  kit.Command(command, status, rec, offset);
  if (record != nullptr) *record = rec;
  return status;
}

// The command texts built here join their parts with backslashes, so a key such as AB\C would read
// as two parts. Empty keys and keys with a NUL are turned down as well.
bool Indexable(const std::string& key) {
  return !key.empty() && key.find('\\') == std::string::npos && key.find('\0') == std::string::npos;
}

// True when a record other than `own` holds key under keyno (the exact
// search finds the lowest record of the key).
bool HeldByAnother(IndexKit& kit, int slot, int keyno, const std::string& key, int16_t own) {
  // Record numbers are compared unsigned: record 40000 sits in an int16_t as -25536, and the cast
  // turns it back into 40000.
  IdxResult r = kit.Exact(slot, keyno, key);
  return r.ok() && r.record16() != static_cast<uint16_t>(own);
}

// The files whose journals customer maintenance plays back.
constexpr int kJournaledRows[] = {kRowCustomer, kRowTicket, kRowArPostings, kRowArCurrentItems};

}  // namespace

SaveChangeResult SaveCustomerChange(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                                    NetState& net, const CustomerChange& change) {
  SaveChangeResult result;
  const int slot = c.customerChannel;
  // Holds just the keys that moved, numbered 1 for the code and 2 for the name key. With neither
  // changed it stays empty, and the record is still written.
  std::vector<KeyChange> changes;
  if (change.code_changed) changes.push_back({1, change.old_code, c.code});
  if (change.name_changed) changes.push_back({2, change.old_name_key, change.new_name_key});
  // Tested before the lock is asked for, so an unusable key returns with the default outcome
  // kNotWritten and touches neither file nor index.
  for (const KeyChange& k : changes) {
    if (!Indexable(k.old_key) || !Indexable(k.new_key)) {
      result.message = "a key holds a character an index key can not";
      return result;
    }
  }
  // Taken before the two uniqueness tests and held until return. Tested earlier, a key could be
  // filed by another station between the test and the write.
  RewriteLock lock(net, slot);
  if (!lock.held()) {
    result.message = "the customer file lock was not granted: " + net.LastError();
    return result;
  }
  if (change.code_changed && HeldByAnother(kit, slot, 1, c.code, change.record)) {
    result.outcome = SaveOutcome::kCodeTaken;
    return result;
  }
  if (change.name_changed && HeldByAnother(kit, slot, 2, change.new_name_key, change.record)) {
    result.outcome = SaveOutcome::kNameTaken;
    return result;
  }
  RewriteResult r = RewriteRecord(files, kit, slot, change.record, changes,
                                  [&] { return c.CustomerWriteHeld(change.record); });
  // Looked at before r.ok(), so that a refusal by the index keeps its key number and kit status
  // instead of ending as a plain kNotWritten below.
  if (r.failed_keyno != 0) {
    result.outcome = SaveOutcome::kIndexError;
    result.keyno = r.failed_keyno;
    result.index_status = r.index_status;
    result.message = r.status.message();
    result.failure = r.status;
    return result;
  }
  if (!r.ok()) {
    result.message = r.status.message();
    result.failure = r.status;
    return result;
  }
  result.outcome = SaveOutcome::kSaved;
  return result;
}

// The caller sets c up as it is to be stored, status "D" included, before the call: this routine
// writes c as it stands.
DeleteOutcome DeleteCustomerRecord(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                                   NetState& net, int16_t record, const std::string& code_key,
                                   const std::string& name_key, int16_t* index_status) {
  const int slot = c.customerChannel;
  RewriteLock lock(net, slot);
  if (!lock.held()) return DeleteOutcome::kNotWritten;
  // A rewrite left half done on this file is undone first, so the delete does not start from keys
  // and a record that disagree.
  if (!RollBackRewrite(files, slot, kit).ok()) return DeleteOutcome::kNotWritten;
  // The keys and the mark are one step: all of it or, killed or refused,
  // none of it.
  Journal& journal = StationJournal();
  if (!journal.Begin().ok()) return DeleteOutcome::kNotWritten;
  const std::string keys = code_key + "\\" + name_key;
  // Record 12 in slot 3 gives D\12\Y\3\code\name. The cast keeps a record above 32767 from being
  // printed as a negative number.
  const int16_t removed = Run(kit, "D\\" + std::to_string(static_cast<uint16_t>(record)) + "\\Y\\" +
                                       std::to_string(slot) + "\\" + keys);
  if (removed != kIdxOk) {
    journal.Abort(Status::Invalid("the index refused the delete"));
    if (index_status != nullptr) *index_status = removed;
    return DeleteOutcome::kIndexRefused;
  }
  // Both ways out close the journal step: a failed write aborts it, which covers the key removal
  // above too, and a failed commit is also reported as kNotWritten.
  Status written = c.CustomerWriteHeld(record);
  if (written.ok())
    written = journal.Commit();
  else
    journal.Abort(written);
  return written.ok() ? DeleteOutcome::kDeleted : DeleteOutcome::kNotWritten;
}

// Every file is opened on the same channel in turn, so the channel must be free on entry;
// RunCustomerOption therefore calls this before it opens the customer file.
void PlayBackRewrites(FileLayer& files, IndexKit& kit, NetState& net, const FileTable& table,
                      int channel) {
  for (int row : kJournaledRows) {
    FileNames names;
    BuildFileNames(table, row, &names);
    if (names.indexFileName.empty() || !FileExists(RewriteJournalName(names.dataFileName)) ||
        !files.CheckRecoveryFinished(names.dataFileName).ok()) {
      continue;
    }
    const std::string slot = std::to_string(channel);
    Run(kit, "Y\\2");
    // The data file is opened only once its index is. The closing below runs whichever of these
    // steps failed, which frees the channel and slot for the next row.
    if (Run(kit, "O\\" + names.indexFileName + "\\" + slot) == kIdxOk &&
        files.OpenRecordFile(channel, names.dataFileName, names.recordLength).ok()) {
      RewriteLock lock(net, channel);
      if (lock.held()) RollBackRewrite(files, channel, kit);
    }
    files.CloseFile(channel);
    Run(kit, "K\\" + slot);
  }
}

}  // namespace qz
