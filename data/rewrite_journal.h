// Rewriting a keyed record whose keys change, safe against a process that
// dies at any instant.  A changed code moves a record's keys: the record is
// written and then one replace command per changed key moves its entries.
// Between those steps the index names the record under a key it no longer
// holds; the rewrite journal closes that gap.  Before anything is written,
// the journal of the data file takes the record's bytes as they are and the
// key changes; once the record and every key are moved it is erased.  A
// journal found later (its process died) is played back: every key that was
// moved goes back, the record's old bytes go back, and the journal is
// erased -- the record and the index are again exactly as before.
//
// One journal per data file, beside it: the data file's name with the
// extension RWJ ("F:QzC1.Dat" -> "F:QzC1.RWJ").  Every step, and the play
// back, runs under the data file's whole-file lock (record 0), so one
// rewrite of a file is journaled at a time.
//
// Layout of the journal (integers low byte first):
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
// With QZ_SYNC=1 the journal is synced before the record is written, and
// the record before its keys move, so that a power cut is no worse than a
// kill.
//
//   RewriteLock lock(net, channel);              // record 0 of the file
//   RollBackRewrite(files, channel, kit);        // a dead process's rewrite
//   BeginRewrite(files, channel, rec, changes);  // then write the record,
//   ... replace the keys ...
//   EndRewrite(files, channel);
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

// Writes the journal of the record file open on channel: record's current
// bytes and the key changes.  An I/O error stops the program before the
// record is touched.
Status BeginRewrite(FileLayer& files, int channel, int record,
                    const std::vector<KeyChange>& changes);
// The record is written and its keys moved: the journal is erased.
void EndRewrite(FileLayer& files, int channel);
// With QZ_SYNC=1: the record file's writes reach the disk now.
void SyncRewrite(FileLayer& files, int channel);

// Plays back and erases a journal left on the file open on channel (its
// index open in the kit slot of the same number); true in *played when one
// was played back.  Status::Damaged when a key could not be moved back
// (the journal is then kept for the next try).
Status RollBackRewrite(FileLayer& files, int channel, IndexKit& kit, bool* played = nullptr);

// The whole rewrite, for a caller that holds the file's RewriteLock: a
// journal left by a dead process is played back first; then the journal,
// write() (which writes the record under `record`), and one replace
// command per change.  A replace the index refuses plays the journal back,
// so the record and the index are as before; the result then names the key
// and the index status.  A rewrite without key changes is journaled all the
// same: a write that fails half-way (the program stops on it) is taken back
// by the next station.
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

// The replace commands of a rewrite, in order; on the first refusal the
// journal is played back.  Used by RewriteRecord.
RewriteResult MoveKeys(FileLayer& files, IndexKit& kit, int channel, int record,
                       const std::vector<KeyChange>& changes);

template <typename Write>
RewriteResult RewriteRecord(FileLayer& files, IndexKit& kit, int channel, int record,
                            const std::vector<KeyChange>& changes, Write&& write) {
  RewriteResult r;
  r.status = RollBackRewrite(files, channel, kit);
  if (!r.ok()) return r;
  r.status = BeginRewrite(files, channel, record, changes);
  if (!r.ok()) return r;
  r.status = write();
  if (!r.ok()) {
    EndRewrite(files, channel);  // nothing was written
    return r;
  }
  SyncRewrite(files, channel);
  return MoveKeys(files, kit, channel, record, changes);
}

}  // namespace qz

#endif  // QZ_DATA_REWRITE_JOURNAL_H_
