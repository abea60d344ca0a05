// One open index pair (index file + map file) of the index kit: the on-disk
// layout, the per-command lock, the journal that makes each command atomic,
// the node buffers of a command and the B-tree operations (search, step,
// insert with split, delete with rebalancing).
// See index_file.cc for the byte layout of both files.
#ifndef QZ_DATA_INDEX_FILE_H_
#define QZ_DATA_INDEX_FILE_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/byte_order.h"
#include "data/index_journal.h"
#include "data/index_kit.h"
#include "data/index_lock.h"
#include "platform/ofd_lock.h"
#include "platform/shared_mapping.h"

namespace qz {

// The 128-byte map header, kept as its raw bytes so that bytes this kit
// does not use are written back exactly as they were read.
class IndexHeader {
 public:
  std::array<uint8_t, kIdxHeaderSize> raw{};

  int key_field_length() const { return raw[0]; }
  uint32_t high_water() const { return Get32(1); }
  uint32_t released() const { return Get32(5); }
  uint16_t root() const { return Get16(9); }
  int half() const { return raw[11]; }
  int keys() const { return raw[12]; }
  int levels() const { return raw[13]; }
  char type() const { return static_cast<char>(raw[14]); }
  uint16_t nodes() const { return Get16(16); }
  uint16_t free_head() const { return Get16(18); }

  void set_high_water(uint32_t v) { Put32(1, v); }
  void set_released(uint32_t v) { Put32(5, v); }
  void set_root(uint16_t v) { Put16(9, v); }
  void set_levels(int v) { raw[13] = static_cast<uint8_t>(v); }
  void set_nodes(uint16_t v) { Put16(16, v); }
  void set_free_head(uint16_t v) { Put16(18, v); }

  // Derived sizes.
  int key_length() const { return key_field_length() - 1; }  // key bytes in an entry
  int entry_size() const { return key_field_length() + 6; }  // E
  int compare_size() const { return entry_size() - 2; }      // key number, key, record

  // A fresh header for a new index (node count 0: the caller allocates node 1).
  static IndexHeader ForNew(int key_length, int keys, char type);
  // Why a header read from disk is unusable ("" when it is sound).
  std::string Problem() const;

 private:
  uint32_t Get32(int at) const { return LoadLe32(raw.data() + at); }
  uint16_t Get16(int at) const { return LoadLe16(raw.data() + at); }
  void Put32(int at, uint32_t v) { StoreLe32(raw.data() + at, v); }
  void Put16(int at, uint16_t v) { StoreLe16(raw.data() + at, v); }
};

// A node buffer of the current command.
struct IndexNode {
  uint16_t number = 0;
  bool dirty = false;
  bool fresh = false;  // allocated by this command at the end of the file
  std::array<uint8_t, kIdxNodeSize> b{};
};

// The concerned entry of a search or step: its compare bytes (key number,
// key, record) or nothing.
struct IndexHit {
  bool found = false;
  // Meaningful only when found (left uninitialised: a hit is made per read).
  std::array<uint8_t, kIdxMaxKeyLength + 5> bytes;
  int keyno() const { return bytes[0]; }
};

class IndexSlot {
 public:
  // A pair that is not open yet; locks come from `locks`.
  explicit IndexSlot(OfdLockTable& locks,
                     IndexWriteOptions options = IndexWriteOptions::FromEnvironment());
  ~IndexSlot();
  IndexSlot(const IndexSlot&) = delete;
  IndexSlot& operator=(const IndexSlot&) = delete;

  // "O": opens an existing pair (22 when either file is missing).
  int16_t Open(std::string_view dos_name, int lock_mode);
  // "C": creates an empty pair, replacing one, and leaves it open.
  int16_t Create(std::string_view dos_name, int key_length, int keys, char type, int lock_mode);
  // "K".
  int16_t Close();

  // Every command on an open pair runs between Begin and End.  Begin takes
  // the lock (modes 2 to 4) and reads the header; End writes back what the
  // command changed when status is 0 (or forgets it otherwise), then
  // releases the lock; it returns the final status.
  int16_t Begin(int lock_mode);
  int16_t End(int16_t status, int lock_mode);
  // Keeps the command lock from one command to the next (keep true: taken
  // now, waiting in modes 2 and 4) until KeepLock(false): a step of several
  // commands that other stations must not come between (the roll's group of
  // customers under one journal commit).
  int16_t KeepLock(int lock_mode, bool keep);

