// ARROLL, the billing-cycle roll: at the end of a billing cycle the
// balances of every account customer, or of the customers of one billing
// cycle code, are rolled one period older and the customers' current A/R
// items are retired.
//
// Channels: 1 the customer master, 3 the A/R current items, 4 the sorted
// extract (print/sorted_extract.h), which lists the customers to roll.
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
// was interrupted is offered for finishing when the program starts again,
// and finishing it rolls no customer twice.
#ifndef QZ_AR_ROLL_H_
#define QZ_AR_ROLL_H_

#include <cstdint>
#include <string>

#include "ar/roll_journal.h"
#include "data/records/ar_item.h"
#include "data/records/customer.h"
#include "frame/program.h"
#include "print/printer_codes.h"

namespace qz {

constexpr int kRollCustomerChannel = 1;
constexpr int kRollItemChannel = 3;
constexpr int kRollWorkChannel = 4;

struct BillingRoll {
  explicit BillingRoll(Program& program);
  BillingRoll(const BillingRoll&) = delete;
  BillingRoll& operator=(const BillingRoll&) = delete;

  Program& p;
  CustomerRecord customer;
  CurrentItemRecord item;
  PrinterCodes printer;

  bool rollEveryone = false;
  std::string cycleCode = "  ";
  int16_t extractSelection = -1;
  uint16_t customersUpdated = 0;
  // True while an interrupted roll is being finished: a customer that
  // already carries the roll's date was rolled by it and is not rolled again.
  bool finishing = false;

  // Which of the roll's indexes are open (only those are closed again).
  bool customerIndexOpen = false;
  bool itemIndexOpen = false;

  // Host paths of the rewrite journals (data/rewrite_journal.h) of the
  // customer and current-item files, looked for before each customer.
  std::string customerRewriteJournal;
  std::string itemRewriteJournal;

  std::string workFile;
  Field extractBuffer;
  RollJournalFile journal;
};

// Rolls the balances of the customer's working values, in this order:
// credit = previousBalance when below 0; previousBalance = currentBalance;
// Age3 += Age2; Age2 = Age1; Age1 = charges - payments + finance charge when
// Age1 + Age2 + Age3 (Age1 not yet rolled) is 0 or less, else charges +
// finance charge; Age1 += credit; the ages become currentBalance, 0, 0 when
// they do not add up to it; a negative Age1 becomes 0; cycleRollDate =
// roll_date (mmddyy); current payments, charges and finance charge = 0.
void RollBalances(CustomerRecord& c, const std::string& roll_date);

// The roll menu with its warning box.  False after Escape; otherwise the
// selection (rollEveryone, cycleCode, extractSelection) is set.
bool RollMenu(BillingRoll& r);

// One roll run over the selection: opens the files, makes the extract,
// rolls its customers, closes everything and shows the count.
void RunRoll(BillingRoll& r);

// When this station has an interrupted roll, shows it and asks for <+> to
// finish it (then finishes it, as RunRoll would).  False when the user
// left with Escape; true when there was none or it was finished.
bool OfferInterruptedRoll(BillingRoll& r);

// The program after start-up: the interrupted roll (if any), then the menu
// loop; Escape hands over to ARMENU.
[[noreturn]] void RunRollProgram(BillingRoll& r);

}  // namespace qz

#endif  // QZ_AR_ROLL_H_
