// Adding one customer, without a screen: the step that custmnt's add
// operation saves through, and that a loader can call for each customer it
// reads.  The caller fills the working values of a CustomerRecord (code,
// names and every other field) whose file and index are open on its
// channel; AddNewCustomer tells what became of it.
//
// Everything happens under the customer file's whole-file lock (record 0),
// which every customer write of every station takes:
//   1. the code (key 1) and the name key (key 2) are looked up; a customer
//      holding either is already on file and nothing is written;
//   2. the index tells which record number the insert will hand out;
//   3. the record is written under that number;
//   4. both keys are inserted.
// Steps 3 and 4 are one step of the station journal (data/journal.h): a
// process killed at any instant leaves the customer wholly added or not at
// all (the next program puts the record and the index back), and an insert
// the index refuses takes the write back.  Two
// stations adding the same customer at once pass the lock one after the
// other, and the second is told the customer is on file.
//
//   CustomerRecord c(files, net);              // file open on c.customerChannel
//   ... c.code = "2113333"; c.lastName = "SMITH"; ...
//   NewCustomerResult r = AddNewCustomer(c, files, idx.kit, net);
//   if (r.outcome == NewCustomerOutcome::kAdded) ... r.record ...
#ifndef QZ_CUSTOMER_NEW_CUSTOMER_H_
#define QZ_CUSTOMER_NEW_CUSTOMER_H_

#include <cstdint>
#include <string>

namespace qz {

class CustomerRecord;
class FileLayer;
class IndexKit;
class NetState;

enum class NewCustomerOutcome {
  kAdded,          // written at `record` and indexed under both keys
  kAlreadyOnFile,  // the code or the name key is held by another customer
  kRefused,        // the index refused a command (index_status) or the keys
                   // cannot be indexed; nothing is changed
  kOverflow,       // the file already holds 32766 records
  kNotWritten,     // the lock or the write failed; nothing is changed
};

struct NewCustomerResult {
  NewCustomerOutcome outcome = NewCustomerOutcome::kRefused;
  int16_t record = 0;        // kAdded: the new customer's record number
  int16_t index_status = 0;  // kRefused: the kit's status (0 when not the kit)
  char index_letter = ' ';   // kRefused: the command letter that failed
  std::string message;       // what went wrong, for a message or a log
};

// The name key the customer is filed under (NameKeyOf of its names).
std::string CustomerNameKey(const CustomerRecord& c);

// Adds the customer in c's working values (see above).  files holds c's
// channel; the index of c's file must be open in the kit slot of the same
// number.
NewCustomerResult AddNewCustomer(CustomerRecord& c, FileLayer& files, IndexKit& kit, NetState& net);

}  // namespace qz

#endif  // QZ_CUSTOMER_NEW_CUSTOMER_H_
