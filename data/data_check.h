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
// The check reads without locks: run it while no station writes (after a
// crash, by the crash-trial tool, by hand with idxtool check --data).
//
//   FileTable table;  ... ReadFileTable ...
//   DataCheckReport r = CheckKeyedData(table);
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
  std::vector<std::string> faults;  // "customers: entry 1 \"5551234\" names record 7, ..."
  std::vector<std::string> notes;   // live records outside the index
  int files = 0;                    // keyed files checked
  uint64_t entries = 0;             // index entries compared
  uint64_t records = 0;             // records read
  bool ok() const { return faults.empty(); }
};

// Checks every keyed file of the table whose data file or index exists, or
// only the one whose index is `index_name` (a DOS name, matched without
// regard to case) when it is given; a name that is no keyed file's index is
// a fault.
DataCheckReport CheckKeyedData(const FileTable& table, std::string_view index_name = {});

// A key as text for a report: printable bytes as they are, others as \xNN.
std::string PrintableKey(std::string_view key);

}  // namespace qz

#endif  // QZ_DATA_DATA_CHECK_H_