  // Reads without the lock.  On a local file system a station reads the
  // mapped pair without the lock: the change counter of the pair's journal
  // is even and the same before and after the read when no command wrote
  // meanwhile.  BeginUnlocked answers kNever when the pair can not be read
  // so (a lock mode without the lock, a network file system, no mapping),
  // kBusy while a command writes it (or was killed while it wrote), else
  // kReading: the body of a read command then runs on a copy of the header,
  // and EndUnlocked answers whether the pair stayed unchanged.  A body that met a node it could not
  // use answers 27: the caller then takes the locked path, which decides.
  enum class Unlocked { kReading, kBusy, kNever };
  Unlocked BeginUnlocked(int lock_mode);
  bool EndUnlocked();

  // The in-order step without the lock, at its cheapest: when the last read
  // without the lock ended on the entry `target` (compare bytes, as
  // MakeKey forms them, with the record) in a leaf, nothing changed since
  // (the change counter is where it was), and the entry's neighbour in that
  // leaf (after it when forward) has the same key number, that neighbour is
  // the answer: true with its key and record in *out (the status is left to
  // the caller).  False when the step needs the full read.  The caller
  // guards the mapped read against a file cut shorter (ArmMappedRead).
  bool QuickStep(int lock_mode, int keyno, std::string_view key, const uint8_t* raw, int raw_length,
                 uint32_t record, bool forward, IdxResult* out);

  const IndexHeader& header() const { return header_; }
  const std::string& index_path() const { return index_path_; }
  const std::string& map_path() const { return map_path_; }
  // The file and the fault behind the last failure of a damaged or refused
  // pair ("" when there was none).
  const std::string& fault() const { return fault_; }

  // Builds the compare bytes of (keyno, key) into out (compare_size bytes,
  // record part zero).  Statuses 4 and 10 for a bad key text.
  int16_t MakeKey(int keyno, std::string_view text, uint8_t* out) const;

  // Searches (the hit is the concerned entry, if any).
  // First entry whose first `length` compare bytes are >= target's.
  int16_t LowerBound(const uint8_t* target, int length, IndexHit& hit);
  // First entry greater than target over all compare bytes.
  int16_t After(const uint8_t* target, IndexHit& hit);
  // Last entry smaller than target over all compare bytes.
  int16_t Before(const uint8_t* target, IndexHit& hit);
  // True in *present when the entry with exactly these compare bytes exists.
  int16_t Contains(const uint8_t* target, bool* present);

  // Changes (on the command's copy until End).
  int16_t Insert(const uint8_t* entry);  // compare bytes
  int16_t Remove(const uint8_t* entry);  // must be present (checked before)
  int16_t TakeRecord(uint32_t* record);
  int16_t PeekRecord(uint32_t* record);
  void ReleaseRecord(uint32_t record);

  bool NoLiveRecord() const { return header_.released() >= header_.high_water(); }

 private:
  struct PathStep {
    uint16_t number;  // the node, taken into a buffer when it changes
    int child;        // index of the child taken: 0 = leftmost, i = right of entry i
  };

