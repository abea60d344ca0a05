// The index kit: B-tree indexes of the keyed data files, driven by command
// strings.  It keeps up to 20 index pairs (index file + map file) open in
// numbered slots and answers every command with a status, a record number
// and the offset of the concerned entry's key in its working storage.
//
// Command language.  A command is a list of fields joined by a delimiter.
// When the first character is below '0' it is the delimiter of this command
// and is dropped; otherwise the delimiter is '\'.  The first field is the
// command letter; numeric fields are decimal digits, leading blanks allowed.
//
//   Y mode                       lock mode for later commands (0..4)
//   O name slot                  open an existing pair
//   C name keylen nkeys type slot  create an empty pair (replacing one)
//   K slot                       close the slot
//   Q slot                       the record number the next I would get
//   I slot key1 .. keyN          allocate a record number, insert N entries
//   D record Y slot key1 .. keyN remove the N entries, release the number
//   S keyno slot key             exact search (lowest record number)
//   G keyno slot prefix          generic (prefix) search
//   A keyno record slot key      the entry after (keyno, key, record)
//   E keyno record slot key      the entry before it
//   F keyno slot                 the first entry of keyno
//   R keyno record slot old new  replace one key of a record
//
// Keys longer than the key length answer 10.  An integer index takes a key
// text of optional blanks, an optional sign and digits (-32768 to 65535),
// stored as 16 bits high byte first and compared as unsigned bytes; any
// other text answers 4.  An index has at most 254 keys, so that the end
// marker's key number N + 1 fits its byte.  The kit starts in lock mode 2.
//
// Lock modes (set by Y, kept by the kit for every slot):
//   0  single station: no lock; header and nodes stay cached between
//      commands (nobody else changes the pair).
//   1  no lock, but the header and the nodes are read afresh by every
//      command (readers beside one writer that locks).
//   2  every command that changes the pair runs under the exclusive lock
//      named after the index file, waiting until it is granted; the header
//      is re-read and no node is trusted from an earlier command; changed
//      nodes and the header are written back, through the pair's journal,
//      before the lock is released; on a network file system the map file
//      is closed and reopened after a change.  A search or step on a local
//      file system reads without the lock and is repeated under it when
//      another station changed the pair meanwhile.  The programs always use
//      this mode.
//   3  as 2, but a lock held by another station is not waited for: the
//      command answers 145 and does nothing.
//   4  as 2, but the map file stays open after a change.
//
// Statuses: see kIdx* below.  Nothing found is 12 (no match; the entry is the
// next one of the same key number), 13 (the key number has no further or
// earlier entry), 15 (F: the key number has no entry), 16 (no live record).
// When a search or step finds no entry of its key number, the entry handed
// back is empty: record 0 and an all-zero key.
//
// A failed command changes nothing: every change is made on an in-memory
// copy of the header and of the nodes it touches, and only a command that
// succeeds writes them back.  A command killed part-way is undone by the
// next command of any station (data/index_journal.h).
#ifndef QZ_DATA_INDEX_KIT_H_
#define QZ_DATA_INDEX_KIT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/byte_order.h"

