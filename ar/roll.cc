// The billing-cycle roll: menu, roll run, balances, item retiring, and the
// finishing of an interrupted roll (see roll.h).
#include "ar/roll.h"

#include <unistd.h>

#include <cerrno>

#include "data/file_names.h"
#include "data/index.h"
#include "data/locking.h"
#include "data/records/keys.h"
#include "data/rewrite_journal.h"
#include "frame/startup.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "print/sorted_extract.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

constexpr const char* kRollingMessage = " Rolling A/R Totals ";
constexpr int kItemKeyLength = 20;
constexpr int kStationRollLockBase = 40000;

int StationRollLock(const BillingRoll& r);

std::string Left10(const std::string& code) {
  std::string s = code;
  JustifyLeft(1, 10, 0, s);
  return s;
}

// With QZ_SYNC=1: the channel's file is forced to the disk, so that what
// follows it can never reach the disk without it.
void SyncChannel(BillingRoll& r, int channel) {
  if (!r.journal.sync()) return;
  const int fd = r.p.files.Fd(channel);
  if (fd >= 0 && fdatasync(fd) != 0) FatalIoErrno(r.p.files.DosName(channel), errno);
}

// The customer's record lock, taken before the record is read for the roll
// so that a change another station is making is finished first.  A lock
// that is refused is waited for, with a message saying whom the roll waits
// for.
void LockCustomer(BillingRoll& r, int record) {
  int status = 0;
  r.p.net.LogRecord(status, kRollCustomerChannel, record);
  r.p.net.LockRecordSet(status, 0);
  if (status == 0) return;
  r.customer.CustomerRead(record);
  ShowMessage(r.p.ui, " * Customer " + TrimmedText(r.customer.code) +
                          " Is In Use At Another Station - Waiting * ");
  r.p.net.LockRecordSet(status, 1);
  ShowMessage(r.p.ui, kRollingMessage);
}

// A rewrite of the file on channel that its station died in (a live one
// holds the file's lock meanwhile, and is waited for) is played back now:
// the record and its keys as they were before that change.
void PlayBackDeadRewrite(BillingRoll& r, const std::string& journal_path, int channel) {
  if (journal_path.empty() || access(journal_path.c_str(), F_OK) != 0) return;
  RewriteLock lock(r.p.net, channel);
  if (lock.held()) RollBackRewrite(r.p.files, channel, r.p.idx.kit);
  r.p.files.MapRecords(channel);  // the play-back may have cut the file back
}

void UnlockCustomer(BillingRoll& r, int record) {
  int status = 0;
  r.p.net.ClearRecord(status, kRollCustomerChannel, record);
}

// The customer's current items, found one after the other by a generic
// search on its code (each retired item has left the index).  Each item is
// first marked "D" in the items file and then its entry removed, so an item
// whose record is unmarked always still has its entry; an item found marked
// "D" (left so by an interrupted roll) only has its entry removed.  An entry
// that does not match its item's record, or a removal the index refuses,
// ends the retiring for this customer.  False when an item or its entry
// could not be written (the disk full, a size limit): the roll stops there,
// its journal keeping this customer's retiring to be finished, instead of
// going on and leaving an entry that names a retired item.
bool RetireItems(BillingRoll& r, const std::string& code10) {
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
        SoundBell(r.p.ui);
        // The item as type and document, so that the text fits the line.
        ShowMessageWait(r.p.ui, " * Items Of Customer " + TrimmedText(code10) +
                                    " Not Retired: " + entry_key.substr(10, 1) + " " +
                                    TrimmedText(entry_key.substr(11)) + " * ");
        return true;
      }
      r.item.arItemType = "D";
      Status written = r.item.CurrentItemWrite(kRollItemChannel, record);
      if (written.ok()) SyncChannel(r, kRollItemChannel);  // the mark before the entry goes
      if (!written.ok()) {
        SoundBell(r.p.ui);
        ShowMessageWait(r.p.ui, " * Items Of Customer " + TrimmedText(code10) +
                                    " Not Retired: " + written.message() + " * ");
        return false;
      }
    }
    idx.IdxRecord = record;
    idx.IdxKeyOp("D", kRollItemChannel, key);
    if (idx.IdxStatus != 0) {
      SoundBell(r.p.ui);
      ShowMessageWait(r.p.ui, " * Items Of Customer " + TrimmedText(code10) + " Not Retired * ");
      return idx.IdxStatus != kIdxWriteError;
    }
    search();
  }
  return true;
}

