// The index kit's per-command lock on the map file.
#include "data/index_lock.h"

#include <unistd.h>

#include <vector>

#include "data/journal.h"

namespace qz {
namespace {

// The command locks kept for the station's open step: one pin of each
// file, given back with the lock when the step ends.
struct KeptLock {
  OfdLockTable* table;
  FileIdentity id;
};
std::vector<KeptLock>& KeptLocks() {
  static std::vector<KeptLock> kept;
  return kept;
}

// A lock is matched by table and file identity, so two paths to one file count as the same kept
// lock.
bool KeptForStep(const OfdLockTable* table, const FileIdentity& id) {
  for (const KeptLock& k : KeptLocks())
    if (k.table == table && k.id == id) return true;
  return false;
}

void GiveKeptLocks() {
  std::vector<KeptLock> kept;
  // Emptied before anything is unlocked, so the next step's first kept lock makes the list's size
  // 1 again and registers this function anew.
  kept.swap(KeptLocks());
  for (const KeptLock& k : kept) {
    k.table->Unlock(k.id, kCommandLockOffset);
    k.table->Unpin(k.id);
  }
}

}  // namespace

Status IndexCommandLock::Bind(const std::string& map_host_path) {
  Unbind();
  if (Status pinned = table_->Pin(map_host_path, &id_); !pinned.ok()) return pinned;
  map_path_ = map_host_path;
  pin_pid_ = getpid();
  bound_ = true;
  return Status::OK();
}

void IndexCommandLock::Unbind() {
  Give();
  if (bound_) table_->Unpin(id_);
  bound_ = false;
}

Status IndexCommandLock::Take(LockWait wait) {
  if (held_) return Status::OK();
  Status r = table_->Lock(id_, kCommandLockOffset, LockKind::kExclusive, wait);
  // In a forked child the pin is made afresh and the request tried once more; Unbind later gives
  // that new pin back.
  if (r.kind() == Status::kIoError && getpid() != pin_pid_) {
    if (Status pinned = table_->Pin(map_path_, &id_); !pinned.ok()) return pinned;
    pin_pid_ = getpid();
    r = table_->Lock(id_, kCommandLockOffset, LockKind::kExclusive, wait);
  }
  held_ = r.ok();
  return r.ok() || r.kind() == Status::kBusy ? r : r.WithFile(map_path_);
}

void IndexCommandLock::Give() {
  if (!held_) return;
  held_ = false;
  // A kept lock stays on the file here; GiveKeptLocks unlocks it at the step's end.
  if (!KeptForStep(table_, id_)) table_->Unlock(id_, kCommandLockOffset);
}

void IndexCommandLock::KeepForStep() {
  Journal& journal = StationJournal();
  if (!held_ || !journal.Active() || KeptForStep(table_, id_)) {
    Give();
    return;
  }
  // The kept lock needs a pin of its own, since Unbind may drop this object's pin before the step
  // ends.
  if (!table_->PinPinned(id_)) {
    Give();
    return;
  }
  held_ = false;
  KeptLocks().push_back({table_, id_});
  // Only the first kept lock registers the callback: three pairs written in one step give one call
  // that frees all three.
  if (KeptLocks().size() == 1) journal.AtStepEnd(GiveKeptLocks);
}

Status IndexCommandLock::Acquire(const std::string& map_host_path, LockWait wait) {
  if (held_) return Status::OK();
  if (Status bound = Bind(map_host_path); !bound.ok()) return bound;
  Status r = Take(wait);
  if (!r.ok()) {
    Unbind();
    if (r.kind() == Status::kBusy)
      return Status::Busy(map_host_path + " is locked by another station");
  }
  return r;
}

}  // namespace qz
