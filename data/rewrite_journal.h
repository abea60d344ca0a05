// Rewriting a keyed record whose keys change, as one step of the station
// journal (data/journal.h): the record is written and then one replace
// command per changed key moves its entries; a kill, or a replace the index
// refuses, leaves the record and the index exactly as before.  Inside a
// larger step (a customer's code carried into its tickets), the rewrite
// joins it, and a refusal undoes the whole of it.
//
// Older programs kept a journal of their own per data file, beside it: the
// data file's name with the extension RWJ ("F:QzC1.Dat" -> "F:QzC1.RWJ").
// One found in a store is played back (RollBackRewrite) before the file is
// written again, under the data file's whole-file lock (record 0).  Its
// layout (integers low byte first):
//   0   4  "QZRJ"
//   4   4  record number
//   8   4  n, the count of the record's old bytes (0: it lay beyond the end)
//  12   8  the file's size before the rewrite
//  20   n  the record's old bytes
//   .   1  count of key changes, then for each:
//          1 key number, 2 old key length, old key, 2 new key length, new key
//   .   8  FNV-1a hash of every byte before it
// A journal that is shorter or whose hash does not match was cut short
// while it was written, before the record or the index was touched: it is
// erased and nothing is played back.
//
//   RewriteLock lock(net, channel);              // record 0 of the file
//   RewriteResult r = RewriteRecord(files, kit, channel, rec, changes,
//                                   [&] { return WriteTheRecord(); });
#ifndef QZ_DATA_REWRITE_JOURNAL_H_
#define QZ_DATA_REWRITE_JOURNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qz {

class FileLayer;
class IndexKit;
class NetState;

struct KeyChange {
  int keyno = 0;
  std::string old_key, new_key;
};

// The journal's DOS name for a data file's DOS name.
std::string RewriteJournalName(std::string_view data_file_name);

// Writes a journal of the older form for the record file open on channel
// (the record's current bytes and the key changes), as an older program
// left it: what RollBackRewrite plays back.  An I/O error stops the program.
Status BeginRewrite(FileLayer& files, int channel, int record,
                    const std::vector<KeyChange>& changes);

// Plays back and erases a journal left on the file open on channel (its
// index open in the kit slot of the same number).  Status::Damaged when a
// key could not be moved back (the journal is then kept for the next try).
Status RollBackRewrite(FileLayer& files, int channel, IndexKit& kit);

// The whole rewrite, for a caller that holds the file's RewriteLock: a
// journal of the older form left by a dead process is played back first;
// then, as one step, write() (which writes the record under `record`) and
// one replace command per change.  A replace the index refuses undoes the
// step, so the record and the index are as before; the result then names
// the key and the index status.
struct RewriteResult {
  Status status;         // write()'s failure, or Damaged after a refused key
  int failed_keyno = 0;  // the key whose replace was refused
  int16_t index_status = 0;
  bool ok() const { return status.ok(); }
};
template <typename Write>
RewriteResult RewriteRecord(FileLayer& files, IndexKit& kit, int channel, int record,
                            const std::vector<KeyChange>& changes, Write&& write);

// The data file's whole-file lock (record 0) for the life of the object;
// held() is false when it could not be taken.
class RewriteLock {
 public:
  RewriteLock(NetState& net, int channel);
  ~RewriteLock();
  RewriteLock(const RewriteLock&) = delete;
  RewriteLock& operator=(const RewriteLock&) = delete;
  bool held() const { return held_; }

 private:
  NetState& net_;
  int channel_;
  bool held_ = false;
};

// The replace commands of a rewrite, in order, up to the first refusal.
// Used by RewriteRecord.
RewriteResult MoveKeys(IndexKit& kit, int channel, int record,
                       const std::vector<KeyChange>& changes);

// The station journal's step for RewriteRecord.
Status BeginRewriteStep();
Status EndRewriteStep(const Status& outcome);

template <typename Write>
RewriteResult RewriteRecord(FileLayer& files, IndexKit& kit, int channel, int record,
                            const std::vector<KeyChange>& changes, Write&& write) {
  RewriteResult r;
  r.status = RollBackRewrite(files, channel, kit);
  if (!r.ok()) return r;
  r.status = BeginRewriteStep();
  if (!r.ok()) return r;
  r.status = write();
  if (r.ok()) r = MoveKeys(kit, channel, record, changes);
  Status end = EndRewriteStep(r.status);
  if (r.ok()) r.status = end;
  return r;
}

}  // namespace qz

#endif  // QZ_DATA_REWRITE_JOURNAL_H_