  int16_t Resolve(std::string_view dos_name, int16_t refused);
  int16_t OpenJournal(bool replay);
  int16_t CheckAgainstFiles();
  int16_t Fault(int16_t status, std::string text);
  void Reached(IndexWritePoint point);
  bool NodeIsSound(const uint8_t* b, uint16_t number, int depth) const;
  bool NodeHoldsTogether(const uint8_t* b, uint16_t number, int depth) const;
  int16_t Peek(uint16_t number, int depth, const uint8_t** out);
  IndexNode* Held(uint16_t number) const;
  void Hold(std::unique_ptr<IndexNode> node);
  void DropHeld(bool keep_spares);
  int16_t Get(uint16_t number, int depth, IndexNode** out);
  void NoteFileSystem();
  int16_t PinAndLock(int lock_mode);
  bool lock_kept_ = false;      // KeepLock: Lock and Unlock leave the lock as it is
  bool wrote_in_step_ = false;  // the command wrote inside a larger step: its lock is kept
  int16_t Descend(const uint8_t* target, int length, bool strict, bool before, IndexHit& hit);
  bool StepInLeaf(const uint8_t* target, bool forward, IndexHit& hit);
  int16_t ReadNode(uint16_t number, uint8_t* out);
  // Reads of the pair in a step that holds its writes (see index_file.cc).
  bool HeldStep() const;
  int16_t ReadPair(int fd, bool index, uint8_t* out, size_t n, uint64_t at);
  int16_t WriteBackHeld(const std::vector<IndexNode*>& order, uint32_t count);
  int16_t WrittenBack(const std::vector<IndexNode*>& order);
  uint64_t PushedBytes(uint32_t count);
  void MapIndex();
  void UnmapIndex();
  void MapHeader();
  int16_t NewNode(IndexNode** out);
  void ReleaseNode(IndexNode* node);
  int16_t InsertAt(std::vector<PathStep>& path, IndexNode* node, int pos, const uint8_t* entry,
                   uint16_t right);
  int16_t FixUnderflow(std::vector<PathStep>& path, IndexNode* node);
  int16_t WriteBack();
  void Forget();
  int16_t ReadHeader();
  int16_t ReopenMap();
  void CloseFiles();
  bool Locked(int lock_mode) const { return lock_mode >= 2; }
  int16_t Lock(int lock_mode);
  void Unlock(int lock_mode);

  OfdLockTable& locks_;
  IndexCommandLock lock_;  // bound while the pair is open
  const IndexWriteOptions options_;
  IndexJournal journal_;
  std::string journal_path_;
  std::string fault_;
  std::array<uint8_t, 4> cut_bytes_{};  // the stack top a taken number cuts off
  int map_fd_ = -1;
  int idx_fd_ = -1;
  static constexpr size_t kMapSpan = size_t{65535} * kIdxNodeSize;
  Mapping index_mapping_;          // the index file, shared
  uint8_t* mapped_ = nullptr;      // ... its bytes
  uint64_t idx_size_ = 0;          // its size as last seen
  Mapping header_mapping_;         // the map file's header, shared
  uint8_t* header_map_ = nullptr;  // ... its bytes
  bool use_maps_ = false;          // read through the mappings (locked modes)
  bool unlocked_ = false;          // ... and runs without the lock
  // Where the last read without the lock ended: a leaf entry, good for as
  // long as the change counter stays at seq (the tree is then the same), so
  // that a step from that entry to its neighbour in the leaf needs no
  // descent.
  struct Cursor {
    bool valid = false;
    uint64_t seq = 0;
    uint16_t leaf = 0;
    int depth = 0;
    int pos = 0;  // the entry's place in the leaf, from 1
  };
  Cursor cursor_;
  uint64_t header_seq_ = 1;  // the (even) counter header_ was taken at; odd: none
  bool local_ = false;       // the pair is on a local file system
  uint64_t seq_ = 0;         // the change counter an unlocked read began at
  std::string index_path_, map_path_;
  IndexHeader header_;
  IndexHeader saved_header_;
  bool header_valid_ = false;
  // The nodes the command holds (lock mode 0 keeps them between commands),
  // and where each is among them: position_[number] - 1, 0 when not held.
  std::vector<std::unique_ptr<IndexNode>> nodes_;
  std::vector<uint32_t> position_;
  std::vector<std::unique_ptr<IndexNode>> spare_;
  bool changed_ = false;
  // Released-stack work of the command: numbers pushed (written at End) and
  // the size the map file is cut to after a number was taken.
  std::vector<uint32_t> pushed_;
  std::vector<uint8_t> pushed_bytes_;  // ... as they are written
  bool cut_ = false;
  std::vector<PathStep> path_;
  std::vector<IndexNode*> order_;  // the nodes a write-back writes, in order
};

// The map file's DOS name for an index file's DOS name: the extension
// replaced by MAP ("G:CUST.IDX" -> "G:CUST.MAP", "G:IDX" -> "G:MAP").
std::string MapNameFor(std::string_view index_name);

}  // namespace qz

#endif  // QZ_DATA_INDEX_FILE_H_
