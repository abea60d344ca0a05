// The billing-cycle roll's engine: the store's roll locks, the rolled-today
// question, the extract, the balances, the item retiring, and the finishing
// of an interrupted roll (see roll.h).  Nothing here draws or stops the
// program: what the user must see goes to the run's observer.
#include "ar/roll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/file_names.h"
#include "data/index.h"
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

// A write of the roll's own journal: true when it went through; otherwise
// it is said, the roll stops, and the program stops with the file and the
// reason.
bool Noted(BillingRoll& r, const Status& s) {
  if (s.ok()) return true;
  r.outcome->io_file = s.file();
  r.outcome->io_reason = s.reason();
  Say(r, " * Roll Journal Not Written: " + s.reason() + " * ");
  return false;
}

// With QZ_SYNC=1: the channel's file is forced to the disk, so that what
// follows it can never reach the disk without it.
Status SyncChannel(BillingRoll& r, int channel) {
  if (!r.journal.sync()) return Status::OK();
  const int fd = r.p.files.Fd(channel);
  if (fd < 0) return Status::OK();
  File f = File::Adopt(fd, r.p.files.DosName(channel));
  Status s = f.DataSync();
  f.Release();  // the file layer's descriptor, kept open
  if (!s.ok()) {
    r.outcome->io_file = r.p.files.DosName(channel);
    r.outcome->io_reason = s.reason();
  }
  return s;
}

// The customer's record lock, taken before the record is read for the roll
// so that a change another station is making is finished first.  A lock
// that is refused is waited for, the observer told whom the roll waits for.
void LockCustomer(BillingRoll& r, int record, int position, int count) {
  int status = 0;
  r.p.net.LogRecord(status, kRollCustomerChannel, record);
  r.p.net.LockRecordSet(status, 0);
  if (status == 0) return;
  r.customer.CustomerRead(record);
  Tell(r, RollEvent::kWaiting, position, count, TrimmedText(r.customer.code));
  r.p.net.LockRecordSet(status, 1);
  Tell(r, RollEvent::kRollingAgain, position, count);
}

// A rewrite of the file on channel that its station died in (a live one
// holds the file's lock meanwhile, and is waited for) is played back now:
// the record and its keys as they were before that change.
void PlayBackDeadRewrite(BillingRoll& r, const std::string& journal_path, int channel) {
  if (journal_path.empty() || !NameExists(journal_path)) return;
  RewriteLock lock(r.p.net, channel);
  if (lock.held()) RollBackRewrite(r.p.files, channel, r.p.idx.kit);
  r.p.files.MapRecords(channel);  // the play-back may have cut the file back
}

void UnlockCustomer(BillingRoll& r, int record) {
  int status = 0;
  r.p.net.ClearRecord(status, kRollCustomerChannel, record);
}

// How a customer's step ended.
enum class Step { kOn, kStop };

// The customer's current items, found one after the other by a generic
// search on its code (each retired item has left the index).  Each item is
// first marked "D" in the items file and then its entry removed, so an item
// whose record is unmarked always still has its entry; an item found marked
// "D" (left so by an interrupted roll) only has its entry removed.  An entry
// that does not match its item's record, or a removal the index refuses,
// ends the retiring for this customer.  kStop when an item or its entry
// could not be written (the disk full, a size limit), or the observer
// stopped at a message: the roll stops there, its journal keeping this
// customer's retiring to be finished, instead of going on and leaving an
// entry that names a retired item.
Step RetireItems(BillingRoll& r, const std::string& code10) {
  IdxState& idx = r.p.idx;
  auto search = [&] {
    idx.IdxKeyNo = "1";
    idx.IdxKeyOp("G", kRollItemChannel, code10);
    idx.IdxGetKeyText(1, 10);
  };
  search();
  while (idx.IdxStatus == 0 && idx.IdxKeyText == code10) {
    const int16_t record = idx.IdxRecord;
    idx.IdxGetKeyText(1, kItemKeyLength);
    const std::string entry_key = idx.IdxKeyText;
    r.item.CurrentItemRead(kRollItemChannel, record);
    std::string key = entry_key;
    if (r.item.arItemType != "D") {
      std::string code = r.item.arCustomerCode, type = r.item.arItemType,
                  document = r.item.arDocument;
      ItemKeyOf(code, type, document, key);
      if (key != entry_key) {
        // The item as type and document, so that the text fits the line.
        return Say(r, " * Items Of Customer " + TrimmedText(code10) + " Not Retired: " +
                          entry_key.substr(10, 1) + " " + TrimmedText(entry_key.substr(11)) + " * ")
                   ? Step::kOn
                   : Step::kStop;
      }
      r.item.arItemType = "D";
      Status written = r.item.CurrentItemWrite(kRollItemChannel, record);
      if (written.ok()) written = SyncChannel(r, kRollItemChannel);  // the mark before the entry
      if (!written.ok()) {
        Say(r, " * Items Of Customer " + TrimmedText(code10) +
                   " Not Retired: " + written.message() + " * ");
        return Step::kStop;
      }
    }
    idx.IdxRecord = record;
    idx.IdxKeyOp("D", kRollItemChannel, key);
    if (idx.IdxStatus != 0) {
      const bool on = Say(r, " * Items Of Customer " + TrimmedText(code10) + " Not Retired * ");
      return on && idx.IdxStatus != kIdxWriteError ? Step::kOn : Step::kStop;
    }
    ++r.outcome->items_retired;
    search();
  }
  return Step::kOn;
}

