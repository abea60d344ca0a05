// The billing-cycle roll, as an engine with no screen in it: at the end of a
// billing cycle the balances of every account customer, or of the customers
// of one billing cycle code, are rolled one period older and the customers'
// current A/R items are retired.  A run takes a RollRequest and gives back a
// RollOutcome; what happens on the way (progress, the messages a user must
// see, the questions a user answers) goes to the RollObserver it is given.
// The roll's screens (arscreen/) and the batch command (programs/arroll.cc)
// are two observers over the same run.
//
// Channels: 1 the customer master, 3 the A/R current items, 4 the sorted
// extract (print/sorted_extract.h), which lists the customers to roll.
//
// One roll at a time in a store: a run holds the store's roll lock and its
// station's roll lock (record locks of the customer file beyond its
// records) from its start to its end, and a store with an unfinished roll at
// any station starts no new one.
//
// Each customer is handled on its own, in extract order:
//   1. its record lock is taken (waiting while another station holds it,
//      e.g. while a user changes it); a change another station died in the
//      middle of is played back first (its rewrite journal), so that no
//      later play-back can put back a record from before the roll; then the
//      record is read afresh;
//   2. a customer that is no longer an account customer, or (rolling one
//      cycle) no longer of that cycle, is skipped and not counted;
//   3. the balances are rolled (RollBalances), the journal notes what is
//      about to be written, and the record is written under the customer
//      file's write lock (waited for);
//   4. its current items are retired: each is marked "D" in the items file
//      and then its index entry is removed, so that an item is never left
//      unmarked without its entry.  An item whose entry does not match its
//      record ends the retiring for that customer with a message naming the
//      customer, and the roll goes on.
// The journal (ar/roll_journal.h) keeps where the roll stands; a roll that
// was interrupted is finished (FinishInterruptedRoll) before any new one;
// finishing it rolls exactly the customers the uninterrupted roll would
// have rolled, each once, whatever roll dates they carry.
#ifndef QZ_AR_ROLL_H_
#define QZ_AR_ROLL_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ar/roll_journal.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "frame/program.h"
#include "platform/status.h"
#include "print/printer_codes.h"

namespace qz {

constexpr int kRollCustomerChannel = 1;
constexpr int kRollItemChannel = 3;
constexpr int kRollWorkChannel = 4;

// Which customers a roll rolls, and how.
struct RollRequest {
  bool everyone = false;          // every account customer; else one cycle
  std::string cycle_code = "  ";  // as stored: CycleCodeOf(what was typed)
  bool dry_run = false;           // count the customers it would roll, change nothing
  bool again = false;             // roll customers that already carry today's date
};

// The roll's date (mmddyy): the day the run is made.
std::string RollDate(const Program& p);

// A cycle code as typed in the cycle box: upper-cased, right-justified in 2.
std::string CycleCodeOf(const std::string& typed);

// What a roll run did.
struct RollOutcome {
  enum class End {
    kNothing,   // no interrupted roll to finish (FinishInterruptedRoll)
    kDone,      // the roll went through (also an empty selection)
    kStopped,   // the observer stopped it at a message; its journal is kept
    kDeclined,  // a question was answered no: nothing changed
    kRefused,   // another roll runs (said as a message): nothing done
    kFailed,    // its files could not be opened (the index layer said why)
  };
  End end = End::kNothing;
  RollRequest request;    // the selection rolled (an interrupted roll's own)
  std::string roll_date;  // mmddyy: the date it gives its customers
  int rolled = 0;         // customers updated (those of the roll being finished included)
  int skipped = 0;        // customers of the extract not rolled (no longer of the selection)
  int items_retired = 0;  // items marked "D" and out of the index
  int selected = 0;       // customers of the selection (a dry run's answer)
  int rolled_today = 0;   // of them, those already carrying today's roll date
  std::vector<std::string> messages;  // each message the user was shown, in order
  // A read or write that failed under the roll (the file and the reason):
  // the program stops with it after the roll's message.
  std::string io_file, io_reason;
};

// The interrupted roll a station left.
struct InterruptedRoll {
  bool everyone = true;
  std::string cycle_code = "  ";
  std::string roll_date;  // mmddyy
  int done = 0, count = 0;
};

enum class RollEvent {
  kRolling,         // the roll starts on its customers
  kWaiting,         // a customer is in use at another station: the roll waits
  kRollingAgain,    // the wait is over
  kCustomerRolled,  // one more customer is done (position, rolled)
};

struct RollProgress {
  RollEvent event = RollEvent::kRolling;
  int position = 0, count = 0, rolled = 0;  // in the extract
  std::string code;                         // the customer (kWaiting)
};

// A message the roll waits on until the user has seen it.
struct RollNotice {
  std::string text;
  bool bell = true;
  // true: a message-bar text confirmed with Escape; false: a message on
  // the prompt line ending in "...Press <Esc>".
  bool on_bar = false;
};

class RollObserver {
 public:
  virtual ~RollObserver() = default;
  virtual void Progress(const RollProgress& progress) = 0;
  // True goes on; false stops the roll right there, as if the program had
  // ended at the message: its journal and extract are kept for finishing.
  virtual bool Notice(const RollNotice& notice) = 0;
  // The interrupted roll is shown: true finishes it now.
  virtual bool FinishNow(const InterruptedRoll& roll) = 0;
  // " * N Customers Already Rolled Today - Roll Again? (Y,N) * ": true rolls.
  virtual bool RollAgain(int rolled_today, const std::string& question) = 0;
};

// The group of customers under one commit of the station journal (see
// roll.cc): the locks it holds and where the roll stood at its start.
struct RollGroup {
  bool open = false;
  bool file_locked = false, index_kept = false;
  std::vector<int> customers;  // record locks held until the commit
  int size = 0;
  std::chrono::steady_clock::time_point started;
  RollJournal committed;  // the progress as of the last commit
  int committed_retired = 0, committed_skipped = 0;
  uint64_t customer_size = 0, item_size = 0;  // the files' lengths as the group began
  // The customer at hand: the message its step ended at, the failure that
  // stopped it, and whether the index layer's message goes first.
  std::string message;
  Status failure;
  bool index_error = false;
  int customer_to_write = 0;   // its record covered, to be written after the journal
  std::string customer_bytes;  // ... its record as it is to be written
  std::string customer_code;   // ... its code as read
  // What the group's customers left to write at its commit (all of it
  // covered by the step): the rolled customer records, the marked items
  // (bytes empty: read and written value by value) and the index entries
  // to remove, with the code of the first customer that has any.
  struct Write {
    int record = 0;
    std::string bytes;
    std::string code;  // the customer's, for a message
  };
  std::vector<Write> customer_writes, item_writes;
  std::vector<uint32_t> entry_records;
  std::vector<std::string> entry_keys;
  std::string first_code10;
  // Positions of the extract up to this one are rolled one customer at a
  // time, each written at once (a group whose entries the index refused is
  // done again so, to find the customer and the entry).
  int one_by_one_until = 0;
  int last_position = 0;  // of the group's last customer in the extract
};

// The state of the roll over one program: its records and files.
struct BillingRoll {
  explicit BillingRoll(Program& program);
  BillingRoll(const BillingRoll&) = delete;
  BillingRoll& operator=(const BillingRoll&) = delete;

