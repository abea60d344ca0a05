// The data-aware check of the keyed files: an index compared with the
// records it names.  For each keyed file of the file table (customers,
// tickets, daily transactions, A/R current items and postings):
//   - the index pair must pass its own check (data/index_check.h);
//   - the data file must be a whole number of records;
//   - every entry (key number k, key, record r) must name a record inside
//     the file that is live (not marked deleted) and whose key k, formed
//     from the record as its record module forms it, is the entry's key;
//   - every record the index holds must carry an entry for each key number.
// Each mismatch is a fault.  A live record that the index does not hold at
// all is only noted: it is what an add or a delete leaves when its process
// dies between the record write and the index command, invisible to every
// lookup and written over by the next add.
//
// A journal left pending is not a fault.  The station journals of the store
// (data/journal.h) of stations that are gone are played back first, as the
// next program of the store would, with a note; a journal that still holds
// a step of a running station is reported as pending and nothing is
// checked (that step is half on disk by design).  An old index journal
// ("NAME.JNL") left pending on a pair is played back under the pair's lock
// the same way, or, while a running station holds the lock, the pair is
// pending and not checked.  A pending rewrite of a data file is reported as
// pending, and the mismatches it explains with it.
//
// The store check (CheckStoreData) adds the references between the files:
// a drop-in ticket, an A/R posting or a current item whose customer code
// names no customer is orphaned, a fault.  Orphaned records of one code
// whose name key is the name key of a customer with another code are a code
// change carried half-way (the customer already under its new code, some of
// its records still under the old one): one fault for the code.  Picked-up
// tickets of a code no customer has are only noted (a deleted customer's),
// unless they are part of such a half-carried change; so is a ticket under
// its customer's code whose name key is not the customer's (a change of
// name not carried into it).
//
// The check otherwise reads without locks: run it while no station writes
// (after a crash, by the crash-trial tool, by hand with idxtool).
//
//   FileTable table;  ... ReadFileTable ...
//   DataCheckReport r = CheckStoreData(table);
//   for (const std::string& f : r.faults) ...
#ifndef QZ_DATA_DATA_CHECK_H_
#define QZ_DATA_DATA_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_names.h"

namespace qz {

struct DataCheckReport {
  std::vector<std::string> faults;   // "customers: entry 1 \"5551234\" names record 7, ..."
  std::vector<std::string> notes;    // live records outside the index, journals played back
  std::vector<std::string> pending;  // journals a running station is writing
  int files = 0;                     // keyed files checked
  uint64_t entries = 0;              // index entries compared
  uint64_t records = 0;              // records read
  // Counts behind the lines above.
  int torn = 0;          // faults of an index pair or between an index and its records
  int unindexed = 0;     // live records outside the index (notes)
  int orphaned = 0;      // records whose customer code names no customer (faults)
  int half_carried = 0;  // codes a code change left half carried (faults)
  int stale_names = 0;   // tickets not carrying their customer's name key (notes)
  int played_back = 0;   // journals of stopped stations played back
  bool ok() const { return faults.empty(); }
};

// Checks every keyed file of the table whose data file or index exists, or
// only the one whose index is `index_name` (a DOS name, matched without
// regard to case) when it is given; a name that is no keyed file's index is
// a fault.
DataCheckReport CheckKeyedData(const FileTable& table, std::string_view index_name = {});

// CheckKeyedData and then the references between the files (above): of
// every ticket, current item and posting for the whole store; with
// index_name, of that file's records (none for the customers' and the daily
// transactions' indexes).
DataCheckReport CheckStoreData(const FileTable& table, std::string_view index_name = {});

// A key as text for a report: printable bytes as they are, others as \xNN.
std::string PrintableKey(std::string_view key);

}  // namespace qz

#endif  // QZ_DATA_DATA_CHECK_H_
