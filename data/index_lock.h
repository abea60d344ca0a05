// The index kit's per-command lock: an exclusive byte of the index's map
// file (kCommandLockOffset), taken at the start of every command and given
// back at its end (a command that wrote the pair inside a larger step of
// the station journal: at that step's end), so that one command of one
// station runs on a pair at a time.  An open pair binds its lock once (the map file is pinned in
// the lock table) and takes and gives it per command; a one-off reader (the index check) acquires
// and releases it around its reading:
//   IndexCommandLock lock;
//   if (!lock.Acquire(map_host_path).ok()) -> status 145
//   ... the command ...
//   lock.Release();   // also done by the destructor
#ifndef QZ_DATA_INDEX_LOCK_H_
#define QZ_DATA_INDEX_LOCK_H_

#include <sys/types.h>

#include <string>

#include "platform/ofd_lock.h"

namespace qz {

class IndexCommandLock {
 public:
  explicit IndexCommandLock(OfdLockTable& table = OfdLockTable::ForProcess()) : table_(&table) {}
  ~IndexCommandLock() { Unbind(); }
  IndexCommandLock(const IndexCommandLock&) = delete;
  IndexCommandLock& operator=(const IndexCommandLock&) = delete;

  // Pins the map file for the lock; the lock table's failure of "lock" on
  // the file when it can not be pinned.  A bound lock is bound again to the
  // new file.
  Status Bind(const std::string& map_host_path);
  // Gives the lock back if held and unpins the file.
  void Unbind();

  // Takes the lock of the bound file: kWait waits until granted, kNoWait is
  // refused at once (Status kBusy) while another station runs a command; a
  // kIoError failure of "lock" when the request itself failed.  A process
  // forked after the bind is a station of its own, whose lock table starts
  // empty: it pins the file again before taking the lock.
  Status Take(LockWait wait);
  void Give();
  // In place of Give after a command that wrote the pair inside a larger
  // step of the station journal (data/journal.h): the lock stays held until
  // that step ends, so that no other station writes over what the step may
  // still undo.  Give and Unbind leave it held meanwhile.  Outside a step,
  // the same as Give.
  void KeepForStep();

  // Bind and Take in one step.  kWait (lock modes 2 and 4) waits until
  // granted; kNoWait (mode 3) is refused at once while another station runs
  // a command.  On refusal Status kBusy ("MAP is locked by another
  // station"), on failure a kIoError failure of "lock" on the map file: the
  // command answers 145 and does nothing; nothing stays bound.
  Status Acquire(const std::string& map_host_path, LockWait wait = LockWait::kWait);
  // Give and Unbind.
  void Release() { Unbind(); }

 private:
  OfdLockTable* table_;
  std::string map_path_;
  FileIdentity id_{};
  pid_t pin_pid_ = 0;
  bool bound_ = false;
  bool held_ = false;
};

}  // namespace qz

#endif  // QZ_DATA_INDEX_LOCK_H_
