// Loading the keys of a whole file into a new, empty index in one go, for
// the recoveries' rebuild while they have sole use of the file.
//
// The pair is opened like any index and its command lock is taken once and
// held until Finish: every insert runs on the nodes in memory through the
// index kit's own B-tree operations (data/index_file.h), and Finish writes
// the changed nodes and the header back once.  The pair that results is,
// byte for byte, the one the same inserts sent one by one as index
// commands give: the same number taken from the same header, the same
// entries put into the same nodes, split the same way and allocated in the
// same order.  Only the number of writes differs.
//
//   BulkIndexLoad load;
//   if (load.Open("G:QZC1.IDX") != 0) ...          // a pair just created
//   int16_t record;
//   int16_t st = load.Insert("5551234   \\SMITH  JOH", &record);
//   ...
//   st = load.Finish();                            // 0: the index is on disk
#ifndef QZ_RECOVERY_BULK_INDEX_H_
#define QZ_RECOVERY_BULK_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "data/index_file.h"

namespace qz {

class BulkIndexLoad {
 public:
  explicit BulkIndexLoad(OfdLockTable& locks = OfdLockTable::ForProcess());
  ~BulkIndexLoad();
  BulkIndexLoad(const BulkIndexLoad&) = delete;
  BulkIndexLoad& operator=(const BulkIndexLoad&) = delete;

  // Opens the pair and takes its command lock; an index kit status.
  int16_t Open(const std::string& index_dos_name);
  // Inserts the keys of one record, joined by "\" as in an insert command,
  // and gives the record number the index handed out.  A key the index
  // refuses (too long, wrong count) answers its status, takes no number
  // and changes nothing.
  int16_t Insert(std::string_view keys, int16_t* record);
  // Writes everything back, gives the lock back and closes the pair.  After
  // a failed insert that had already changed nodes (which the rebuild of
  // a file of at most 32,766 records never meets), nothing is written and
  // that insert's status comes back.
  int16_t Finish();

 private:
  IndexSlot slot_;
  bool open_ = false;
  int16_t broken_ = 0;
};

}  // namespace qz

#endif  // QZ_RECOVERY_BULK_INDEX_H_
