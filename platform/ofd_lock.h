// Byte locks between stations over Linux open-file-description locks.
//
// A station is a process.  Every lock of a station on a file is a one-byte
// lock taken with F_OFD_SETLK / F_OFD_SETLKW through ONE descriptor per file
// identity (st_dev, st_ino), kept in an OfdLockTable.  Consequences:
//   - two spellings of a file (case, drive map, hard link) lock the same byte;
//   - the locks of one station never conflict with each other (one open file
//     description owns them all; re-locking a byte only changes its kind);
//   - the kernel drops them when the process ends, even by SIGKILL, so a
//     crashed station never leaves a record locked;
//   - OFD locks taken through two different descriptors of one process DO
//     conflict, so nothing else in a program may lock these bytes through its
//     own descriptor.  The record-file layer's descriptors take no locks.
//
// Lock bytes lie far beyond any data (records are 16-bit numbered and at most
// a few hundred bytes long), so they never overlap the bytes that readers
// and writers use, and a file is never extended by them (locks beyond the end
// of a file are allowed and do not change its size):
//
//   kLockRangeBase + n        record n's lock name, n = 0..65535 (0: whole file)
//   kPresenceOffset           presence byte: shared while a station has the
//                             file open, exclusive while a station made it
//                             non-shareable
//   kCommandLockOffset        per-command lock of an index (on its map file)
//
// A table is bound to the process that made it: after fork() the child
// forgets the inherited descriptors (closing its copies, which leaves the
// parent's locks alone) and starts empty.  The process id it compares with
// is kept by an atfork handler, so the check costs no system call.  The
// table is not thread-safe; only the programs' main thread locks.  A request
// comes back as a Status: OK when granted, kBusy when another station holds
// the byte (a no-wait request), a kIoError failure of "lock" on the file when
// the system refused the request itself.
#ifndef QZ_PLATFORM_OFD_LOCK_H_
#define QZ_PLATFORM_OFD_LOCK_H_

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "platform/status.h"

namespace qz {

inline constexpr off_t kLockRangeBase = off_t{1} << 40;
inline constexpr off_t kPresenceOffset = kLockRangeBase + 0x10000;
inline constexpr off_t kCommandLockOffset = kLockRangeBase + 0x10001;

// The lock byte of record n's name (n = 0 is the whole-file name).
constexpr off_t RecordLockOffset(uint16_t record) { return kLockRangeBase + record; }

enum class LockKind { kShared, kExclusive };
enum class LockWait { kNoWait, kWait };

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

class OfdLockTable {
 public:
  OfdLockTable();
  // Closes every descriptor, which releases every lock of this table.
  ~OfdLockTable();
  OfdLockTable(const OfdLockTable&) = delete;
  OfdLockTable& operator=(const OfdLockTable&) = delete;

  // The table of this process, shared by every module of the program.
  // (Tests may build further tables: each acts as a station of its own.)
  static OfdLockTable& ForProcess();

  // Pins the file at host_path (an existing file): opens its lock descriptor
  // when it is the first pin of that identity, and sets *id.  Every Pin is
  // undone by one Unpin; locks can only be taken on a pinned file.
  // A kIoError failure of "lock" on host_path when the file cannot be
  // opened (also when it does not exist).
  Status Pin(const std::string& host_path, FileIdentity* id);
  // One more pin of a file that is pinned already, found by its identity
  // alone (no path lookup); false, and nothing done, when it is not pinned.
  bool PinPinned(const FileIdentity& id);
  // Drops one pin.  With the last pin the descriptor is closed and every
  // byte this table still held on the file is released.
  void Unpin(const FileIdentity& id);

  // Locks one byte of a pinned file.  kWait blocks until granted (retrying
  // after signals).  Locking a byte already held changes its kind.  OK when
  // granted; Status kBusy when a kNoWait request meets another station's
  // conflicting lock; a kIoError failure of "lock" on the file (by the name
  // it was first pinned under) when the request itself failed.
  Status Lock(const FileIdentity& id, off_t offset, LockKind kind, LockWait wait);
  // Releases one byte (nothing happens when it is not held).
  void Unlock(const FileIdentity& id, off_t offset);
  // Releases each of the bytes (those not held are passed over): with one
  // request over the stretch from the lowest to the highest when this table
  // holds no other byte of the file within it, else byte by byte.
  void UnlockEach(const FileIdentity& id, std::span<const off_t> offsets);

  // True when this table holds the byte (of that kind, if kind is given).
  bool Holds(const FileIdentity& id, off_t offset) const;
  bool Holds(const FileIdentity& id, off_t offset, LockKind kind) const;
  // True when another station (descriptor) holds a lock on the byte that
  // conflicts with kind (F_OFD_GETLK); false also when it cannot be asked.
  bool HeldElsewhere(const FileIdentity& id, off_t offset, LockKind kind) const;

  // Presence of an open file: while count > 0 this station holds the
  // presence byte shared, or exclusive while it made the file non-shareable.
  // NoteOpen pins the file and takes the shared byte without waiting:
  // Status::Busy ("HOST_PATH is in use by another station") when another
  // station made the file non-shareable, an kIoError failure of "lock" when
  // the request itself failed; the pin is undone on anything but OK.
  Status NoteOpen(const std::string& host_path, FileIdentity* id);
  void NoteClose(const FileIdentity& id);
  // Non-shareable: the presence byte turns exclusive without waiting;
  // Status::Busy, as NoteOpen's, while another station has the file open or
  // non-shareable.  The file need not be open here.  Repeating it is
  // harmless.
  Status MakeExclusive(const std::string& host_path);
  // Shareable again: back to shared when this station has the file open,
  // else released.  A file replaced since it was made non-shareable is found
  // by its name.  Nothing happens for a file this station did not make
  // non-shareable.
  void MakeShareable(const std::string& host_path);
  bool IsExclusive(const std::string& host_path) const;

  // Number of files with an open lock descriptor (tests).
  size_t OpenDescriptors() const;

 private:
  struct Entry {
    int fd = -1;
    bool writable = false;
    int pins = 0;
    int opens = 0;               // NoteOpen count
    bool exclusive = false;      // made non-shareable by this station
    std::string exclusive_path;  // the name it was made non-shareable under
    std::string path;            // the name it was first pinned under
    std::map<off_t, LockKind> held;
  };

  void CheckFork();
  Entry* Find(const FileIdentity& id);
  const Entry* Find(const FileIdentity& id) const;
  bool IdentityOf(const std::string& host_path, FileIdentity* id) const;
  // The presence byte's request told as a Status of host_path.
  static Status PresenceStatus(const std::string& host_path, const Status& lock);
  // Sets the presence byte to what opens/exclusive call for.
  Status ApplyPresence(const FileIdentity& id, Entry& e, LockWait wait);

  pid_t owner_;
  std::map<FileIdentity, Entry> entries_;
};

}  // namespace qz

#endif  // QZ_PLATFORM_OFD_LOCK_H_