// Writes the rolled customer: the journal first notes the write, then the
// record goes out under the customer file's write lock.  kStop when the
// write could not be made (the journal keeps it unfinished).
Step WriteRolled(BillingRoll& r, RollJournal& j, int record, const RolledFields& before) {
  j.phase = RollPhase::kWriting;
  j.record = static_cast<uint16_t>(record);
  j.before = before;
  j.after = RolledFields::Of(r.customer);
  if (!Noted(r, r.journal.Write(j))) return Step::kStop;
  Status s = r.customer.CustomerWrite(record);
  if (!s.ok()) {
    Say(r, " * Customer " + TrimmedText(r.customer.code) + " Not Written: " + s.message() + " * ");
    return Step::kStop;
  }
  return Step::kOn;
}

// The customer's balances are on file: count it, note that its items are
// being retired, retire them.
Step FinishCustomer(BillingRoll& r, RollJournal& j, int record) {
  Status synced = SyncChannel(r, kRollCustomerChannel);
  if (!synced.ok()) {
    Say(r, " * Customer " + TrimmedText(r.customer.code) + " Not Written: " + synced.message() +
               " * ");
    return Step::kStop;
  }
  ++r.customersUpdated;
  j.updated = r.customersUpdated;
  j.phase = RollPhase::kRetiring;
  j.record = static_cast<uint16_t>(record);
  if (!Noted(r, r.journal.Write(j))) return Step::kStop;
  return RetireItems(r, Left10(r.customer.code));
}

// One customer of the extract (the record lock is held by the caller).
Step RollCustomer(BillingRoll& r, RollJournal& j, int record) {
  r.customer.CustomerRead(record);
  // A customer deleted since the extract is not rolled: its record number
  // may already be another customer's, written by an add that takes only
  // the file lock, and the stale image must not go back over it.  A live
  // record can not be deleted while the roll holds its record lock.
  const bool of_selection =
      r.customer.status == "O" && r.customer.customerType == "A" &&
      (j.selection == 'E' || TrimmedText(r.customer.billingCycle) == TrimmedText(j.cycle_code));
  // Whom this roll already rolled is the journal's to say (every position
  // up to done, and the phase of the next), never the customers' roll
  // dates: a customer of another roll of the same day carries that date
  // too.  The extract's record numbers stay the customers they were while
  // the roll is unfinished (file recovery, which packs the file, refuses to
  // run then).
  if (!of_selection) {
    ++r.outcome->skipped;
    return Step::kOn;
  }
  const RolledFields before = RolledFields::Of(r.customer);
  RollBalances(r.customer, j.roll_date);
  if (WriteRolled(r, j, record, before) == Step::kStop) return Step::kStop;
  return FinishCustomer(r, j, record);
}