namespace qz {

// Statuses of the kit.
constexpr int16_t kIdxOk = 0;
constexpr int16_t kIdxWrongIntegerKey = 4;  // "Wrong Key For Integer File"
constexpr int16_t kIdxGenericInteger = 5;   // "Generic Integer"
constexpr int16_t kIdxKeyNotFound = 6;      // "Key Not Found On Delete"
constexpr int16_t kIdxWrongKeyCount = 7;    // "Wrong # Primary Keys"
constexpr int16_t kIdxBadCommand = 8;       // "Bad Command String"
constexpr int16_t kIdxKeySpaceFull = 9;     // "Key Space Full"
constexpr int16_t kIdxKeyTooLarge = 10;     // "Key Too Large"
constexpr int16_t kIdxNotOpen = 11;         // "Access of UnOpened File"
constexpr int16_t kIdxNoMatch = 12;         // nothing found (see above)
constexpr int16_t kIdxNoFurther = 13;
constexpr int16_t kIdxNoEntry = 15;
constexpr int16_t kIdxNoLiveRecord = 16;
constexpr int16_t kIdxNotCreated = 22;   // "File Not Created on Open"
constexpr int16_t kIdxNoDirSpace = 23;   // "Out Of Directory Space"
constexpr int16_t kIdxDiskFull = 24;     // "Diskette Full"
constexpr int16_t kIdxWriteError = 25;   // "Write Error"
constexpr int16_t kIdxCloseError = 26;   // "File Not Present When Closed"
constexpr int16_t kIdxReadError = 27;    // "Read Error - End of File"
constexpr int16_t kIdxLockFailed = 145;  // the lock request itself failed

constexpr int kIdxSlots = 20;
constexpr int kIdxMaxKeyLength = 120;
constexpr int kIdxNodeSize = 1024;
constexpr int kIdxHeaderSize = 128;
constexpr int kIdxMaxLevels = 7;

// Size of the kit's working storage.  The key of the concerned entry is
// copied to offset kIdxKeyArea and followed by zero bytes to the end, so a
// caller reading past the key length reads zeros, never foreign bytes.
constexpr int kIdxWorkSize = 512;
constexpr int kIdxKeyArea = 16;

// The result of one kit operation: its status, the record number of the
// concerned entry (32 bits; the new record's number after an insert, the
// number the next insert would get after Peek) and the key bytes of the
// concerned entry as the index holds them (zero-filled to the key length;
// an integer key is its two bytes, high byte first).  After a search or step
// that found nothing of its key number the entry is empty: record 0, no
// key bytes.
struct IdxResult {
  int16_t status = kIdxOk;
  uint32_t record = 0;
  int key_length = 0;  // bytes of key that hold the entry (0: no entry)
  // The first key_length bytes; those behind them are not set (a result is
  // made per command, and clearing all 120 would cost more than a step).
  std::array<uint8_t, kIdxMaxKeyLength> key;

  bool ok() const { return status == kIdxOk; }
  // The key bytes, zero fill included.
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(key.data()), static_cast<size_t>(key_length)};
  }
  // The key text: the key bytes without their zero bytes (the form callers
  // send back in a step command).
  std::string text() const;
  // The value of an integer index's key (0 without an entry).
  int integer() const { return key_length >= 2 ? LoadBe16(key.data()) : 0; }
  // The record number as the data files use it: its low 16 bits.
  uint16_t record16() const { return static_cast<uint16_t>(record & 0xFFFF); }
};

// Points of a command's write-back, for crash trials.
enum class IndexWritePoint {
  kJournalWritten,  // the journal is pending, no byte of the pair written yet
  kNodeWritten,     // one more node written
  kHeaderWritten,   // the map header written, the journal not yet cleared
};

// How the kit writes.
struct IndexWriteOptions {
  // Sync the journal and the pair at the points that make a power cut leave
  // what a kill at the same moment would (QZ_SYNC=1).
  bool sync = false;
  // Called at each point of a command's write-back (a crash trial ends the
  // process there).
  std::function<void(IndexWritePoint)> at_point;

  // sync from QZ_SYNC.
  static IndexWriteOptions FromEnvironment();
};

class IndexSlot;     // one open pair (data/index_file.h)
class OfdLockTable;  // platform/ofd_lock.h

class IndexKit {
 public:
  // Locks through the process's lock table (one station per process).
  IndexKit();
  // Locks through the given table (a test making several stations).
  explicit IndexKit(OfdLockTable& locks,
                    IndexWriteOptions options = IndexWriteOptions::FromEnvironment());
  ~IndexKit();
  IndexKit(const IndexKit&) = delete;
  IndexKit& operator=(const IndexKit&) = delete;

  // Typed operations.  Each is one command of the language above and
  // answers exactly as its command string would: a slot outside 1 to 20, a
  // key number outside 1 to N, a bad lock mode, key length, key count or key
  // type answer 8 (kIdxBadCommand), an unopened slot 11, and so on.
  IdxResult SetLockMode(int mode);                        // Y
  IdxResult Open(int slot, std::string_view index_name);  // O
  IdxResult Create(int slot, std::string_view index_name, int key_length, int keys,
                   char type);                                         // C
  IdxResult Close(int slot);                                           // K
  IdxResult Peek(int slot);                                            // Q
  IdxResult Insert(int slot, std::span<const std::string_view> keys);  // I
  IdxResult Insert(int slot, std::initializer_list<std::string_view> keys) {
    return Insert(slot, std::span<const std::string_view>(keys.begin(), keys.size()));
  }
  IdxResult Remove(int slot, uint32_t record, std::span<const std::string_view> keys);  // D
  IdxResult Remove(int slot, uint32_t record, std::initializer_list<std::string_view> keys) {
    return Remove(slot, record, std::span<const std::string_view>(keys.begin(), keys.size()));
  }
  // Removes the entries of several records of a one-key index, keys[i]
  // being records[i]'s, and releases their numbers, in one command: one
  // lock, one write-back (the released numbers in one write) for all of
  // them.  As a D command a record would answer, 7 for an index of more
  // than one key (or counts that differ); a key that is not there answers 6
  // and nothing is removed.
  IdxResult RemoveEach(int slot, std::span<const uint32_t> records,
                       std::span<const std::string_view> keys);
  IdxResult Exact(int slot, int keyno, std::string_view key);                  // S
  IdxResult Generic(int slot, int keyno, std::string_view prefix);             // G
  IdxResult First(int slot, int keyno);                                        // F
  IdxResult Next(int slot, int keyno, uint32_t record, std::string_view key);  // A
  // The entry after one a search or step answered (also of an integer index).
  IdxResult Next(int slot, int keyno, const IdxResult& at);
  IdxResult Previous(int slot, int keyno, uint32_t record, std::string_view key);  // E
  IdxResult Replace(int slot, int keyno, uint32_t record, std::string_view old_key,
                    std::string_view new_key);  // R

