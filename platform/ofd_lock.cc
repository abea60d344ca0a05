// The per-process table of lock descriptors and the one-byte OFD locks taken
// through it.
#include "platform/ofd_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/file_port.h"

namespace qz {
namespace {

std::string Reason(int err) { return err == ENOSPC ? "disk full" : std::strerror(err); }

short FcntlType(LockKind kind) { return kind == LockKind::kShared ? F_RDLCK : F_WRLCK; }

// The process id, kept up to date across fork by an atfork handler, so that
// the fork check on every lock and unlock costs no system call.
std::atomic<pid_t> cached_pid{0};

void NoteForkedChild() { cached_pid.store(getpid(), std::memory_order_relaxed); }

pid_t CurrentPid() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(nullptr, nullptr, NoteForkedChild);
    cached_pid.store(getpid(), std::memory_order_relaxed);
  });
  return cached_pid.load(std::memory_order_relaxed);
}

}  // namespace

OfdLockTable::OfdLockTable() : owner_(CurrentPid()) {}

OfdLockTable::~OfdLockTable() {
  for (auto& [id, e] : entries_) {
    if (e.fd >= 0) close(e.fd);
  }
}

OfdLockTable& OfdLockTable::ForProcess() {
  static OfdLockTable* table = new OfdLockTable();  // lives as long as the process
  return *table;
}

void OfdLockTable::CheckFork() {
  if (owner_ == CurrentPid()) return;
  // A forked child shares the parent's open file descriptions, and with them
  // the parent's locks.  Closing the copies leaves those locks alone.
  for (auto& [id, e] : entries_) {
    if (e.fd >= 0) close(e.fd);
  }
  entries_.clear();
  owner_ = CurrentPid();
}