// Writes the rolled customer: the journal first notes the write, then the
// record goes out under the customer file's write lock.  False when the
// write could not be made (the roll stops; the journal keeps it
// unfinished).
bool WriteRolled(BillingRoll& r, RollJournal& j, int record, const RolledFields& before) {
  j.phase = RollPhase::kWriting;
  j.record = static_cast<uint16_t>(record);
  j.before = before;
  j.after = RolledFields::Of(r.customer);
  r.journal.Write(j);
  Status s = r.customer.CustomerWrite(record);
  if (!s.ok()) {
    SoundBell(r.p.ui);
    ShowMessageWait(r.p.ui, " * Customer " + TrimmedText(r.customer.code) +
                                " Not Written: " + s.message() + " * ");
    return false;
  }
  return true;
}

// The customer's balances are on file: count it, note that its items are
// being retired, retire them.  False when the roll has to stop.
bool FinishCustomer(BillingRoll& r, RollJournal& j, int record) {
  SyncChannel(r, kRollCustomerChannel);
  ++r.customersUpdated;
  j.updated = r.customersUpdated;
  j.phase = RollPhase::kRetiring;
  j.record = static_cast<uint16_t>(record);
  r.journal.Write(j);
  return RetireItems(r, Left10(r.customer.code));
}

// One customer of the extract (the record lock is held by the caller).
// False when the roll has to stop.
bool RollCustomer(BillingRoll& r, RollJournal& j, int record) {
  r.customer.CustomerRead(record);
  // A customer deleted since the extract is not rolled: its record number
  // may already be another customer's, written by an add that takes only
  // the file lock, and the stale image must not go back over it.  A live
  // record can not be deleted while the roll holds its record lock.
  if (r.customer.status != "O") return true;
  if (r.customer.customerType != "A") return true;
  if (!r.rollEveryone && TrimmedText(r.customer.billingCycle) != TrimmedText(r.cycleCode))
    return true;
  // Finishing: the extract's record numbers may no longer be the customers
  // they were (file recovery packs the customer file), and a customer this
  // roll already rolled carries its date.
  if (r.finishing && RolledFields::Of(r.customer).cycleRollDate == j.roll_date) return true;
  const RolledFields before = RolledFields::Of(r.customer);
  RollBalances(r.customer, j.roll_date);
  if (!WriteRolled(r, j, record, before)) return false;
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
    LockCustomer(r, record);
    PlayBackDeadRewrite(r, r.customerRewriteJournal, kRollCustomerChannel);
    PlayBackDeadRewrite(r, r.itemRewriteJournal, kRollItemChannel);
    bool ok = true;
    if (j.phase != RollPhase::kNotBegun && j.record == record) {
      r.customer.CustomerRead(record);
      // Only its items are left when its balances, with the roll's date, are
      // on file; a record without that date is not the customer the journal
      // names (the file was packed since), and is taken as any other.
      if (j.phase == RollPhase::kRetiring &&
          RolledFields::Of(r.customer).cycleRollDate == j.roll_date) {
        ok = RetireItems(r, Left10(r.customer.code));
      } else if (j.phase == RollPhase::kWriting && RolledWriteDone(j, r.customer)) {
        ok = FinishCustomer(r, j, record);
      } else {
        ok = RollCustomer(r, j, record);
      }
    } else {
      ok = RollCustomer(r, j, record);
    }
    UnlockCustomer(r, record);
    if (!ok) return false;
    j.done = static_cast<uint16_t>(i);
    j.phase = RollPhase::kNotBegun;
  }
  return true;
}

// Opens the items and the customers with their indexes.  False when one of
// them could not be opened (the index layer has shown why): a roll without
// its items index would leave rolled customers with unretired items, so
// none is rolled then.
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

