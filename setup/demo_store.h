// Demo data for a new store: a credit-limit table and a number
// of customers with their retail tickets and A/R items, written through the
// record modules and the index layer as the programs write them.  The data
// depends only on the seed, so tests can rely on it.
//
// What is made, for customer i of n:
//   - about two thirds phone customers (a seven-digit code, now and then a
//     second customer on the same phone with a suffix "A" or "B"), the rest
//     name customers (the code is the name key);
//   - about a third account customers ("A", billing cycle 1 to 5 or 05,
//     terms, credit-limit code 1 to 5), the rest cash customers ("C");
//   - 0 to 3 retail tickets, drop-in (status 1) or picked up (status 2),
//     numbered from 1001 on, with item lines;
//   - for account customers 1 to 3 A/R postings, aged balances that add up
//     to the previous balance (now and then a credit instead), and 1 to 3
//     current items (charges "C" and payments "P") whose amounts, with a
//     finance charge on the older balances, make the current balance.
// Codes and name keys are unique within the store; names, addresses and
// cities are in upper case, as the add screen stores what is typed.
#ifndef QZ_SETUP_DEMO_STORE_H_
#define QZ_SETUP_DEMO_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frame/program.h"
#include "platform/status.h"

namespace qz {

struct DemoOptions {
  int customers = 0;
  uint64_t seed = 1988;
  // The run date the records are made on: roll dates, last payments and the
  // representative code (the month) are some weeks before it.
  std::string today = "07/04/88";
  bool all_accounts = false;   // every customer an account customer
  int items_per_account = -1;  // current items of each; -1: 1 to 3
  // No other station can reach the store's files (it is being built in a
  // directory of its own and has no network): the records are written
  // without taking record locks, which nobody could contend for.
  bool sole_user = false;
};

// What was written (for tests and the tool's summary).
struct DemoSummary {
  int customers = 0;
  int account_customers = 0;
  int name_code_customers = 0;
  int drop_in_tickets = 0;
  int picked_up_tickets = 0;
  int postings = 0;
  int current_items = 0;
  std::vector<std::string> codes;  // customer codes in record order
};

// Writes the demo data into the store of the current directory, whose files
// exist empty and whose file table is p.run.FileTable (the store maker writes
// the company file, setup/store_maker.h).  Fills records 1 to 5 of the credit-limit
// table.
Status WriteDemoStore(Program& p, const DemoOptions& options, DemoSummary* summary);

}  // namespace qz

#endif  // QZ_SETUP_DEMO_STORE_H_