OfdLockTable::Entry* OfdLockTable::Find(const FileIdentity& id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const OfdLockTable::Entry* OfdLockTable::Find(const FileIdentity& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool OfdLockTable::IdentityOf(const std::string& host_path, FileIdentity* id) const {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  return true;
}

Status OfdLockTable::Pin(const std::string& host_path, FileIdentity* id) {
  CheckFork();
  FileIdentity known;
  if (IdentityOf(host_path, &known)) {
    if (Entry* e = Find(known)) {
      ++e->pins;
      *id = known;
      return Status::OK();
    }
  }
  bool writable = true;
  File file;
  Status s = OpenFile(host_path, OpenOptions::ReadWrite(), &file);
  if (!s.ok() && (s.error_number() == EACCES || s.error_number() == EROFS)) {
    writable = false;  // shared locks only
    s = OpenFile(host_path, OpenOptions::Read(), &file);
  }
  if (!s.ok()) {
    return Status::Failure(Status::kIoError, host_path, "lock", s.reason());
  }
  int fd = file.Release();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return Status::Failure(Status::kIoError, host_path, "lock", Reason(err));
  }
  FileIdentity opened{st.st_dev, st.st_ino};
  if (Entry* e = Find(opened)) {  // renamed under us: the same file after all
    close(fd);
    ++e->pins;
    *id = opened;
    return Status::OK();
  }
  Entry& e = entries_[opened];
  e.fd = fd;
  e.writable = writable;
  e.pins = 1;
  e.path = host_path;
  *id = opened;
  return Status::OK();
}

bool OfdLockTable::PinPinned(const FileIdentity& id) {
  CheckFork();
  Entry* e = Find(id);
  if (e == nullptr) return false;
  ++e->pins;
  return true;
}

void OfdLockTable::Unpin(const FileIdentity& id) {
  CheckFork();
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (--it->second.pins > 0) return;
  close(it->second.fd);  // releases every byte held through it
  entries_.erase(it);
}

Status OfdLockTable::Lock(const FileIdentity& id, off_t offset, LockKind kind, LockWait wait) {
  CheckFork();
  Entry* e = Find(id);
  if (e == nullptr) {
    return Status::Failure(Status::kIoError, "", "lock",
                           "lock request on a file that is not open for locking");
  }
  if (kind == LockKind::kExclusive && !e->writable) {
    return Status::Failure(Status::kIoError, e->path, "lock",
                           "no write access to the file, so it cannot be locked exclusively");
  }
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = FcntlType(kind);
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  fl.l_pid = 0;
  const int cmd = wait == LockWait::kWait ? F_OFD_SETLKW : F_OFD_SETLK;
  for (;;) {
    if (fcntl(e->fd, cmd, &fl) == 0) {
      e->held[offset] = kind;
      return Status::OK();
    }
    if (errno == EINTR) continue;
    if (wait == LockWait::kNoWait && (errno == EAGAIN || errno == EACCES)) {
      return Status::Failure(Status::kBusy, e->path, "lock", "held by another station");
    }
    return Status::Failure(Status::kIoError, e->path, "lock",
                           std::string("lock request failed: ") + Reason(errno));
  }
}

void OfdLockTable::Unlock(const FileIdentity& id, off_t offset) {
  CheckFork();
  Entry* e = Find(id);
  if (e == nullptr || e->held.erase(offset) == 0) return;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // Unlocking a byte of our own descriptor cannot conflict; an error here
  // would leave nothing that the close at the last Unpin does not undo.
  (void)fcntl(e->fd, F_OFD_SETLK, &fl);
}

void OfdLockTable::UnlockEach(const FileIdentity& id, std::span<const off_t> offsets) {
  CheckFork();
  Entry* e = Find(id);
  if (e == nullptr) return;
  off_t low = 0, high = -1;
  size_t held = 0;
  for (off_t offset : offsets) {
    if (e->held.count(offset) == 0) continue;
    low = held == 0 ? offset : std::min(low, offset);
    high = held == 0 ? offset : std::max(high, offset);
    ++held;
  }
  if (held == 0) return;
  const auto first = e->held.lower_bound(low), last = e->held.upper_bound(high);
  if (static_cast<size_t>(std::distance(first, last)) != held) {
    // Another byte of this station lies within (or a byte was named twice).
    for (off_t offset : offsets) Unlock(id, offset);
    return;
  }
  e->held.erase(first, last);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = low;
  fl.l_len = high - low + 1;
  (void)fcntl(e->fd, F_OFD_SETLK, &fl);
}

bool OfdLockTable::Holds(const FileIdentity& id, off_t offset) const {
  const Entry* e = Find(id);
  return e != nullptr && owner_ == CurrentPid() && e->held.count(offset) != 0;
}

bool OfdLockTable::Holds(const FileIdentity& id, off_t offset, LockKind kind) const {
  const Entry* e = Find(id);
  if (e == nullptr || owner_ != CurrentPid()) return false;
  auto it = e->held.find(offset);
  return it != e->held.end() && it->second == kind;
}

bool OfdLockTable::HeldElsewhere(const FileIdentity& id, off_t offset, LockKind kind) const {
  const Entry* e = Find(id);
  if (e == nullptr || owner_ != CurrentPid()) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = FcntlType(kind);
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  if (fcntl(e->fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

Status OfdLockTable::ApplyPresence(const FileIdentity& id, Entry& e, LockWait wait) {
  if (e.exclusive) return Lock(id, kPresenceOffset, LockKind::kExclusive, wait);
  if (e.opens > 0) return Lock(id, kPresenceOffset, LockKind::kShared, wait);
  Unlock(id, kPresenceOffset);
  return Status::OK();
}

Status OfdLockTable::PresenceStatus(const std::string& host_path, const Status& lock) {
  if (lock.ok()) return lock;
  if (lock.kind() == Status::kBusy) {
    return Status::Busy(host_path + " is in use by another station");
  }
  return lock.WithFile(host_path);
}

Status OfdLockTable::NoteOpen(const std::string& host_path, FileIdentity* id) {
  if (Status pinned = Pin(host_path, id); !pinned.ok()) return pinned.WithFile(host_path);
  Entry* e = Find(*id);
  ++e->opens;
  if (e->opens > 1 || e->exclusive) return Status::OK();  // already held
  Status r = ApplyPresence(*id, *e, LockWait::kNoWait);
  if (!r.ok()) {
    --e->opens;
    Unpin(*id);
  }
  return PresenceStatus(host_path, r);
}

void OfdLockTable::NoteClose(const FileIdentity& id) {
  CheckFork();
  Entry* e = Find(id);
  if (e == nullptr || e->opens == 0) return;
  if (--e->opens == 0 && !e->exclusive) Unlock(id, kPresenceOffset);
  Unpin(id);
}

Status OfdLockTable::MakeExclusive(const std::string& host_path) {
  FileIdentity id;
  if (Status pinned = Pin(host_path, &id); !pinned.ok()) return pinned.WithFile(host_path);
  Entry* e = Find(id);
  if (e->exclusive) {  // already ours: keep one pin for the exclusive hold
    Unpin(id);
    return Status::OK();
  }
  Status r = Lock(id, kPresenceOffset, LockKind::kExclusive, LockWait::kNoWait);
  if (!r.ok()) {
    Unpin(id);  // an open of ours keeps its shared byte: a failed upgrade changes nothing
    return PresenceStatus(host_path, r);
  }
  e->exclusive = true;  // the pin stays until MakeShareable
  e->exclusive_path = host_path;
  return Status::OK();
}

void OfdLockTable::MakeShareable(const std::string& host_path) {
  CheckFork();
  FileIdentity id;
  Entry* e = IdentityOf(host_path, &id) ? Find(id) : nullptr;
  if (e == nullptr || !e->exclusive) {
    // The file may have been replaced (erased and created again) since it
    // was made non-shareable: the hold is then found by its name.
    e = nullptr;
    for (auto& [eid, entry] : entries_) {
      if (entry.exclusive && entry.exclusive_path == host_path) {
        id = eid;
        e = &entry;
        break;
      }
    }
    if (e == nullptr) return;
  }
  e->exclusive = false;
  e->exclusive_path.clear();
  // Back to shared cannot be refused: nobody else can hold the byte now.
  (void)ApplyPresence(id, *e, LockWait::kNoWait);
  Unpin(id);
}

bool OfdLockTable::IsExclusive(const std::string& host_path) const {
  FileIdentity id;
  if (owner_ != CurrentPid() || !IdentityOf(host_path, &id)) return false;
  const Entry* e = Find(id);
  return e != nullptr && e->exclusive;
}

size_t OfdLockTable::OpenDescriptors() const {
  return owner_ == CurrentPid() ? entries_.size() : 0;
}

}  // namespace qz
