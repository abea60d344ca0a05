// Saving a changed customer and deleting one, without a screen: the steps
// that change and delete save through (the add is customer/new_customer.h).
// Each runs under the customer file's whole-file lock (record 0), which
// every customer write of every station takes, and leaves no index entry
// naming a record that does not hold it, whatever instant the process dies
// at:
//   - a change first tests its new code and name key again (another station
//     may have given one of them away meanwhile); a change of keys is a
//     journaled rewrite (data/rewrite_journal.h): the record and both key
//     replaces, or on a refusal or a crash, none of them;
//   - a delete removes the keys and marks the record "D", as one step of
//     the station journal (data/journal.h): killed at any instant, or with
//     a mark that can not be written, the keys and the record are as they
//     were.
// A change of a code is carried into the customer's tickets, postings and
// items inside the same step by the change operation (change_customer.cc).
// PlayBackRewrites finishes what a dead process left: the journals of the
// customer, ticket, posting and current-item files are played back.
#ifndef QZ_CUSTOMER_CUSTOMER_STEPS_H_
#define QZ_CUSTOMER_CUSTOMER_STEPS_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace qz {

class CustomerRecord;
class FileLayer;
class IndexKit;
class NetState;
struct FileTable;

// A changed customer, as the change operation knows it.
struct CustomerChange {
  int16_t record = 0;
  std::string old_code, old_name_key;  // the keys it is filed under
  std::string new_name_key;            // NameKeyOf the names now in the record
  bool code_changed = false, name_changed = false;
};

enum class SaveOutcome {
  kSaved,
  kCodeTaken,   // another customer holds the new code: nothing written
  kNameTaken,   // another customer holds the new name key: nothing written
  kNotWritten,  // the lock or the write failed: nothing written
  kIndexError,  // the index refused a replace (keyno): nothing changed
};

struct SaveChangeResult {
  SaveOutcome outcome = SaveOutcome::kNotWritten;
  int keyno = 0;             // kIndexError: 1 (code) or 2 (name key)
  int16_t index_status = 0;  // kIndexError: the kit's status
  std::string message;
  Status failure;  // kNotWritten, kIndexError: why (a write's own failure)
};

// Writes c's working values at change.record and moves its keys.  files
// holds c's channel; its index is open in the kit slot of the same number.
SaveChangeResult SaveCustomerChange(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                                    NetState& net, const CustomerChange& change);

enum class DeleteOutcome { kDeleted, kIndexRefused, kNotWritten };

// Removes the keys (code_key, name_key) of record and writes c (status "D")
// there.
// there.  *index_status (when given) receives the kit's status of a refused
// removal.
DeleteOutcome DeleteCustomerRecord(CustomerRecord& c, FileLayer& files, IndexKit& kit,
                                   NetState& net, int16_t record, const std::string& code_key,
                                   const std::string& name_key, int16_t* index_status = nullptr);

// Plays back the rewrite journals of customer maintenance's keyed files
// (customers, tickets, A/R postings and current items) that a dead process
// left, each under its file's lock, opening the files on `channel`
// meanwhile.  Files without a journal are not opened.
void PlayBackRewrites(FileLayer& files, IndexKit& kit, NetState& net, const FileTable& table,
                      int channel);

}  // namespace qz

#endif  // QZ_CUSTOMER_CUSTOMER_STEPS_H_