// Closes the roll's files.  The extract is erased unless an unfinished
// roll still needs it.
void CloseRollFiles(BillingRoll& r, bool keep_extract) {
  Program& p = r.p;
  int status = 0;
  p.net.ClearRecord(status, kRollCustomerChannel, StationRollLock(r));
  p.files.CloseFile(kRollWorkChannel);
  if (!keep_extract && FileExists(r.workFile)) {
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

// The lock that keeps a second roll of the same station (two programs
// started without station numbers are both station 1) off this station's
// extract and journal while a roll runs: a record lock of the customer file
// beyond its records, one per station.
int StationRollLock(const BillingRoll& r) {
  return kStationRollLockBase + ControlNumber(r.p.run.stationNumber());
}

bool TakeStationRollLock(BillingRoll& r) {
  int status = 0;
  r.p.net.LogRecord(status, kRollCustomerChannel, StationRollLock(r));
  if (status == 0) r.p.net.LockRecordSet(status, 0);
  if (status == 0) return true;
  int ignored = 0;
  r.p.net.ClearRecord(ignored, kRollCustomerChannel, StationRollLock(r));
  SoundBell(r.p.ui);
  ShowMessageWait(
      r.p.ui, " * A Roll Is Running At Station " + TrimmedText(r.p.run.stationNumber()) + " * ");
  return false;
}

std::string JournalName(const BillingRoll& r) {
  FileNames names;
  BuildFileNames(r.p.run.FileTable, kRowCustomer, &names);
  return RollJournalName(names.dataFileName, TrimmedText(r.p.run.stationNumber()));
}

std::string RollDate(BillingRoll& r) {
  std::string date, time;
  SystemDateTime(r.p.ui, &date, &time);
  MakeDateTimeStamp(r.p.ui, date, time);
  return r.p.ui.DateTimeStamp.substr(0, 6);
}

void ShowCount(BillingRoll& r) {
  ShowMessage(r.p.ui, " " + std::to_string(r.customersUpdated) + " Customers Updated");
  WaitForEsc(r.p.ui);
}

// Rolls the extract now open on the work channel, then closes the files.
// A roll that went through notes so in the journal before its extract is
// erased, and the journal goes last; a roll that stopped keeps both, to be
// finished later.
void RollAndClose(BillingRoll& r, RollJournal& j) {
  const bool finished = RollExtract(r, j);
  if (finished) {
    j.done = j.count;
    j.phase = RollPhase::kNotBegun;
    r.journal.Write(j);
  }
  CloseRollFiles(r, !finished);
  if (finished) r.journal.Remove();
}

void ShowRollScreen(BillingRoll& r) {
  Ui& ui = r.p.ui;
  ShowTitleBar(ui, "Roll Billing Cycle", r.p.run.companyName(), r.p.run.Today);
  ClearArea(ui, 2, 1, 25, 80);
}

}  // namespace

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

bool RollMenu(BillingRoll& r) {
  Ui& ui = r.p.ui;
  while (true) {
    ShowRollScreen(r);
    DrawBox(ui, 4, 37, 12, 80, 0);
    PrintAt(ui, 5, 39, "          ** WARNING **             ");
    PrintAt(ui, 7, 39, "Perform a Roll ONLY after Printing");
    PrintAt(ui, 8, 39, "All Statements in the Billing Cycle.");
    PrintAt(ui, 10, 39, "Never combine these two roll methods");
    PrintAt(ui, 11, 39, "together.  Perform one or the other.");
    ui.MenuCells.Dim(2, 1);
    ui.MenuCells(0, 1) = "Roll Billing Cycle             ";
    ui.MenuCells(1, 1) = "1  Roll Everyone    (1 Cycle)  ";
    ui.MenuCells(2, 1) = "2  Roll for Billing Cycle Code ";
    MenuSpec menu_spec;
    menu_spec.last_row = 2;
    menu_spec.left = 2;
    menu_spec.spacing = 2;
    menu_spec.key_select = "1";
    ShowMessage(ui, "<Esc>");
    ShowPrompt(ui, "Select Option");
    RunMenu(ui, menu_spec);
    if (ui.MenuRow == 0) return false;
    r.cycleCode = "  ";
    r.rollEveryone = false;
    r.extractSelection = kExtractOneCycle;
    if (ui.MenuRow == 1) {
      r.rollEveryone = true;
      r.extractSelection = kExtractAllAccounts;
      return true;
    }
    ShowMessage(ui, "<Esc>");
    BoxedField(ui, "Enter Billing Cycle Code",
               {.col = 2, .row = 13, .type = "A", .length = 2, .key_select = "1"});
    if (ui.FieldResult == "ESC") continue;
    std::string code = ui.FieldResult;
    code = UpperText(code);
    JustifyRight(1, 2, 0, code);
    r.cycleCode = code;
    return true;
  }
}

void RunRoll(BillingRoll& r) {
  Program& p = r.p;
  ShowMessage(p.ui, kRollingMessage);
  r.customersUpdated = 0;
  if (!OpenRollFiles(r)) {
    CloseRollFiles(r, true);
    ShowCount(r);
    return;
  }
  if (!TakeStationRollLock(r)) {
    CloseRollFiles(r, true);
    return;
  }
  uint16_t count = 0;
  int16_t failure = 0;
  SortCustomers(p, r.extractSelection, r.cycleCode, kRollWorkChannel, r.workFile, r.extractBuffer,
                count, failure);
  if (failure == 0) {
    Status s = OpenExtract(p.files, kRollWorkChannel, r.workFile, r.extractBuffer);
    if (s.ok()) {
      RollJournal j;
      j.selection = r.rollEveryone ? 'E' : 'C';
      j.cycle_code = r.rollEveryone ? "  " : r.cycleCode;
      j.roll_date = RollDate(r);
      j.count = count;
      r.journal.Create(JournalName(r), j);
      RollAndClose(r, j);
      ShowCount(r);
      return;
    }
    SoundBell(p.ui);
    ShowMessageWait(p.ui, " * " + s.message() + " * ");
  }
  CloseRollFiles(r, false);
  ShowCount(r);
}

bool OfferInterruptedRoll(BillingRoll& r) {
  Program& p = r.p;
  Ui& ui = p.ui;
  const std::string name = JournalName(r);
  if (!FileExists(name)) return true;
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  r.workFile = ExtractFileName(names.dataFileName, TrimmedText(p.run.stationNumber()));
  if (!OpenRollFiles(r) || !TakeStationRollLock(r)) {
    CloseRollFiles(r, true);
    return false;
  }
  RollJournal j;
  if (!RollJournalFile::Load(name, &j)) {
    // Damaged beyond both of its slots: where that roll stood is unknown.
    SoundBell(ui);
    ShowMessageWait(ui, " * Roll Journal " + name + " Is Damaged - Not Finished * ");
    CloseRollFiles(r, false);
    r.journal.Resume(name, RollJournal{});
    r.journal.Remove();
    return true;
  }
  if (j.done == j.count) {
    // Every customer was done; only the tidying was cut short.
    CloseRollFiles(r, false);
    r.journal.Resume(name, j);
    r.journal.Remove();
    return true;
  }

  ShowRollScreen(r);
  DrawBox(ui, 4, 17, 12, 64, 0);
  PrintAt(ui, 5, 19, "     ** AN INTERRUPTED ROLL **");
  PrintAt(ui, 7, 19,
          j.selection == 'E' ? "Roll Everyone" : "Roll for Billing Cycle Code " + j.cycle_code);
  PrintAt(ui, 8, 19,
          "Started " + j.roll_date.substr(0, 2) + "/" + j.roll_date.substr(2, 2) + "/" +
              j.roll_date.substr(4, 2) + ", " + std::to_string(j.done) + " of " +
              std::to_string(j.count) + " customers done");
  PrintAt(ui, 10, 19, "Finish it before any other roll.");
  ShowMessage(ui, "<Esc>");
  ShowPrompt(ui, "Press <+> To Finish The Roll");
  EnterField(ui, {.col = 32, .row = 24, .type = "K", .length = 1, .key_select = "12"});
  if (ui.FieldResult == "ESC") {
    CloseRollFiles(r, true);
    return false;
  }

  ShowMessage(ui, kRollingMessage);
  r.rollEveryone = j.selection == 'E';
  r.cycleCode = j.cycle_code;
  r.extractSelection = r.rollEveryone ? kExtractAllAccounts : kExtractOneCycle;
  r.customersUpdated = j.updated;
  Status s = OpenExtract(p.files, kRollWorkChannel, r.workFile, r.extractBuffer);
  if (s.ok() && p.files.RecordCount(kRollWorkChannel) >= j.count) {
    r.journal.Resume(name, j);
    r.finishing = true;
    RollAndClose(r, j);
    r.finishing = false;
  } else {
    // Without its extract the roll can not be told apart from a new one.
    SoundBell(ui);
    ShowMessageWait(ui, " * Roll Not Finished: Its List " + r.workFile + " Is Missing * ");
    CloseRollFiles(r, false);
    r.journal.Resume(name, j);
    r.journal.Remove();
  }
  ShowCount(r);
  return true;
}

void RunRollProgram(BillingRoll& r) {
  Program& p = r.p;
  while (true) {
    // A roll that stopped before its end (here or in an earlier run) is
    // finished before any new one can start.
    if (!OfferInterruptedRoll(r)) ChainTo(p, "ARMENU");
    if (!RollMenu(r)) ChainTo(p, "ARMENU");
    ShowPrompt(p.ui, "Press <+> To Begin Update");
    EnterField(p.ui, {.col = 29, .row = 24, .type = "K", .length = 1, .key_select = "12"});
    if (p.ui.FieldResult == "ESC") continue;
    RunRoll(r);
  }
}

}  // namespace qz
