// The billing-cycle roll's engine: the store's roll locks, the rolled-today
// question, the extract, the balances, the item retiring, and the finishing
// of an interrupted roll (see roll.h).  Nothing here draws or stops the
// program: what the user must see goes to the run's observer.
#include "ar/roll.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "data/file_names.h"
#include "data/index.h"
#include "data/journal.h"
#include "data/locking.h"
#include "data/records/keys.h"
#include "data/rewrite_journal.h"
#include "frame/startup.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "print/sorted_extract.h"

namespace qz {
namespace {

constexpr int kItemKeyLength = 20;
// Record locks of the customer file beyond its records: the store's roll
// lock, and one per station above it.
constexpr int kStoreRollLock = 40000;

// Bytes of the customer record the selection looks at (offsets from 0).
constexpr size_t kStatusAt = 0, kTypeAt = 133, kCycleAt = 137, kRollDateAt = 169;

using End = RollOutcome::End;

std::string Left10(const std::string& code) { return LeftJustified(code, 10); }

// Tells the observer; false when it stopped the roll there.
bool Say(BillingRoll& r, const std::string& text, bool on_bar = false) {
  r.outcome->messages.push_back(text);
  return r.observer->Notice({.text = text, .bell = true, .on_bar = on_bar});
}

void Tell(BillingRoll& r, RollEvent event, int position = 0, int count = 0,
          const std::string& code = "") {
  r.observer->Progress({.event = event,
                        .position = position,
                        .count = count,
                        .rolled = r.customersUpdated,
                        .code = code});
}

// The customer's record lock, taken before the record is read for the roll
// so that a change another station is making is finished first.  A lock
// that is refused is waited for, the observer told whom the roll waits for.
void LockCustomer(BillingRoll& r, int record, int position, int count) {
  int status = r.p.net.LogRecord(kRollCustomerChannel, record);
  status = r.p.net.LockRecordSet(0);
  if (status == 0) return;
  r.customer.CustomerRead(record);
  Tell(r, RollEvent::kWaiting, position, count, TrimmedText(r.customer.code));
  status = r.p.net.LockRecordSet(1);
  Tell(r, RollEvent::kRollingAgain, position, count);
}

// A rewrite of the file on channel that its station died in (a live one
// holds the file's lock meanwhile, and is waited for) is played back now:
// the record and its keys as they were before that change.
// False, with the reason said, when it could not be (the roll stops).
bool PlayBackDeadRewrite(BillingRoll& r, const std::string& journal_path, int channel) {
  if (journal_path.empty() || !NameExists(journal_path)) return true;
  RewriteLock lock(r.p.net, channel);
  Status s = lock.held() ? RollBackRewrite(r.p.files, channel, r.p.idx.kit) : Status::OK();
  r.p.files.MapRecords(channel);  // the play-back may have cut the file back
  if (s.ok()) return true;
  r.outcome->io_file = s.file().empty() ? r.p.files.DosName(channel) : s.file();
  r.outcome->io_reason = s.reason();
  Say(r, " * " + s.message() + " * ");
  return false;
}

void UnlockCustomer(BillingRoll& r, int record) {
  r.p.net.ClearRecord(kRollCustomerChannel, record);
}

// ---------------------------------------------------------------------------
// The roll's steps.  Each customer with its item records and their index
// entries is one atomic step of the station journal (data/journal.h), and
// the customers of a group share one commit with the roll's progress record,
// so that after a kill (or, with QZ_SYNC=1, a power cut) the record says
// exactly whom the roll rolled.  While a group is open the roll holds the
// customers' record locks, the customer file's lock (no add can lengthen
// the file under the step) and the items index's command lock: no other
// station comes between the step and its commit, and none waits longer than
// a group takes (its limits below, whichever ends first).  A message the
// user must see is shown only after the group is committed and every lock
// given back.
//
// Within a group nothing of the files is overwritten before its commit:
// each customer's old bytes go into the step as it is rolled, and what is
// to be written (the customer records, the marked items) and removed (the
// items' index entries, in one command) waits for the commit, which then
// writes the journal once, the index, the records, the progress record,
// and commits.  With QZ_SYNC=1 a group so costs a few syncs however many
// customers it holds.

struct GroupLimits {
  int customers;
  std::chrono::microseconds time;
};

// Without syncs a commit costs little: groups end after 2 ms.  With
// QZ_SYNC=1 a commit costs its syncs, some milliseconds whatever the group
// holds, so a group takes up to 8 ms of work before them: a station that
// waits for the roll waits for at most that and one commit.
GroupLimits Limits() {
  static const GroupLimits limits = SyncWanted()
                                        ? GroupLimits{4096, std::chrono::microseconds(8000)}
                                        : GroupLimits{64, std::chrono::microseconds(2000)};
  return limits;
}

// How a customer's step ended.
enum class Step {
  kOn,     // done
  kPause,  // its retiring ended at a message (r.group.message), said after the commit
  kStop,   // a write failed: the group is undone and the roll stops
};

JournalFile JournalFileOf(BillingRoll& r, int channel) {
  return {r.p.files.Fd(channel), r.p.files.DosName(channel)};
}

// The old bytes of a record about to be rewritten in place go into the
// step (a torn sector then never leaves a record half written).
Status CoverRecord(BillingRoll& r, int channel, int record, const std::string& old_bytes) {
  RollGroup& g = r.group;
  const uint64_t length = channel == kRollCustomerChannel ? g.customer_size : g.item_size;
  const uint64_t at = static_cast<uint64_t>(record - 1) * old_bytes.size();
  return StationJournal().CoverKnown(JournalFileOf(r, channel), length, at, old_bytes);
}

void GiveBackGroupLocks(BillingRoll& r) {
  RollGroup& g = r.group;
  // The customers' record locks and the file's lock (record 0) go back
  // together: one request where nothing else the program holds lies
  // between them.
  if (g.file_locked) g.customers.push_back(0);
  r.p.net.ClearRecords(kRollCustomerChannel, g.customers);
  g.customers.clear();
  if (g.index_kept) r.p.idx.kit.KeepLock(kRollItemChannel, false);
  g.file_locked = g.index_kept = false;
}

uint64_t FileSize(BillingRoll& r, int channel) {
  uint64_t size = 0;
  File f = File::Adopt(r.p.files.Fd(channel), r.p.files.DosName(channel));
  (void)f.Size(&size);
  f.Release();  // the file layer's descriptor, kept open
  return size;
}

// Opens a group: the customer file's lock, the items index's lock, the
// step.  The customer at hand is already locked (it joins the group).
Status BeginGroup(BillingRoll& r, const RollJournal& j) {
  RollGroup& g = r.group;
  int status = r.p.net.LogRecord(kRollCustomerChannel, 0);
  if (status == 0) status = r.p.net.LockRecordSet(1);
  g.file_locked = status == 0;
  if (!g.file_locked) {
    r.p.net.ClearRecord(kRollCustomerChannel, 0);
    return Status::Busy("customer file lock not granted: " + r.p.net.LastError());
  }
  const int16_t kept = r.p.idx.kit.KeepLock(kRollItemChannel, true);
  g.index_kept = kept == kIdxOk;
  if (!g.index_kept) {
    GiveBackGroupLocks(r);
    return Status::Busy(TrimmedText(IdxState::ErrorMessage(kept, 'D')));
  }
  Status s = StationJournal().Begin();
  if (!s.ok()) {
    GiveBackGroupLocks(r);
    return s;
  }
  // The group's writes wait for its commit by the roll's own hand (see
  // above: one write of the journal, then the writes, through the files'
  // mappings), so the journal is not asked to hold them (HoldWrites): with
  // QZ_SYNC=1 that made a roll of 32,766 customers take 2.3-2.8 s instead
  // of 1.1-1.7 s (a pwrite a record at each commit, and more groups).
  g.open = true;
  g.size = 0;
  g.customer_writes.clear();
  g.item_writes.clear();
  g.entry_records.clear();
  g.entry_keys.clear();
  g.first_code10.clear();
  g.started = std::chrono::steady_clock::now();
  g.committed = j;
  g.committed_retired = r.outcome->items_retired;
  g.committed_skipped = r.outcome->skipped;
  g.customer_size = FileSize(r, kRollCustomerChannel);
  g.item_size = FileSize(r, kRollItemChannel);
  return Status::OK();
}

std::string ProgressName(const BillingRoll& r) {
  return RollProgressName(TrimmedText(r.p.run.stationNumber()));
}

// A failure of the roll's own step (its journal): the file and the reason
// for the program's stop, and the message.
void SayStepFailure(BillingRoll& r, const Status& s) {
  r.outcome->io_file = s.file().empty() ? std::string("QZSTEP") : s.file();
  r.outcome->io_reason = s.reason();
  Say(r, " * Roll Not Written: " + s.message() + " * ");
}

// Undoes the open group (every customer of it) and goes back to what its
// commit would have started from.
void AbortGroup(BillingRoll& r, RollJournal& j, const Status& cause) {
  RollGroup& g = r.group;
  if (!g.open) return;
  (void)StationJournal().Abort(cause);
  g.open = false;
  GiveBackGroupLocks(r);
  j = g.committed;
  r.customersUpdated = j.updated;
  r.outcome->items_retired = g.committed_retired;
  r.outcome->skipped = g.committed_skipped;
}

// The group ends at a failure of its customer at hand (or of its writes):
// undone, the roll stopped with the message.
void StopRoll(BillingRoll& r, RollJournal& j) {
  RollGroup& g = r.group;
  const std::string message = g.message;
  const bool index_error = g.index_error;
  const Status failure = g.failure;
  AbortGroup(r, j, failure);
  if (!failure.ok() && failure.code() == Status::kIoError && failure.file().empty()) {
    r.outcome->io_file = r.p.files.DosName(kRollItemChannel);
    r.outcome->io_reason = failure.reason();
  }
  if (index_error) r.p.idx.IdxReportError();
  Say(r, message.empty() ? " * Roll Stopped: " + failure.message() + " * " : message);
}

std::string RemoveCommand(uint32_t record, const std::string& key) {
  return "D\\" + std::to_string(static_cast<uint16_t>(record)) + "\\Y\\" +
         std::to_string(kRollItemChannel) + "\\" + key;
}

bool IndexWriteFailed(int16_t status) {
  return status == kIdxWriteError || status == kIdxDiskFull || status == kIdxNoDirSpace;
}

// How the group's writes went.
enum class Flush {
  kDone,
  kRefused,  // the index refused the removals (nothing changed): done again one by one
  kFailed,   // a write failed (g.failure, g.message): the roll stops
};

// The group's index entries removed in one command, then its records
// written (the journal holds their old bytes).
Flush FlushGroup(BillingRoll& r) {
  RollGroup& g = r.group;
  IdxState& idx = r.p.idx;
  if (!g.entry_records.empty()) {
    std::vector<std::string_view> keys(g.entry_keys.begin(), g.entry_keys.end());
    const int16_t status = idx.kit.RemoveEach(kRollItemChannel, g.entry_records, keys).status;
    if (status != kIdxOk && !IndexWriteFailed(status)) return Flush::kRefused;
    if (status != kIdxOk) {
      idx.IdxStatus = status;
      idx.IdxCommandText = RemoveCommand(g.entry_records[0], g.entry_keys[0]);
      g.message = " * Items Of Customer " + TrimmedText(g.first_code10) + " Not Retired * ";
      g.index_error = true;
      // The write that failed has undone the whole step already.
      g.failure = Status::Failure(Status::kIoError, idx.IdxCommandText, "index", "write");
      return Flush::kFailed;
    }
    r.outcome->items_retired += static_cast<int>(g.entry_records.size());
    g.entry_records.clear();
    g.entry_keys.clear();
  }
  FileLayer& files = r.p.files;
  Status s = StationJournal().Ready();
  for (RollGroup::Write& w : g.customer_writes) {
    if (!s.ok()) break;
    files.RecordBuffer(kRollCustomerChannel).swap(w.bytes);
    s = files.PutRecord(kRollCustomerChannel, w.record);
    if (!s.ok())
      g.message = " * Customer " + TrimmedText(w.code) + " Not Written: " + s.message() + " * ";
  }
  for (RollGroup::Write& w : g.item_writes) {
    if (!s.ok()) break;
    if (!w.bytes.empty()) {
      files.RecordBuffer(kRollItemChannel).swap(w.bytes);
      s = files.PutRecord(kRollItemChannel, w.record);
    } else {
      r.item.CurrentItemRead(kRollItemChannel, w.record);
      r.item.arItemType = "D";
      s = r.item.CurrentItemWrite(kRollItemChannel, w.record);
    }
    if (!s.ok()) {
      g.message =
          " * Items Of Customer " + TrimmedText(w.code) + " Not Retired: " + s.message() + " * ";
    }
  }
  g.customer_writes.clear();
  g.item_writes.clear();
  if (!s.ok()) {
    g.failure = s;
    return Flush::kFailed;
  }
  return Flush::kDone;
}

enum class Commit {
  kDone,
  kStopped,  // the group undone, the roll stopped (said)
  kRedo,     // the group undone: its customers are rolled again one by one
};

// Commits the open group with j as the roll's progress.
Commit CommitGroup(BillingRoll& r, RollJournal& j) {
  RollGroup& g = r.group;
  if (!g.open) return Commit::kDone;
  const Flush flushed = FlushGroup(r);
  if (flushed == Flush::kRefused) {
    g.one_by_one_until = g.last_position;
    AbortGroup(r, j, Status::Busy("the index refused the group's removals"));
    return Commit::kRedo;
  }
  if (flushed == Flush::kFailed) {
    StopRoll(r, j);
    return Commit::kStopped;
  }
  Journal& journal = StationJournal();
  j.updated = r.customersUpdated;
  Status s = journal.PutProgress(ProgressName(r), EncodeRollProgress(j));
  s = s.ok() ? journal.Commit() : journal.Abort(s);
  g.open = false;
  GiveBackGroupLocks(r);
  if (!s.ok()) {
    j = g.committed;
    r.customersUpdated = j.updated;
    r.outcome->items_retired = g.committed_retired;
    r.outcome->skipped = g.committed_skipped;
    SayStepFailure(r, s);
    return Commit::kStopped;
  }
  return Commit::kDone;
}

// The roll's progress on its own, in a step of its own (the start and the
// end of a roll, an old journal taken over).
Status PutProgressAlone(BillingRoll& r, const std::string& bytes) {
  Journal& journal = StationJournal();
  Status s = journal.Begin();
  if (!s.ok()) return s;
  s = journal.PutProgress(ProgressName(r), bytes);
  return s.ok() ? journal.Commit() : journal.Abort(s);
}

// The rolled customer covered by the step, written once the journal holds
// its old bytes (nothing to do when there is none).
Status WriteCoveredCustomer(BillingRoll& r) {
  const int record = r.group.customer_to_write;
  if (record == 0) return Status::OK();
  r.group.customer_to_write = 0;
  FileLayer& files = r.p.files;
  files.RecordBuffer(kRollCustomerChannel).swap(r.group.customer_bytes);
  Status s = files.PutRecord(kRollCustomerChannel, record);
  if (!s.ok()) {
    r.group.message = " * Customer " + TrimmedText(r.group.customer_code) +
                      " Not Written: " + s.message() + " * ";
  }
  return s;
}

// Where the values of a current item that the retiring looks at stand in
// its record's bytes (a value list, data/record_file.h): its code (value
// 2), its type (value 4, one character) and its document (value 8).
struct ItemBytes {
  std::string_view code, type, document;
  size_t type_at = 0;  // the type's byte in the record
};

// Scans values 1 to 8 of an item record as they are stored: texts "T<n>:",
// numbers "I...;" or "N...;".  False when a value is missing or not in that
// form, or the code, type or document is not a text: the item is then read
// as a whole, which says what it holds.
bool ScanItemBytes(std::string_view b, ItemBytes* out) {
  size_t i = 0;
  for (int n = 1; n <= 8; ++n) {
    if (i >= b.size()) return false;
    const char tag = b[i++];
    if (tag == 'T') {
      size_t len = 0, digits = 0;
      for (; i < b.size() && b[i] >= '0' && b[i] <= '9' && digits < 6; ++i, ++digits)
        len = len * 10 + static_cast<size_t>(b[i] - '0');
      if (digits == 0 || i >= b.size() || b[i] != ':' || len > b.size() - i - 1) return false;
      const std::string_view text = b.substr(i + 1, len);
      if (n == 2) out->code = text;
      if (n == 4) {
        out->type = text;
        out->type_at = i + 1;
      }
      if (n == 8) out->document = text;
      i += 1 + len;
    } else if ((tag == 'I' || tag == 'N') && n != 2 && n != 4 && n != 8) {
      const size_t stop = b.find(';', i);
      if (stop == std::string_view::npos) return false;
      i = stop + 1;
    } else {
      return false;
    }
  }
  return true;
}

// The customer's current items, each marked "D" in the items file and its
// index entry removed, all in the customer's step: the entries are listed
// first (a generic search and steps on its code), each checked against its
// record, the records covered and marked, then the entries removed.  An
// item found marked "D" (a retiring that ended at a message) only has its
// entry removed.  An entry that does not match its item's record ends the
// retiring for this customer at that item, with a message naming it; a
// removal the index refuses ends it too.  kStop when a write failed.
//
// An item in its usual form is checked and marked in its bytes (the type's
// one character becomes "D", every other byte stays as it was); any other
// is read and written value by value.
Step RetireItems(BillingRoll& r, const std::string& code10, bool deferred) {
  IdxState& idx = r.p.idx;
  IndexKit& kit = idx.kit;
  FileLayer& files = r.p.files;
  struct Entry {
    int16_t record;
    std::string key;
  };
  std::vector<Entry> entries;
  const int16_t walked =
      kit.ForEachWithPrefix(kRollItemChannel, 1, code10, [&](const IdxResult& e) {
        entries.push_back({static_cast<int16_t>(e.record), e.text()});
        return true;
      });
  if (walked != kIdxOk) {
    idx.IdxStatus = walked;
    idx.IdxCommandText = "G\\1\\" + std::to_string(kRollItemChannel) + "\\" + code10;
    r.group.message = " * Items Of Customer " + TrimmedText(code10) + " Not Retired * ";
    r.group.index_error = true;
    return Step::kPause;
  }
  // Checked and covered, then one write of the journal, then the marks.
  struct Mark {
    int16_t record;
    std::string bytes;  // the record marked; empty: written value by value
  };
  std::vector<Mark> to_mark;
  size_t usable = 0;
  std::string code, type, document, key;
  for (; usable < entries.size(); ++usable) {
    const Entry& e = entries[usable];
    ItemBytes in_bytes;
    const bool plain = files.GetRecord(kRollItemChannel, e.record).ok() &&
                       ScanItemBytes(files.RecordBuffer(kRollItemChannel), &in_bytes);
    if (plain) {
      if (in_bytes.type == "D") continue;
      code = in_bytes.code;
      type = in_bytes.type;
      document = in_bytes.document;
    } else {
      r.item.CurrentItemRead(kRollItemChannel, e.record);
      if (r.item.arItemType == "D") continue;
      code = r.item.arCustomerCode;
      type = r.item.arItemType;
      document = r.item.arDocument;
    }
    ItemKeyOf(code, type, document, key);
    if (key != e.key) {
      // The item as type and document, so that the text fits the line.
      r.group.message = " * Items Of Customer " + TrimmedText(code10) +
                        " Not Retired: " + e.key.substr(10, 1) + " " +
                        TrimmedText(e.key.substr(11)) + " * ";
      break;
    }
    const std::string& old_bytes = files.RecordBuffer(kRollItemChannel);
    Status s = CoverRecord(r, kRollItemChannel, e.record, old_bytes);
    if (!s.ok()) {
      r.group.failure = s;
      return Step::kStop;
    }
    Mark mark{e.record, {}};
    if (plain && in_bytes.type.size() == 1) {
      mark.bytes = old_bytes;
      mark.bytes[in_bytes.type_at] = 'D';
    }
    to_mark.push_back(std::move(mark));
  }
  if (deferred) {
    // Written and removed at the group's commit.
    RollGroup& g = r.group;
    for (Mark& mark : to_mark)
      g.item_writes.push_back({mark.record, std::move(mark.bytes), code10});
    if (usable > 0 && g.first_code10.empty()) g.first_code10 = code10;
    for (size_t k = 0; k < usable; ++k) {
      g.entry_records.push_back(static_cast<uint16_t>(entries[k].record));
      g.entry_keys.push_back(std::move(entries[k].key));
    }
    return g.message.empty() ? Step::kOn : Step::kPause;
  }
  Status s = StationJournal().Ready();
  if (s.ok()) s = WriteCoveredCustomer(r);
  for (size_t k = 0; k < to_mark.size() && s.ok(); ++k) {
    Mark& mark = to_mark[k];
    if (!mark.bytes.empty()) {
      files.RecordBuffer(kRollItemChannel).swap(mark.bytes);
      s = files.PutRecord(kRollItemChannel, mark.record);
    } else {
      r.item.CurrentItemRead(kRollItemChannel, mark.record);
      r.item.arItemType = "D";
      s = r.item.CurrentItemWrite(kRollItemChannel, mark.record);
    }
    if (!s.ok()) {
      r.group.message =
          " * Items Of Customer " + TrimmedText(code10) + " Not Retired: " + s.message() + " * ";
    }
  }
  if (!s.ok()) {
    r.group.failure = s;
    return Step::kStop;
  }
  // The entries go in one command; should the index refuse it (which
  // changes nothing), they go one command each, so that the message names
  // the entry it refused.
  auto d_command = [&](const Entry& e) { return RemoveCommand(e.record, e.key); };
  auto write_failed = IndexWriteFailed;
  size_t removed = 0;
  if (usable > 0) {
    std::vector<uint32_t> records;
    std::vector<std::string_view> keys;
    for (size_t k = 0; k < usable; ++k) {
      records.push_back(static_cast<uint16_t>(entries[k].record));
      keys.push_back(entries[k].key);
    }
    const int16_t status = kit.RemoveEach(kRollItemChannel, records, keys).status;
    if (status == kIdxOk) {
      removed = usable;
      r.outcome->items_retired += static_cast<int>(usable);
    } else if (write_failed(status)) {
      idx.IdxStatus = status;
      idx.IdxCommandText = d_command(entries[0]);
      r.group.message = " * Items Of Customer " + TrimmedText(code10) + " Not Retired * ";
      r.group.index_error = true;
      // The write that failed has undone the whole step already.
      r.group.failure = Status::Failure(Status::kIoError, idx.IdxCommandText, "index", "write");
      return Step::kStop;
    }
  }
  for (size_t k = removed; k < usable; ++k) {
    const Entry& e = entries[k];
    const std::string command = d_command(e);
    int16_t status = 0, record = 0, offset = 0;
    kit.Command(command, status, record, offset);
    if (status != kIdxOk) {
      idx.IdxStatus = status;
      idx.IdxCommandText = command;
      r.group.message = " * Items Of Customer " + TrimmedText(code10) + " Not Retired * ";
      r.group.index_error = true;
      if (write_failed(status)) {
        // The write that failed has undone the whole step already.
        r.group.failure = Status::Failure(Status::kIoError, idx.IdxCommandText, "index", "write");
        return Step::kStop;
      }
      return Step::kPause;
    }
    ++r.outcome->items_retired;
  }
  return r.group.message.empty() ? Step::kOn : Step::kPause;
}

// One customer of the extract (its record lock is held, the group open):
// read afresh, its balances rolled and written, its items retired.
Step RollCustomer(BillingRoll& r, RollJournal& j, int record, bool deferred) {
  FileLayer& files = r.p.files;
  RollGroup& g = r.group;
  // Read afresh, and only the values the roll looks at and sets, from the
  // record's bytes: every other byte goes back as it was read.  A record
  // that can not be read stops the roll (its old values must never be
  // taken for it).
  Status s = files.GetRecord(kRollCustomerChannel, record);
  CustomerRollValues read;
  const bool readable =
      s.ok() && ReadCustomerRollValues(files.RecordBuffer(kRollCustomerChannel), &read);
  if (!s.ok() && !s.IsNotFound()) {
    g.failure = s;
    return Step::kStop;
  }
  // A customer deleted since the extract is not rolled: its record number
  // may already be another customer's, written by an add that takes only
  // the file lock, and the stale image must not go back over it.  A live
  // record can not be deleted while the roll holds its record lock.
  // Whom this roll already rolled is the progress record's to say, never
  // the customers' roll dates: a customer of another roll of the same day
  // carries that date too.  The extract's record numbers stay the customers
  // they were while the roll is unfinished (file recovery, which packs the
  // file, refuses to run then).
  const bool of_selection =
      readable && read.status == "O" && read.customerType == "A" &&
      (j.selection == 'E' || TrimmedText(read.billingCycle) == TrimmedText(j.cycle_code));
  if (!of_selection) {
    ++r.outcome->skipped;
    return Step::kOn;
  }
  const std::string& old_bytes = files.RecordBuffer(kRollCustomerChannel);
  CustomerRollValues rolled = read;
  RollBalances(rolled, j.roll_date);
  // Covered now, written with its items after one write of the journal.
  s = CoverRecord(r, kRollCustomerChannel, record, old_bytes);
  if (!s.ok()) {
    g.failure = s;
    return Step::kStop;
  }
  ++r.customersUpdated;
  if (deferred) {
    g.customer_writes.push_back({record, old_bytes, read.code});
    WriteCustomerRollValues(rolled, read, &g.customer_writes.back().bytes);
    return RetireItems(r, Left10(read.code), true);
  }
  g.customer_bytes = old_bytes;
  WriteCustomerRollValues(rolled, read, &g.customer_bytes);
  g.customer_code = read.code;
  g.customer_to_write = record;
  Step step = RetireItems(r, Left10(read.code), false);
  if (step != Step::kStop && g.customer_to_write != 0) {
    s = StationJournal().Ready();
    if (s.ok()) s = WriteCoveredCustomer(r);
    if (!s.ok()) {
      g.failure = s;
      return Step::kStop;
    }
  }
  return step;
}

bool TryLockCustomer(BillingRoll& r, int record) {
  int status = r.p.net.LogRecord(kRollCustomerChannel, record);
  if (status == 0) status = r.p.net.LockRecordSet(0);
  if (status == 0) return true;
  r.p.net.ClearRecord(kRollCustomerChannel, record);
  return false;
}

bool DeadRewritePending(const BillingRoll& r) {
  return (!r.customerRewriteJournal.empty() && NameExists(r.customerRewriteJournal)) ||
         (!r.itemRewriteJournal.empty() && NameExists(r.itemRewriteJournal));
}

// Rolls the extract's customers from position j.done + 1 on, picking up the
// customer whose retiring an interrupted roll left to do.  False when the
// roll stopped.
bool RollExtract(BillingRoll& r, RollJournal& j) {
  RollGroup& g = r.group;
  const GroupLimits limits = Limits();
  g.one_by_one_until = 0;
  int i = j.done + 1;
  for (;;) {
    if (i > j.count) {
      const Commit c = CommitGroup(r, j);
      if (c != Commit::kRedo) return c == Commit::kDone;
      i = j.done + 1;
      continue;
    }
    r.p.files.GetRecord(kRollWorkChannel, i);
    const int record = static_cast<uint16_t>(DecodeInt16(r.extractBuffer.Get()));
    if (g.open && (g.size >= limits.customers ||
                   std::chrono::steady_clock::now() - g.started > limits.time)) {
      const Commit c = CommitGroup(r, j);
      if (c == Commit::kStopped) return false;
      if (c == Commit::kRedo) {
        i = j.done + 1;
        continue;
      }
    }
    if (!TryLockCustomer(r, record)) {
      // In use at another station: waited for with no lock of the group held.
      const Commit c = CommitGroup(r, j);
      if (c == Commit::kStopped) return false;
      if (c == Commit::kRedo) {
        i = j.done + 1;
        continue;
      }
      LockCustomer(r, record, i, j.count);
    }
    // A change another station died in the middle of is played back before
    // the customer is read, outside any step.  Only older programs leave
    // such journals, so they are looked for as a group begins, not before
    // every customer.
    if (!g.open && DeadRewritePending(r)) {
      if (!PlayBackDeadRewrite(r, r.customerRewriteJournal, kRollCustomerChannel) ||
          !PlayBackDeadRewrite(r, r.itemRewriteJournal, kRollItemChannel)) {
        UnlockCustomer(r, record);
        return false;
      }
    }
    if (!g.open) {
      Status s = BeginGroup(r, j);
      if (!s.ok()) {
        UnlockCustomer(r, record);
        SayStepFailure(r, s);
        return false;
      }
    }
    g.customers.push_back(record);
    ++g.size;
    g.last_position = i;
    g.message.clear();
    g.failure = Status::OK();
    g.index_error = false;
    g.customer_to_write = 0;
    const bool deferred = i > g.one_by_one_until;
    const uint16_t rolled_before = r.customersUpdated;
    Step step;
    if (j.phase == RollPhase::kRetiring && j.record == record) {
      r.customer.CustomerRead(record);
      step = RetireItems(r, Left10(r.customer.code), deferred);
    } else {
      step = RollCustomer(r, j, record, deferred);
    }
    if (step == Step::kStop) {
      StopRoll(r, j);
      return false;
    }
    if (step == Step::kPause) {
      // Its balances are on file; its retiring ended at a message, which is
      // said with the group committed (and said again, should the roll
      // stop there and be finished).
      j.done = static_cast<uint16_t>(i - 1);
      j.phase = RollPhase::kRetiring;
      j.record = static_cast<uint16_t>(record);
      const std::string message = g.message;
      const bool index_error = g.index_error;
      const Commit c = CommitGroup(r, j);
      if (c == Commit::kStopped) return false;
      if (c == Commit::kRedo) {
        i = j.done + 1;
        continue;
      }
      if (index_error) r.p.idx.IdxReportError();
      if (!Say(r, message)) return false;
    }
    j.done = static_cast<uint16_t>(i);
    j.phase = RollPhase::kNotBegun;
    j.record = 0;
    if (r.customersUpdated != rolled_before) Tell(r, RollEvent::kCustomerRolled, i, j.count);
    ++i;
  }
}

// Whether the customer's rolled write of an old journal reached the file:
// its rolled fields are as written, or its roll date (which only the roll
// sets) became the roll's.
bool RolledWriteDone(const RollJournal& j, const CustomerRecord& c) {
  const RolledFields now = RolledFields::Of(c);
  if (now == j.after) return true;
  return j.before.cycleRollDate != j.after.cycleRollDate &&
         now.cycleRollDate == j.after.cycleRollDate;
}

// An old journal (the roll's own format) taken over as a progress record:
// its customer in the middle is either to be rolled or has its balances on
// file and its items to retire.
RollJournal TakeOverOldJournal(BillingRoll& r, const RollJournal& old) {
  RollJournal j = old;
  j.phase = RollPhase::kNotBegun;
  j.record = 0;
  if (old.phase == RollPhase::kNotBegun || old.done >= old.count) return j;
  r.p.files.GetRecord(kRollWorkChannel, old.done + 1);
  const int record = static_cast<uint16_t>(DecodeInt16(r.extractBuffer.Get()));
  if (record != old.record) return j;
  LockCustomer(r, record, old.done + 1, old.count);
  r.customer.CustomerRead(record);
  // Only its items are left when its balances, with the roll's date, are
  // on file; a record without that date is not the customer the journal
  // names, and is taken as any other.
  if (old.phase == RollPhase::kRetiring &&
      RolledFields::Of(r.customer).cycleRollDate == old.roll_date) {
    j.phase = RollPhase::kRetiring;
  } else if (old.phase == RollPhase::kWriting && RolledWriteDone(old, r.customer)) {
    j.phase = RollPhase::kRetiring;
    ++j.updated;  // counted once its balances are on file
  }
  if (j.phase == RollPhase::kRetiring) j.record = static_cast<uint16_t>(record);
  UnlockCustomer(r, record);
  return j;
}

// Opens the items and the customers with their indexes.  False when one of
// them could not be opened (the index layer has reported why): a roll
// without its items index would leave rolled customers with unretired
// items, so none is rolled then.
bool OpenRollFiles(BillingRoll& r) {
  Program& p = r.p;
  FileNames items;
  BuildFileNames(p.run.FileTable, kRowArCurrentItems, &items);
  p.idx.IdxOpen(kRollItemChannel, items);
  r.itemIndexOpen = p.idx.IdxStatus == 0;
  p.net.UpdateFileSize(kRollItemChannel);
  r.customer.customerChannel = kRollCustomerChannel;
  Status opened = r.customer.CustomerOpen(p.idx, p.run.FileTable);
  r.customerIndexOpen = p.idx.IdxStatus == 0;
  p.net.UpdateFileSize(kRollCustomerChannel);
  FileNames customers;
  BuildFileNames(p.run.FileTable, kRowCustomer, &customers);
  HostPath journal = ResolveDosName(RewriteJournalName(customers.dataFileName));
  r.customerRewriteJournal = journal.ok ? journal.path : "";
  journal = ResolveDosName(RewriteJournalName(items.dataFileName));
  r.itemRewriteJournal = journal.ok ? journal.path : "";
  // The roll reads and rewrites most records of both files.
  p.files.MapRecords(kRollCustomerChannel);
  p.files.MapRecords(kRollItemChannel);
  return r.itemIndexOpen && r.customerIndexOpen && opened.ok() && p.files.IsOpen(kRollItemChannel);
}

int StationNumber(const BillingRoll& r) { return ControlNumber(r.p.run.stationNumber()); }

void ReleaseRollLocks(BillingRoll& r) {
  if (!r.rollLocksHeld) return;
  r.p.net.ClearRecord(kRollCustomerChannel, kStoreRollLock + StationNumber(r));
  r.p.net.ClearRecord(kRollCustomerChannel, kStoreRollLock);
  r.rollLocksHeld = false;
}

// Closes the roll's files.  The extract is erased unless an unfinished
// roll still needs it.
void CloseRollFiles(BillingRoll& r, bool keep_extract) {
  Program& p = r.p;
  ReleaseRollLocks(r);
  p.files.CloseFile(kRollWorkChannel);
  if (!keep_extract && !r.workFile.empty() && FileExists(r.workFile)) {
    p.net.ClearFile(r.workFile);
    (void)p.files.EraseFile(r.workFile);  // a failure is the reporter's to tell
  }
  p.files.CloseFile(kRollCustomerChannel);
  p.files.CloseFile(kRollItemChannel);
  if (r.customerIndexOpen) p.idx.IdxFileOp("K", kRollCustomerChannel);
  if (r.itemIndexOpen) p.idx.IdxFileOp("K", kRollItemChannel);
  r.customerIndexOpen = r.itemIndexOpen = false;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  p.net.ClearFile(names.dataFileName);
  BuildFileNames(p.run.FileTable, kRowArCurrentItems, &names);
  p.net.ClearFile(names.dataFileName);
}

// Takes one record lock of the customer file at once; false when another
// program holds it.
bool TakeLock(BillingRoll& r, int record) {
  int status = r.p.net.LogRecord(kRollCustomerChannel, record);
  if (status == 0) status = r.p.net.LockRecordSet(0);
  if (status == 0) return true;
  r.p.net.ClearRecord(kRollCustomerChannel, record);
  return false;
}

// The station whose roll holds the store's roll lock: the first whose
// station lock can not be taken ("" when none, as when it just ended).
std::string RunningRollStation(BillingRoll& r) {
  const int total = std::max(ControlNumber(r.p.run.stationTotal()), StationNumber(r));
  for (int station = 1; station <= std::max(total, 1); ++station) {
    if (station == StationNumber(r)) continue;
    if (!TakeLock(r, kStoreRollLock + station)) return std::to_string(station);
    r.p.net.ClearRecord(kRollCustomerChannel, kStoreRollLock + station);
  }
  return "";
}

// One roll at a time in a store: the store's roll lock, then this station's
// (which keeps a second roll of the same station, e.g. two programs started
// without station numbers, off its extract and journal), and no unfinished
// roll at another station.  Otherwise " * A Roll Is Running At Station N * ".
bool TakeRollLocks(BillingRoll& r, bool finishing_own) {
  std::string running;
  for (int attempt = 0; attempt < 3 && !r.rollLocksHeld; ++attempt) {
    if (!TakeLock(r, kStoreRollLock)) {
      running = RunningRollStation(r);
      if (running.empty()) continue;  // it ended meanwhile: try again
      break;
    }
    if (!TakeLock(r, kStoreRollLock + StationNumber(r))) {
      r.p.net.ClearRecord(kRollCustomerChannel, kStoreRollLock);
      running = TrimmedText(r.p.run.stationNumber());
      break;
    }
    r.rollLocksHeld = true;
  }
  if (r.rollLocksHeld) {
    FileNames names;
    BuildFileNames(r.p.run.FileTable, kRowCustomer, &names);
    const std::string unfinished = UnfinishedRollStation(names.dataFileName);
    const bool own = unfinished == TrimmedText(r.p.run.stationNumber());
    if (unfinished.empty() || (own && finishing_own)) return true;
    ReleaseRollLocks(r);
    running = unfinished;
  }
  if (running.empty()) running = "?";
  Say(r, " * A Roll Is Running At Station " + running + " * ");
  return false;
}

std::string JournalName(const BillingRoll& r) {
  FileNames names;
  BuildFileNames(r.p.run.FileTable, kRowCustomer, &names);
  return RollJournalName(names.dataFileName, TrimmedText(r.p.run.stationNumber()));
}

}  // namespace

std::string RollDate(const Program& p) {
  std::string date;
  if (!RunDate(p, &date).ok() || date.size() < 10) {
    const std::string& today = p.run.Today;  // mm/dd/yy, as the start-up found it
    return today.substr(0, 2) + today.substr(3, 2) + today.substr(6, 2);
  }
  return date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
}

namespace {

// The customers of the selection as the extract will select them, and how
// many of them already carry the roll date: read from the records' bytes.
void CountSelection(BillingRoll& r, const RollRequest& q, const std::string& roll_date) {
  FileLayer& files = r.p.files;
  const int64_t n = files.RecordCount(kRollCustomerChannel);
  const std::string cycle = RightJustified(q.cycle_code, 2);
  for (int64_t rec = 1; rec <= n; ++rec) {
    if (!files.GetRecord(kRollCustomerChannel, static_cast<int>(rec)).ok()) continue;
    const std::string& b = files.RecordBuffer(kRollCustomerChannel);
    if (b.size() < kRollDateAt + 6 || b[kStatusAt] != 'O' || b.compare(kTypeAt, 2, "A ") != 0)
      continue;
    if (!q.everyone && b.compare(kCycleAt, 2, cycle) != 0) continue;
    ++r.outcome->selected;
    if (b.compare(kRollDateAt, 6, roll_date) == 0) ++r.outcome->rolled_today;
  }
}

// Rolls the extract now open on the work channel, then closes the files.
// A roll that went through erases its extract, then clears its progress
// record (a kill between leaves a record with every customer done, which
// the next start tidies away); a roll that stopped keeps both, to be
// finished later.
bool RollAndClose(BillingRoll& r, RollJournal& j) {
  const bool finished = RollExtract(r, j);
  CloseRollFiles(r, !finished);
  if (!finished) return false;
  Status s = PutProgressAlone(r, "");
  if (!s.ok()) {
    SayStepFailure(r, s);
    return false;
  }
  return true;
}

// The run's end: the outcome with the count and how it ended.
RollOutcome Ended(BillingRoll& r, End end) {
  RollOutcome o = *r.outcome;
  o.end = end;
  o.request = r.request;
  o.rolled = r.customersUpdated;
  r.outcome = nullptr;
  r.observer = nullptr;
  return o;
}

}  // namespace

std::string CycleCodeOf(const std::string& typed) { return RightJustified(UpperText(typed), 2); }

BillingRoll::BillingRoll(Program& program)
    : p(program), customer(program.files, program.net), item(program.files) {}

namespace {

// The roll's arithmetic over any working values that carry the balances.
template <typename Values>
void RollAmounts(Values& c, const std::string& roll_date) {
  Decimal credit;
  if (c.previousBalance < Decimal()) credit = c.previousBalance;
  c.previousBalance = c.currentBalance;
  c.age3Balance = c.age3Balance + c.age2Balance;
  c.age2Balance = c.age1Balance;
  const Decimal s = c.age1Balance + c.age2Balance + c.age3Balance;
  if (s <= Decimal()) {
    c.age1Balance = c.currentCharges - c.currentPayments + c.currentFinanceCharge;
  } else {
    c.age1Balance = c.currentCharges + c.currentFinanceCharge;
  }
  c.age1Balance = c.age1Balance + credit;
  if (!(c.age1Balance + c.age2Balance + c.age3Balance == c.currentBalance)) {
    c.age1Balance = c.currentBalance;
    c.age2Balance = Decimal();
    c.age3Balance = Decimal();
  }
  if (c.age1Balance < Decimal()) c.age1Balance = Decimal();
  c.cycleRollDate = roll_date.substr(0, 6);
  c.currentPayments = Decimal();
  c.currentCharges = Decimal();
  c.currentFinanceCharge = Decimal();
}

}  // namespace

void RollBalances(CustomerRecord& c, const std::string& roll_date) { RollAmounts(c, roll_date); }
void RollBalances(CustomerRollValues& v, const std::string& roll_date) {
  RollAmounts(v, roll_date);
}

RollOutcome RunRoll(BillingRoll& r, const RollRequest& request, RollObserver& observer) {
  Program& p = r.p;
  RollOutcome outcome;
  r.outcome = &outcome;
  r.observer = &observer;
  r.request = request;
  r.request.cycle_code = request.everyone ? "  " : RightJustified(request.cycle_code, 2);
  r.customersUpdated = 0;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  r.workFile = ExtractFileName(names.dataFileName, TrimmedText(p.run.stationNumber()));
  Tell(r, RollEvent::kRolling);
  if (!OpenRollFiles(r)) {
    CloseRollFiles(r, true);
    return Ended(r, End::kFailed);
  }
  if (!TakeRollLocks(r, r.request.dry_run)) {
    CloseRollFiles(r, true);
    return Ended(r, End::kRefused);
  }
  const std::string roll_date = RollDate(p);
  outcome.roll_date = roll_date;
  CountSelection(r, r.request, roll_date);
  if (r.request.dry_run) {
    CloseRollFiles(r, true);
    return Ended(r, End::kDone);
  }
  if (outcome.rolled_today > 0 && !r.request.again) {
    const std::string question = " * " + std::to_string(outcome.rolled_today) +
                                 " Customers Already Rolled Today - Roll Again? (Y,N) * ";
    if (!observer.RollAgain(outcome.rolled_today, question)) {
      CloseRollFiles(r, true);
      return Ended(r, End::kDeclined);
    }
  }
  ExtractResult extract = SortCustomers(
      p.run, r.request.everyone ? kExtractAllAccounts : kExtractOneCycle, r.request.cycle_code);
  r.workFile = extract.work_file;
  if (!extract.ok()) {
    if (extract.io_error != 0) {
      outcome.io_file = extract.io_file;
      outcome.io_reason = ErrnoReason(extract.io_error);
    }
    // No one to roll is said and is the end of it; a sort that failed
    // stops an unattended run.
    const bool on = Say(r, extract.message, true);
    CloseRollFiles(r, false);
    const bool failed = extract.message != kNoAccountsMessage;
    return Ended(r, failed && (!on || extract.io_error != 0) ? End::kStopped : End::kDone);
  }
  Status s = OpenExtract(p.files, kRollWorkChannel, r.workFile, r.extractBuffer);
  if (s.ok()) p.files.MapRecords(kRollWorkChannel);  // read through once, in order
  if (!s.ok()) {
    const bool on = Say(r, " * " + s.message() + " * ");
    CloseRollFiles(r, false);
    return Ended(r, on ? End::kDone : End::kStopped);
  }
  RollJournal j;
  j.selection = r.request.everyone ? 'E' : 'C';
  j.cycle_code = r.request.cycle_code;
  j.roll_date = roll_date;
  j.count = extract.count;
  Status begun = PutProgressAlone(r, EncodeRollProgress(j));
  if (!begun.ok()) {
    SayStepFailure(r, begun);
    CloseRollFiles(r, false);
    return Ended(r, End::kStopped);
  }
  return Ended(r, RollAndClose(r, j) ? End::kDone : End::kStopped);
}

RollOutcome FinishInterruptedRoll(BillingRoll& r, RollObserver& observer) {
  Program& p = r.p;
  RollOutcome outcome;
  r.outcome = &outcome;
  r.observer = &observer;
  r.request = RollRequest{};
  r.customersUpdated = 0;
  // The station's progress record, or an old journal of the roll's own
  // format (never ignored: taken over, or said to be damaged).
  const std::string name = JournalName(r);
  const Journal::Progress progress = StationJournal().GetProgress(ProgressName(r));
  const Status read = progress.status;
  const std::string& bytes = progress.bytes;
  const bool damaged_progress = !read.ok();
  const bool has_progress = read.ok() && !bytes.empty();
  // A link at the old journal's name is no journal: it is said, never
  // followed nor passed over.
  struct stat old_st {};
  const HostPath old_host = ResolveDosName(name);
  const bool old_is_link =
      old_host.ok && StatName(old_host.path, &old_st).ok() && S_ISLNK(old_st.st_mode);
  const bool has_old = FileExists(name) || old_is_link;
  if (!has_progress && !has_old && !damaged_progress) return Ended(r, End::kNothing);
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  r.workFile = ExtractFileName(names.dataFileName, TrimmedText(p.run.stationNumber()));
  if (!OpenRollFiles(r)) {
    CloseRollFiles(r, true);
    return Ended(r, End::kFailed);
  }
  if (!TakeRollLocks(r, true)) {
    CloseRollFiles(r, true);
    return Ended(r, End::kRefused);
  }
  RollJournal j;
  const bool sound = has_progress ? DecodeRollProgress(bytes, &j)
                                  : !damaged_progress && RollJournalFile::Load(name, &j);
  if (!sound) {
    // Damaged: where that roll stood is unknown.
    const std::string what = has_progress || damaged_progress
                                 ? "Roll Progress " + ProgressName(r) + ".QZP"
                                 : "Roll Journal " + name;
    // A record that could not be read at all (a link at its name, an
    // input/output error) is said as it is, not called damaged.
    const std::string fault = damaged_progress && !read.IsDamaged() ? read.message()
                              : !has_progress && !damaged_progress && old_is_link
                                  ? what + " Is A Symbolic Link"
                                  : what + " Is Damaged";
    if (!Say(r, " * " + fault + " - Not Finished * ")) {
      CloseRollFiles(r, true);
      return Ended(r, End::kStopped);
    }
    CloseRollFiles(r, false);
    if (has_progress || damaged_progress) (void)PutProgressAlone(r, "");
    if (has_old) {
      (void)r.journal.Resume(name, RollJournal{});
      r.journal.Remove();
    }
    return Ended(r, End::kNothing);
  }
  auto tidy = [&] {
    if (has_progress) (void)PutProgressAlone(r, "");
    if (has_old) {
      (void)r.journal.Resume(name, j);
      r.journal.Remove();
    }
  };
  if (j.done == j.count) {
    // Every customer was done; only the tidying was cut short.
    CloseRollFiles(r, false);
    tidy();
    return Ended(r, End::kNothing);
  }
  const InterruptedRoll shown{.everyone = j.selection == 'E',
                              .cycle_code = j.cycle_code,
                              .roll_date = j.roll_date,
                              .done = j.done,
                              .count = j.count};
  if (!observer.FinishNow(shown)) {
    CloseRollFiles(r, true);
    return Ended(r, End::kDeclined);
  }
  r.request = RollRequest{.everyone = shown.everyone, .cycle_code = j.cycle_code};
  outcome.roll_date = j.roll_date;
  r.customersUpdated = j.updated;
  Tell(r, RollEvent::kRolling, j.done, j.count);
  Status s = OpenExtract(p.files, kRollWorkChannel, r.workFile, r.extractBuffer);
  if (s.ok()) p.files.MapRecords(kRollWorkChannel);
  if (!s.ok() || p.files.RecordCount(kRollWorkChannel) < j.count) {
    // Without its extract the roll can not be told apart from a new one.
    if (!Say(r, " * Roll Not Finished: Its List " + r.workFile + " Is Missing * ")) {
      CloseRollFiles(r, true);
      return Ended(r, End::kStopped);
    }
    CloseRollFiles(r, false);
    tidy();
    return Ended(r, End::kDone);
  }
  if (!has_progress) {
    // The old journal becomes the progress record, then goes.
    j = TakeOverOldJournal(r, j);
    r.customersUpdated = j.updated;
    Status taken = PutProgressAlone(r, EncodeRollProgress(j));
    if (!taken.ok()) {
      SayStepFailure(r, taken);
      CloseRollFiles(r, true);
      return Ended(r, End::kStopped);
    }
    (void)r.journal.Resume(name, j);
    r.journal.Remove();
  } else if (has_old) {
    // Left by a take-over cut short: the progress record is the roll's.
    (void)r.journal.Resume(name, j);
    r.journal.Remove();
  }
  return Ended(r, RollAndClose(r, j) ? End::kDone : End::kStopped);
}

}  // namespace qz