  // Calls visit(entry) for every entry of key number keyno whose key begins
  // with prefix (every entry of keyno for an empty prefix), in key order,
  // until visit returns false.  The walk steps from entry to entry, so the
  // index may change between calls of visit without losing its place (an
  // entry inserted behind the current one is met, one removed is not).
  // Answers the status that ended the walk: 0 when it ran to the end of the
  // prefix (or visit stopped it), or the error of a failed command.
  template <typename Visit>
  int16_t ForEachWithPrefix(int slot, int keyno, std::string_view prefix, Visit&& visit) {
    IdxResult r = prefix.empty() ? First(slot, keyno) : Generic(slot, keyno, prefix);
    while (r.ok()) {
      if (r.bytes().substr(0, prefix.size()) != prefix) return kIdxOk;
      if (!visit(static_cast<const IdxResult&>(r))) return kIdxOk;
      r = Next(slot, keyno, r);
    }
    return (r.status >= kIdxNoMatch && r.status <= kIdxNoLiveRecord) ? kIdxOk : r.status;
  }

  // The key length of an open slot's index (0 when the slot is not open).
  int KeyLength(int slot) const;

  // The command entry: parses the command and runs it as the typed
  // operation of its letter.  status, record and key_offset are outputs;
  // record is the low 16 bits of the concerned entry's 32-bit record number.
  void Command(std::string_view command, int16_t& status, int16_t& record, int16_t& key_offset);
  // The same, answering the typed result.
  IdxResult Run(std::string_view command);

  // The storage entry: the identity of the working storage.
  void Storage(int16_t& segment) const;

  // The working storage named by a segment from Storage(); nullptr for any
  // other segment.  Always kIdxWorkSize bytes.
  const uint8_t* WorkingStorage(int16_t segment) const;

  // The full 32-bit record number of the last concerned entry.
  uint32_t LastRecord32() const { return last_record_; }

  // The file and the fault behind the last command's failure, when a pair
  // was refused as damaged or misnamed ("" otherwise).
  const std::string& LastFault() const { return fault_; }

  int lock_mode() const { return lock_mode_; }
  bool IsOpen(int slot) const;
  // Keeps an open slot's command lock from one command to the next until
  // called with false (IndexSlot::KeepLock); 11 for a slot not open.
  int16_t KeepLock(int slot, bool keep);

  // Closes every slot (also done by the destructor).
  void CloseAll();

 private:
  template <typename Body>
  IdxResult OnSlot(int slot, bool answers_entry, bool read_only, Body&& body);
  IdxResult Search(int slot, int keyno, std::string_view key, char how);
  IdxResult Step(int slot, int keyno, uint32_t record, std::string_view key, const uint8_t* raw,
                 int raw_length, bool forward);
  IdxResult Keys(int slot, uint32_t record, std::span<const std::string_view> keys, bool insert);

  OfdLockTable& locks_;
  IndexWriteOptions options_;
  std::string fault_;
  int lock_mode_ = 2;  // the safe mode until a Y command says otherwise
  uint32_t last_record_ = 0;
  std::array<std::unique_ptr<IndexSlot>, kIdxSlots + 1> slots_;
  std::array<uint8_t, kIdxWorkSize> work_{};
  size_t work_used_ = 0;          // key bytes the last command left in work_
  std::vector<uint8_t> entries_;  // the compare bytes of an I or D command's keys
};

}  // namespace qz

#endif  // QZ_DATA_INDEX_KIT_H_