// Whether the customer's rolled write of an interrupted roll reached the
// file: its rolled fields are as written, or its roll date (which only the
// roll sets) became the roll's.
bool RolledWriteDone(const RollJournal& j, const CustomerRecord& c) {
  const RolledFields now = RolledFields::Of(c);
  if (now == j.after) return true;
  return j.before.cycleRollDate != j.after.cycleRollDate &&
         now.cycleRollDate == j.after.cycleRollDate;
}

// Rolls the extract's customers from position j.done + 1 on, picking up
// the customer an interrupted roll was at.  False when the roll stopped.
bool RollExtract(BillingRoll& r, RollJournal& j) {
  for (int i = j.done + 1; i <= j.count; ++i) {
    r.p.files.GetRecord(kRollWorkChannel, i);
    const int record = static_cast<uint16_t>(DecodeInt16(r.extractBuffer.Get()));
    LockCustomer(r, record, i, j.count);
    PlayBackDeadRewrite(r, r.customerRewriteJournal, kRollCustomerChannel);
    PlayBackDeadRewrite(r, r.itemRewriteJournal, kRollItemChannel);
    Step step = Step::kOn;
    const uint16_t rolled_before = r.customersUpdated;
    if (j.phase != RollPhase::kNotBegun && j.record == record) {
      r.customer.CustomerRead(record);
      // Only its items are left when its balances, with the roll's date, are
      // on file; a record without that date is not the customer the journal
      // names (the file was packed since), and is taken as any other.
      if (j.phase == RollPhase::kRetiring &&
          RolledFields::Of(r.customer).cycleRollDate == j.roll_date) {
        step = RetireItems(r, Left10(r.customer.code));
      } else if (j.phase == RollPhase::kWriting && RolledWriteDone(j, r.customer)) {
        step = FinishCustomer(r, j, record);
      } else {
        step = RollCustomer(r, j, record);
      }
    } else {
      step = RollCustomer(r, j, record);
    }
    UnlockCustomer(r, record);
    if (step == Step::kStop) return false;
    j.done = static_cast<uint16_t>(i);
    j.phase = RollPhase::kNotBegun;
    if (r.customersUpdated != rolled_before) Tell(r, RollEvent::kCustomerRolled, i, j.count);
  }
  return true;
}

// Opens the items and the customers with their indexes.  False when one of
// them could not be opened (the index layer has reported why): a roll
// without its items index would leave rolled customers with unretired
// items, so none is rolled then.
bool OpenRollFiles(BillingRoll& r) {
  Program& p = r.p;
  int status = 0;
  FileNames items;
  BuildFileNames(p.run.FileTable, kRowArCurrentItems, &items);
  p.idx.IdxOpen(kRollItemChannel, items);
  r.itemIndexOpen = p.idx.IdxStatus == 0;
  p.net.UpdateFileSize(status, kRollItemChannel);
  r.customer.customerChannel = kRollCustomerChannel;
  Status opened = r.customer.CustomerOpen(p.idx, p.run.FileTable);
  r.customerIndexOpen = p.idx.IdxStatus == 0;
  p.net.UpdateFileSize(status, kRollCustomerChannel);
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
  int status = 0;
  r.p.net.ClearRecord(status, kRollCustomerChannel, kStoreRollLock + StationNumber(r));
  r.p.net.ClearRecord(status, kRollCustomerChannel, kStoreRollLock);
  r.rollLocksHeld = false;
}

// Closes the roll's files.  The extract is erased unless an unfinished
// roll still needs it.
void CloseRollFiles(BillingRoll& r, bool keep_extract) {
  Program& p = r.p;
  int status = 0;
  ReleaseRollLocks(r);
  p.files.CloseFile(kRollWorkChannel);
  if (!keep_extract && !r.workFile.empty() && FileExists(r.workFile)) {
    p.net.ClearFile(status, r.workFile);
    EraseFile(r.workFile);
  }
  p.files.CloseFile(kRollCustomerChannel);
  p.files.CloseFile(kRollItemChannel);
  if (r.customerIndexOpen) p.idx.IdxFileOp("K", kRollCustomerChannel);
  if (r.itemIndexOpen) p.idx.IdxFileOp("K", kRollItemChannel);
  r.customerIndexOpen = r.itemIndexOpen = false;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  p.net.ClearFile(status, names.dataFileName);
  BuildFileNames(p.run.FileTable, kRowArCurrentItems, &names);
  p.net.ClearFile(status, names.dataFileName);
}

