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

bool KeptForStep(const OfdLockTable* table, const FileIdentity& id) {
  for (const KeptLock& k : KeptLocks())
    if (k.table == table && k.id == id) return true;
  return false;
}

void GiveKeptLocks() {
  std::vector<KeptLock> kept;
  kept.swap(KeptLocks());
  for (const KeptLock& k : kept) {
    k.table->Unlock(k.id, kCommandLockOffset);
    k.table->Unpin(k.id);
  }
}

}  // namespace

bool IndexCommandLock::Bind(const std::string& map_host_path, std::string* error) {
  Unbind();
  if (!table_->Pin(map_host_path, &id_, error)) return false;
  map_path_ = map_host_path;
  pin_pid_ = getpid();
  bound_ = true;
  return true;
}

void IndexCommandLock::Unbind() {
  Give();
  if (bound_) table_->Unpin(id_);
  bound_ = false;
}

LockResult IndexCommandLock::Take(LockWait wait, std::string* error) {
  if (held_) return LockResult::kGranted;
  LockResult r = table_->Lock(id_, kCommandLockOffset, LockKind::kExclusive, wait, error);
  if (r == LockResult::kError && getpid() != pin_pid_) {
    if (!table_->Pin(map_path_, &id_, error)) return LockResult::kError;
    pin_pid_ = getpid();
    r = table_->Lock(id_, kCommandLockOffset, LockKind::kExclusive, wait, error);
  }
  held_ = r == LockResult::kGranted;
  return r;
}

void IndexCommandLock::Give() {
  if (!held_) return;
  held_ = false;
  if (!KeptForStep(table_, id_)) table_->Unlock(id_, kCommandLockOffset);
}

void IndexCommandLock::KeepForStep() {
  Journal& journal = StationJournal();
  if (!held_ || !journal.Active() || KeptForStep(table_, id_)) {
    Give();
    return;
  }
  if (!table_->PinPinned(id_)) {
    Give();
    return;
  }
  held_ = false;
  KeptLocks().push_back({table_, id_});
  if (KeptLocks().size() == 1) journal.AtStepEnd(GiveKeptLocks);
}

bool IndexCommandLock::Acquire(const std::string& map_host_path, std::string* error,
                               LockWait wait) {
  if (held_) return true;
  if (!Bind(map_host_path, error)) {
    if (error) *error = map_host_path + ": " + *error;
    return false;
  }
  LockResult r = Take(wait, error);
  if (r != LockResult::kGranted) {
    if (error) {
      *error = map_host_path +
               (r == LockResult::kBusy ? " is locked by another station" : ": " + *error);
    }
    Unbind();
    return false;
  }
  return true;
}

}  // namespace qz