  Program& p;
  CustomerRecord customer;
  CurrentItemRecord item;
  PrinterCodes printer;

  // The run in progress.
  RollRequest request;
  RollObserver* observer = nullptr;
  RollOutcome* outcome = nullptr;
  uint16_t customersUpdated = 0;

  // Which of the roll's indexes are open (only those are closed again).
  bool customerIndexOpen = false;
  bool itemIndexOpen = false;
  bool rollLocksHeld = false;

  // Host paths of the rewrite journals (data/rewrite_journal.h) of the
  // customer and current-item files, looked for before each customer.
  std::string customerRewriteJournal;
  std::string itemRewriteJournal;

  std::string workFile;
  Field extractBuffer;
  RollJournalFile journal;  // an old journal being taken over
  RollGroup group;
};

// Rolls the balances of the customer's working values, in this order:
// credit = previousBalance when below 0; previousBalance = currentBalance;
// Age3 += Age2; Age2 = Age1; Age1 = charges - payments + finance charge when
// Age1 + Age2 + Age3 (Age1 not yet rolled) is 0 or less, else charges +
// finance charge; Age1 += credit; the ages become currentBalance, 0, 0 when
// they do not add up to it; a negative Age1 becomes 0; cycleRollDate =
// roll_date (mmddyy); current payments, charges and finance charge = 0.
void RollBalances(CustomerRecord& c, const std::string& roll_date);
// The same over the values the roll takes from a record's bytes.
void RollBalances(CustomerRollValues& v, const std::string& roll_date);

// One roll run over the request's selection: the store's roll locks, the
// question when customers of the selection already carry today's date
// (unless request.again), the extract, its customers, and everything closed
// again.
RollOutcome RunRoll(BillingRoll& r, const RollRequest& request, RollObserver& observer);

// This station's interrupted roll, if any: shown to the observer, and
// finished when it says so (as RunRoll would have ended it).  kNothing when
// there was none (or one that can not be finished, which has been said and
// tidied away), kDone when it was finished.
RollOutcome FinishInterruptedRoll(BillingRoll& r, RollObserver& observer);

}  // namespace qz

#endif  // QZ_AR_ROLL_H_