// Takes one record lock of the customer file at once; false when another
// program holds it.
bool TakeLock(BillingRoll& r, int record) {
  int status = 0;
  r.p.net.LogRecord(status, kRollCustomerChannel, record);
  if (status == 0) r.p.net.LockRecordSet(status, 0);
  if (status == 0) return true;
  int ignored = 0;
  r.p.net.ClearRecord(ignored, kRollCustomerChannel, record);
  return false;
}

// The station whose roll holds the store's roll lock: the first whose
// station lock can not be taken ("" when none, as when it just ended).
std::string RunningRollStation(BillingRoll& r) {
  const int total = std::max(ControlNumber(r.p.run.stationTotal()), StationNumber(r));
  for (int station = 1; station <= std::max(total, 1); ++station) {
    if (station == StationNumber(r)) continue;
    if (!TakeLock(r, kStoreRollLock + station)) return std::to_string(station);
    int ignored = 0;
    r.p.net.ClearRecord(ignored, kRollCustomerChannel, kStoreRollLock + station);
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
      int ignored = 0;
      r.p.net.ClearRecord(ignored, kRollCustomerChannel, kStoreRollLock);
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
  std::string date, error;
  if (!RunDate(p, &date, &error) || date.size() < 10) {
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
// A roll that went through notes so in the journal before its extract is
// erased, and the journal goes last; a roll that stopped keeps both, to be
// finished later.
bool RollAndClose(BillingRoll& r, RollJournal& j) {
  bool finished = RollExtract(r, j);
  if (finished) {
    j.done = j.count;
    j.phase = RollPhase::kNotBegun;
    finished = Noted(r, r.journal.Write(j));
  }
  CloseRollFiles(r, !finished);
  if (finished) r.journal.Remove();
  return finished;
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

void RollBalances(CustomerRecord& c, const std::string& roll_date) {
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
      outcome.io_reason = std::strerror(extract.io_error);
    }
    // No one to roll is said and is the end of it; a sort that failed
    // stops an unattended run.
    const bool on = Say(r, extract.message, true);
    CloseRollFiles(r, false);
    const bool failed = extract.message != kNoAccountsMessage;
    return Ended(r, failed && (!on || extract.io_error != 0) ? End::kStopped : End::kDone);
  }
  Status s = OpenExtract(p.files, kRollWorkChannel, r.workFile, r.extractBuffer);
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
  if (!Noted(r, r.journal.Create(JournalName(r), j))) {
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
  const std::string name = JournalName(r);
  if (!FileExists(name)) return Ended(r, End::kNothing);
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
  if (!RollJournalFile::Load(name, &j)) {
    // Damaged beyond both of its slots: where that roll stood is unknown.
    if (!Say(r, " * Roll Journal " + name + " Is Damaged - Not Finished * ")) {
      CloseRollFiles(r, true);
      return Ended(r, End::kStopped);
    }
    CloseRollFiles(r, false);
    (void)r.journal.Resume(name, RollJournal{});
    r.journal.Remove();
    return Ended(r, End::kNothing);
  }
  if (j.done == j.count) {
    // Every customer was done; only the tidying was cut short.
    CloseRollFiles(r, false);
    (void)r.journal.Resume(name, j);
    r.journal.Remove();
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
  if (!s.ok() || p.files.RecordCount(kRollWorkChannel) < j.count) {
    // Without its extract the roll can not be told apart from a new one.
    if (!Say(r, " * Roll Not Finished: Its List " + r.workFile + " Is Missing * ")) {
      CloseRollFiles(r, true);
      return Ended(r, End::kStopped);
    }
    CloseRollFiles(r, false);
    (void)r.journal.Resume(name, j);
    r.journal.Remove();
    return Ended(r, End::kDone);
  }
  if (!Noted(r, r.journal.Resume(name, j))) {
    CloseRollFiles(r, true);
    return Ended(r, End::kStopped);
  }
  return Ended(r, RollAndClose(r, j) ? End::kDone : End::kStopped);
}

}  // namespace qz
