// One open index pair of the index kit: layout, locking, node buffers and
// the B-tree itself.
//
// Map file ("NAME.MAP").  Little-endian integers.
//
//   offset width field
//   0      1     key field length: key length + 1 (alphanumeric), 3 (integer)
//   1      4     high-water mark: highest record number ever allocated
//   5      4     number of released record numbers on the stack
//   9      2     node number of the root
//   11     1     half capacity H = floor(509 / E)
//   12     1     number of keys N of every record
//   13     1     number of levels: 1 when new, +1 at every root split up to
//                7, never decreased (so the depth of the tree never exceeds it)
//   14     1     key type 'A' or 'I'
//   15     1     zero
//   16     2     number of nodes in the index file (highest node allocated)
//   18     2     head of the free-node chain, 0 when empty
//   20     108   zero
//   128    4*k   released record numbers, oldest first; the top is the last.
//                The file ends right behind the top entry: taking a number
//                cuts the file to 128 + 4 * count.
//
// Index file ("NAME.IDX").  Node n is the 1024 bytes at (n - 1) * 1024.
//
//   0      1     entry count c (1 .. 2H)
//   1      2     the node's own number
//   3      2     leftmost child (entries below entry 1); 0 in a leaf
//   5      E*c   entries 1..c in ascending order; E = key field length + 6
//   rest         not read; written as zeros by this kit
//
//   A free node holds the next free node's number in bytes 0-1 (0 ends the
//   chain); its other bytes are not read.
//
//   Entry: 0 key number (1..N, N + 1 for the end marker); 1 key bytes, the
//   key length wide (alphanumeric keys zero-filled, integer keys a 16-bit
//   value high byte first); then the 32-bit record number high byte first;
//   the last 2 bytes (little-endian) the right child: entries above this
//   one and below the next; 0 in a leaf.  The first E - 2 bytes compared as
//   unsigned bytes order the entries by key number, key, record.
//
//   A new index is node 1, a leaf holding one end-marker entry (key number
//   N + 1, key and record zero), which stays the last entry of the tree.
//
// Tree rules.  Every node holds at most 2H entries, every node but the root
// at least H; all leaves are at the same depth, at most 7 levels.
//
// Insert: descend to the leaf, insert in place; a full node is split with the
// new entry: of the 2H + 1 entries the first H stay, entry H + 1 moves up
// into the parent (its right child becomes the new node), the last H go to a
// newly allocated node whose leftmost child is the moved entry's old right
// child.  A root split allocates the upper half first, then the new root.
// A root split of a tree that is 7 nodes deep fails (status 9).  The depth
// counts, not the level count: that count never decreases, so an index that
// shrank and grew again would otherwise refuse inserts while far from full.
//
// Delete: an entry of an inner node is replaced by its predecessor (the last
// entry of the rightmost leaf of its left subtree), which is then removed
// from that leaf.  A node left with fewer than H entries first borrows one
// entry through the parent from its left sibling, else from its right
// sibling, when that sibling holds more than H; otherwise it is merged with
// its left sibling (or its right one, for a leftmost child) and the parent's
// separating entry, the emptied right node going to the free chain.  The
// parent is then checked in turn.  A root left without entries gives way
// to its only child and goes to the free chain; the level count stays.
//
// Nodes are allocated from the head of the free chain, else by raising the
// node count.  Released nodes become the new head of the chain.
//
// A command reads its nodes in place in the index file's mapping and takes
// into buffers of its own only the nodes it changes, with a copy of the
// header.  At the end of a successful command the journal of what it
// overwrites is written (data/index_journal.h), then the new nodes (with
// pwrite: so a full disk is met before an existing node changes), then the
// changed ones, pushed stack entries, the header and the cut of the map
// file; then the journal is cleared.  On a local file system the changed
// nodes and the header go through the mappings (their blocks exist).  A
// failed command writes nothing; a write that fails part-way is undone from
// the journal at once.
//
// Every node read is checked before use: its own number, an entry count of 1
// to 2H, the descent no deeper than the level count, and each child followed
// within the node count; a node a command changes also has every child
// number checked and leaves and inner nodes not mixed.  A check that fails
// answers status 27 and the command changes nothing.
//
// A command that only reads may run without the lock (BeginUnlocked): it
// reads the mapped header and nodes between two looks at the journal's
// change counter and counts only when the counter was even and unchanged.
// Such a read that ends on an entry of a leaf leaves a cursor there (the
// leaf, the entry's place, the counter): a step from that entry while the
// counter stays is its neighbour in the leaf, read there without a descent
// (QuickStep), which makes a walk in key order cost one leaf look a step.

#include "data/index_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "data/byte_order.h"
#include "data/index_io.h"
#include "data/index_journal.h"
#include "data/journal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {

namespace {

// Opens one file of the pair through the file port (no link followed) and
// keeps its descriptor; -1 on failure.
Status OpenPairFile(const std::string& path, const OpenOptions& options, int* fd) {
  File f;
  Status s = OpenFile(path, options, &f);
  *fd = s.ok() ? f.Release() : -1;
  return s;
}

int16_t SyncPairFile(int fd, const std::string& path) {
  Status s = File::Borrow(fd, path).DataSync();
  return s.ok() ? kIdxOk : IndexWriteStatus(s.error_number());
}

}  // namespace
namespace {

// Node accessors.  Entries are numbered from 1; child(0) is the leftmost.
struct NodeView {
  uint8_t* b;
  int e;
  int count() const { return b[0]; }
  void set_count(int c) { b[0] = static_cast<uint8_t>(c); }
  uint8_t* entry(int i) const { return b + 5 + (i - 1) * e; }
  uint16_t child(int i) const { return i == 0 ? LoadLe16(b + 3) : LoadLe16(entry(i) + e - 2); }
  void set_child(int i, uint16_t v) {
    if (i == 0)
      StoreLe16(b + 3, v);
    else
      StoreLe16(entry(i) + e - 2, v);
  }
  bool leaf() const { return child(0) == 0; }
};

}  // namespace

std::string MapNameFor(std::string_view index_name) {
  std::string name(index_name);
  size_t colon = name.find(':');
  size_t start = colon == std::string::npos ? 0 : colon + 1;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= start) return name.substr(0, dot + 1) + "MAP";
  if (name.size() >= start + 3) {
    const std::string tail = UpperText(name.substr(name.size() - 3));
    if (tail == "IDX") return name.substr(0, name.size() - 3) + "MAP";
  }
  return name + ".MAP";
}

IndexHeader IndexHeader::ForNew(int key_length, int keys, char type) {
  IndexHeader h;
  h.raw[0] = static_cast<uint8_t>(type == 'I' ? 3 : key_length + 1);
  h.set_root(1);
  h.raw[11] = static_cast<uint8_t>(509 / h.entry_size());
  h.raw[12] = static_cast<uint8_t>(keys);
  h.set_levels(1);
  h.raw[14] = static_cast<uint8_t>(type);
  return h;
}

std::string IndexHeader::Problem() const {
  if (type() != 'A' && type() != 'I') return "bad key type";
  if (type() == 'I' && key_field_length() != 3) return "bad key field length for an integer index";
  if (key_field_length() < 2 || key_field_length() > kIdxMaxKeyLength + 1)
    return "bad key field length";
  if (half() != 509 / entry_size()) return "half capacity does not match the entry size";
  if (keys() < 1 || keys() > 254) return "bad number of keys";
  if (levels() < 1 || levels() > kIdxMaxLevels) return "bad level count";
  if (nodes() < 1) return "no nodes";
  if (root() < 1 || root() > nodes()) return "root outside the node count";
  if (free_head() > nodes()) return "free chain outside the node count";
  if (released() > high_water()) return "more released numbers than allocated";
  return "";
}

IndexSlot::IndexSlot(OfdLockTable& locks, IndexWriteOptions options)
    : locks_(locks), lock_(locks), options_(std::move(options)) {}

IndexSlot::~IndexSlot() { CloseFiles(); }

void IndexSlot::CloseFiles() {
  header_seq_ = 1;
  cursor_.valid = false;
  lock_.Unbind();
  journal_.Close();
  if (map_fd_ >= 0) File::Adopt(map_fd_, map_path_).Close();
  if (idx_fd_ >= 0) File::Adopt(idx_fd_, index_path_).Close();
  map_fd_ = idx_fd_ = -1;
  UnmapIndex();
  header_valid_ = false;
  DropHeld(false);
}

// The index file is read through a shared read-only mapping of the largest
// file the format allows (65535 nodes): the mapping shows the file's current
// bytes, written by any station, so reading a node from it is reading the
// file, without a system call.  A node is touched only below the file size
// last taken with fstat, which is taken again before a node beyond it.
// (A file cut shorter behind the kit's back while open, by a program that
// ignores the lock, is the one damage this cannot see.)  Without a
// mapping, pread.
void IndexSlot::MapIndex() {
  mapped_ =
      Mapping::Map(File::Borrow(idx_fd_, index_path_), 0, kMapSpan, true, &index_mapping_).ok()
          ? index_mapping_.data()
          : nullptr;
  idx_size_ = 0;
  struct stat st;
  if (fstat(idx_fd_, &st) == 0) idx_size_ = static_cast<uint64_t>(st.st_size);
}

void IndexSlot::UnmapIndex() {
  index_mapping_.Unmap();
  mapped_ = nullptr;
  idx_size_ = 0;
  header_mapping_.Unmap();
  header_map_ = nullptr;
}

// The header is read through a mapping of the map file's first page in the
// same way, once the file is known to hold a whole header (the kit never
// cuts it shorter).
void IndexSlot::MapHeader() {
  struct stat st;
  if (fstat(map_fd_, &st) != 0 || st.st_size < kIdxHeaderSize) return;
  header_map_ =
      Mapping::Map(File::Borrow(map_fd_, map_path_), 0, kIdxHeaderSize, true, &header_mapping_).ok()
          ? header_mapping_.data()
          : nullptr;
}

// A step that holds its writes (Journal::HoldWrites) has this station's
// last bytes of the pair in memory: what it holds is laid over what the
// file has, and the files' lengths are the ones it leaves.
int16_t IndexSlot::ReadPair(int fd, bool index, uint8_t* out, size_t n, uint64_t at) {
  Journal& j = StationJournal();
  const std::string& name = index ? journal_.index_name() : journal_.map_name();
  uint64_t size = 0;
  if (!File::Borrow(fd).Size(&size).ok()) return kIdxReadError;
  if (at + n > j.HeldLength(name, size)) return kIdxReadError;
  std::memset(out, 0, n);
  if (at < size) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, size - at));
    if (!File::Borrow(fd).ReadAt(at, out, want, &got).ok()) return kIdxReadError;
  }
  j.ReadHeld(name, at, out, n);
  return kIdxOk;
}

bool IndexSlot::HeldStep() const {
  return !journal_.index_name().empty() && StationJournal().Holding();
}

int16_t IndexSlot::ReadNode(uint16_t number, uint8_t* out) {
  uint64_t at = static_cast<uint64_t>(number - 1) * kIdxNodeSize;
  if (HeldStep()) return ReadPair(idx_fd_, true, out, kIdxNodeSize, at);
  if (mapped_ == nullptr || !use_maps_)
    return IndexReadAll(idx_fd_, out, kIdxNodeSize, static_cast<off_t>(at));
  if (at + kIdxNodeSize > idx_size_) {
    // Beyond the size last seen: another station may have added nodes.
    struct stat sb;
    if (fstat(idx_fd_, &sb) != 0) return kIdxReadError;
    idx_size_ = static_cast<uint64_t>(sb.st_size);
    if (at + kIdxNodeSize > idx_size_) return kIdxReadError;
  }
  std::memcpy(out, mapped_ + at, kIdxNodeSize);
  return kIdxOk;
}

int16_t IndexSlot::Lock(int lock_mode) {
  if (!Locked(lock_mode) || lock_kept_) return kIdxOk;
  LockWait wait = lock_mode == 3 ? LockWait::kNoWait : LockWait::kWait;
  Status r = lock_.Take(LockWait::kNoWait);
  if (r.kind() == Status::kBusy && wait == LockWait::kWait) {
    // Its holder may have given it back by dying in a step: the command's
    // look at the journals is patient.
    r = lock_.Take(wait);
    if (r.ok()) StationJournal().NoteLockWaited();
  }
  return r.ok() ? kIdxOk : kIdxLockFailed;
}

// Pins the map file in the lock table and takes the command lock; on
// failure the slot's files are closed.
int16_t IndexSlot::PinAndLock(int lock_mode) {
  if (!lock_.Bind(map_path_).ok()) {
    CloseFiles();
    return kIdxLockFailed;
  }
  int16_t st = Lock(lock_mode);
  if (st != kIdxOk) CloseFiles();
  return st;
}

void IndexSlot::Unlock(int lock_mode) {
  if (!Locked(lock_mode) || lock_kept_) return;
  // A pair written inside a larger step stays locked until the step ends.
  if (wrote_in_step_)
    lock_.KeepForStep();
  else
    lock_.Give();
  wrote_in_step_ = false;
}

int16_t IndexSlot::KeepLock(int lock_mode, bool keep) {
  if (keep == lock_kept_) return kIdxOk;
  if (keep) {
    int16_t st = Lock(lock_mode);
    if (st == kIdxOk) lock_kept_ = true;
    return st;
  }
  lock_kept_ = false;
  Unlock(lock_mode);
  return kIdxOk;
}

int16_t IndexSlot::ReadHeader() {
  header_valid_ = false;
  if (HeldStep()) {
    if (ReadPair(map_fd_, false, header_.raw.data(), kIdxHeaderSize, 0) != kIdxOk)
      return Fault(kIdxReadError, map_path_ + ": the header cannot be read");
  } else if (header_map_ != nullptr && use_maps_) {
    std::memcpy(header_.raw.data(), header_map_, kIdxHeaderSize);
  } else {
    int16_t st = IndexReadAll(map_fd_, header_.raw.data(), kIdxHeaderSize, 0);
    if (st != kIdxOk) return Fault(st, map_path_ + ": the header cannot be read");
  }
  std::string problem = header_.Problem();
  if (!problem.empty()) return Fault(kIdxReadError, map_path_ + ": header: " + problem);
  // The index file holds exactly the nodes the header counts.
  const uint64_t want = static_cast<uint64_t>(header_.nodes()) * kIdxNodeSize;
  if (idx_size_ != want) {
    struct stat sb;
    if (fstat(idx_fd_, &sb) != 0) return Fault(kIdxReadError, index_path_ + ": cannot be read");
    idx_size_ = static_cast<uint64_t>(sb.st_size);
    const uint64_t size =
        HeldStep() ? StationJournal().HeldLength(journal_.index_name(), idx_size_) : idx_size_;
    if (size != want)
      return Fault(kIdxReadError, map_path_ + ": the node count " +
                                      std::to_string(header_.nodes()) + " needs " +
                                      std::to_string(want) + " bytes of index file, " +
                                      index_path_ + " has " + std::to_string(idx_size_));
  }
  header_valid_ = true;
  return kIdxOk;
}

int16_t IndexSlot::Fault(int16_t status, std::string text) {
  fault_ = std::move(text);
  return status;
}

// Checks, when the pair is opened, what the header says against what the
// files hold: the map file's length against the released count, and the
// record numbers in the nodes against the high-water mark (every number
// named is at most the mark, and the live numbers, the mark less the
// released ones, carry all the entries at N a record).  Free nodes are not
// read.
int16_t IndexSlot::CheckAgainstFiles() {
  // A pair this station is changing in a step that holds its writes: its
  // files are as before the step until the step's commit (checked then by
  // the next opener).
  uint8_t probe[kIdxHeaderSize];
  if (HeldStep() && StationJournal().ReadHeld(journal_.map_name(), 0, probe, sizeof probe))
    return kIdxOk;
  struct stat sb;
  if (fstat(map_fd_, &sb) != 0) return Fault(kIdxReadError, map_path_ + ": cannot be read");
  const uint64_t map_want = kIdxHeaderSize + 4ull * header_.released();
  if (static_cast<uint64_t>(sb.st_size) != map_want)
    return Fault(kIdxReadError, map_path_ + ": " + std::to_string(header_.released()) +
                                    " released numbers need " + std::to_string(map_want) +
                                    " bytes, the file has " + std::to_string(sb.st_size));
  const uint16_t count = header_.nodes();
  std::vector<uint8_t> node_bytes;
  const uint8_t* all = mapped_;
  if (all == nullptr) {
    node_bytes.resize(static_cast<size_t>(count) * kIdxNodeSize);
    if (IndexReadAll(idx_fd_, node_bytes.data(), node_bytes.size(), 0) != kIdxOk)
      return Fault(kIdxReadError, index_path_ + ": cannot be read");
    all = node_bytes.data();
  }
  std::vector<bool> free(count + 1u, false);
  uint16_t steps = 0;
  for (uint16_t n = header_.free_head(); n != 0; n = LoadLe16(all + (n - 1) * kIdxNodeSize)) {
    if (n > count || free[n] || ++steps > count)
      return Fault(kIdxReadError,
                   map_path_ + ": the free chain is broken at node " + std::to_string(n));
    free[n] = true;
  }
  const int e = header_.entry_size();
  const int kl = header_.key_length();
  const int keys = header_.keys();
  const uint32_t mark = header_.high_water();
  const uint64_t live = mark - header_.released();
  // The numbers named, when the mark is small enough to keep one bit each.
  std::vector<bool> named(mark <= (1u << 24) ? mark + 1u : 0u, false);
  uint64_t entries = 0;
  uint32_t highest = 0;
  for (uint32_t n = 1; n <= count; ++n) {  // 32 bits: 65535 nodes end the loop
    if (free[n]) continue;
    const uint8_t* b = all + static_cast<size_t>(n - 1) * kIdxNodeSize;
    const int c = std::min<int>(b[0], (kIdxNodeSize - 5) / e);
    for (int i = 0; i < c; ++i) {
      const uint8_t* en = b + 5 + i * e;
      if (en[0] < 1 || en[0] > keys) continue;
      const uint32_t rec = LoadBe32(en + 1 + kl);
      highest = std::max(highest, rec);
      if (rec < named.size()) named[rec] = true;
      ++entries;
    }
  }
  if (highest <= mark && !named.empty() && header_.released() > 0) {
    // No released number may be live: an insert would hand it out again.
    std::vector<uint8_t> stack(4ull * header_.released());
    if (IndexReadAll(map_fd_, stack.data(), stack.size(), kIdxHeaderSize) != kIdxOk)
      return Fault(kIdxReadError, map_path_ + ": the released numbers cannot be read");
    for (size_t at = 0; at < stack.size(); at += 4) {
      uint32_t r = LoadLe32(&stack[at]);
      if (r < 1 || r > mark || named[r])
        return Fault(kIdxReadError, map_path_ + ": released number " + std::to_string(r) +
                                        (r < 1 || r > mark ? " is outside 1 to the high-water mark"
                                                           : " is live in " + index_path_));
    }
  }
  if (highest > mark)
    return Fault(kIdxReadError, map_path_ + ": the high-water mark " + std::to_string(mark) +
                                    " is below record " + std::to_string(highest) + " of " +
                                    index_path_);
  // More entries than the live numbers can carry: numbers handed out twice
  // (a mark set back, a live number on the released stack).  Fewer is a
  // mark set forward, which only leaves numbers unused.
  if (entries > live * static_cast<uint64_t>(keys))
    return Fault(kIdxReadError, map_path_ + ": the high-water mark " + std::to_string(mark) +
                                    " less " + std::to_string(header_.released()) +
                                    " released numbers leaves " + std::to_string(live) +
                                    " live records, but " + index_path_ + " holds " +
                                    std::to_string(entries) + " entries of " +
                                    std::to_string(keys) + " key numbers");
  return kIdxOk;
}

namespace {

// An index name whose map or journal would be the index file itself.
bool NameClashes(std::string_view dos_name) {
  size_t colon = dos_name.find(':');
  size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  size_t dot = dos_name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return false;
  const std::string ext = UpperText(dos_name.substr(dot + 1));
  return ext == "MAP" || ext == "JNL";
}

}  // namespace

int16_t IndexSlot::Resolve(std::string_view dos_name, int16_t refused) {
  fault_.clear();
  if (NameClashes(dos_name))
    return Fault(refused, std::string(dos_name) +
                              ": an index name can not have the extension of its map or "
                              "journal file");
  HostPath ip = ResolveDosName(dos_name);
  HostPath mp = ResolveDosName(MapNameFor(dos_name));
  HostPath jp = ResolveDosName(JournalNameFor(dos_name));
  if (!ip.ok || !mp.ok || !jp.ok)
    return Fault(refused, std::string(dos_name) + ": " +
                              (!ip.ok   ? ip.error
                               : !mp.ok ? mp.error
                                        : jp.error));
  if (ip.path == mp.path || ip.path == jp.path)
    return Fault(refused, std::string(dos_name) + ": the index file would be its own map");
  index_path_ = ip.path;
  map_path_ = mp.path;
  journal_path_ = jp.path;
  journal_.SetNames(std::string(dos_name), MapNameFor(dos_name));
  return kIdxOk;
}

// Opens the journal (under the command lock) and plays back what an
// interrupted command left.
int16_t IndexSlot::OpenJournal(bool replay) {
  Status opened = journal_.Open(journal_path_);
  if (!opened.ok()) return Fault(journal_.open_status(), opened.message());
  journal_.Bind(idx_fd_, map_fd_);
  if (!replay) return kIdxOk;
  IndexPlayBack played = journal_.PlayBack(options_.sync);
  if (!played.ok()) fault_ = played.fault;
  return played.status;
}

int16_t IndexSlot::Open(std::string_view dos_name, int lock_mode) {
  CloseFiles();
  int16_t st = Resolve(dos_name, kIdxNotCreated);
  if (st != kIdxOk) return st;
  Status opened = OpenPairFile(map_path_, OpenOptions::ReadWrite(), &map_fd_);
  if (opened.ok()) opened = OpenPairFile(index_path_, OpenOptions::ReadWrite(), &idx_fd_);
  if (!opened.ok()) {
    CloseFiles();
    return Fault(opened.IsNotFound() ? kIdxNotCreated : kIdxReadError,
                 opened.file() + ": " + opened.reason());
  }
  st = PinAndLock(lock_mode);
  if (st != kIdxOk) return st;
  st = OpenJournal(true);
  MapIndex();
  MapHeader();
  NoteFileSystem();
  use_maps_ = Locked(lock_mode);
  if (st == kIdxOk) st = ReadHeader();
  if (st == kIdxOk) st = CheckAgainstFiles();
  Unlock(lock_mode);
  if (st != kIdxOk) CloseFiles();
  return st;
}

int16_t IndexSlot::Create(std::string_view dos_name, int key_length, int keys, char type,
                          int lock_mode) {
  CloseFiles();
  int16_t st = Resolve(dos_name, kIdxNoDirSpace);
  if (st != kIdxOk) return st;
  Status opened = OpenPairFile(map_path_, OpenOptions::CreateOrOpen(), &map_fd_);
  if (!opened.ok()) {
    CloseFiles();
    return Fault(kIdxNoDirSpace, map_path_ + ": " + opened.reason());
  }
  st = PinAndLock(lock_mode);
  if (st != kIdxOk) return st;
  auto fail = [&](int16_t status) {
    Unlock(lock_mode);
    CloseFiles();
    return status;
  };
  opened = OpenPairFile(index_path_, OpenOptions::CreateOrOpen(), &idx_fd_);
  if (!opened.ok()) return fail(Fault(kIdxNoDirSpace, index_path_ + ": " + opened.reason()));
  // The create is journalled as what it makes (a change the station
  // journal completes): killed part-way, the next program completes it.
  // Whatever an earlier command left in the old journal file is moot.
  st = OpenJournal(false);
  if (st != kIdxOk) return fail(st);
  journal_.Drop();
  {
    HeldSignals held;
    st = journal_.CommitCreate(key_length, keys, type, options_.sync);
    if (st == kIdxOk) Reached(IndexWritePoint::kJournalWritten);
    if (st == kIdxOk) st = WriteEmptyPair(idx_fd_, map_fd_, key_length, keys, type);
    if (st == kIdxOk && options_.sync) st = SyncPairFile(idx_fd_, index_path_);
    if (st == kIdxOk && options_.sync) st = SyncPairFile(map_fd_, map_path_);
    if (st == kIdxOk) st = journal_.Finish(options_.sync);
    if (st != kIdxOk && journal_.InStep()) {
      // The station journal's step ends here: the create is tried once
      // more, or left pending for the next program to complete.
      (void)journal_.PlayBack(options_.sync);
    }
  }
  if (st != kIdxOk) return fail(Fault(st, index_path_ + ": the new pair cannot be written"));
  MapHeader();
  MapIndex();
  NoteFileSystem();
  locks_.MakeShareable(index_path_);
  header_ = IndexHeader::ForNew(key_length, keys, type);
  header_.set_nodes(1);
  header_valid_ = true;
  Unlock(lock_mode);
  return kIdxOk;
}

int16_t IndexSlot::Close() {
  int16_t st = kIdxOk;
  lock_kept_ = false;
  header_seq_ = 1;
  cursor_.valid = false;
  lock_.Unbind();
  journal_.Close();
  if (map_fd_ >= 0 && !File::Adopt(map_fd_, map_path_).Close().ok()) st = kIdxCloseError;
  if (idx_fd_ >= 0 && !File::Adopt(idx_fd_, index_path_).Close().ok()) st = kIdxCloseError;
  map_fd_ = idx_fd_ = -1;
  UnmapIndex();
  header_valid_ = false;
  DropHeld(false);
  return st;
}

int16_t IndexSlot::Begin(int lock_mode) {
  // The mappings are read only under the lock: without it another station
  // could be cutting a file that is being re-created.
  use_maps_ = Locked(lock_mode);
  // A locked command works on header_ and may change the tree.
  header_seq_ = 1;
  cursor_.valid = false;
  changed_ = false;
  pushed_.clear();
  cut_ = false;
  fault_.clear();
  int16_t st = Lock(lock_mode);
  if (st != kIdxOk) return st;
  // One look at the journals a command (it reads the station register).
  const bool pending = journal_.Pending();
  if (!pending && (journal_.Counter() & 1)) {
    // Killed between clearing its journal and moving the counter on: the
    // pair is whole, only the readers' counter needs putting right.
    journal_.Drop();
  } else if (pending) {
    // A command of some station was killed while it wrote: undo it first.
    IndexPlayBack played = journal_.PlayBack(options_.sync);
    if (!played.ok()) fault_ = played.fault;
    st = played.status;
    DropHeld(false);
    header_valid_ = false;
    idx_size_ = 0;
    if (st != kIdxOk) {
      Unlock(lock_mode);
      return st;
    }
  }
  if (lock_mode != 0) {
    // Another station may have changed anything since the last command.
    DropHeld(true);
    header_valid_ = false;

  } else if (nodes_.size() > 4096) {
    DropHeld(false);
  }
  if (!header_valid_) {
    st = ReadHeader();
    if (st != kIdxOk) {
      Unlock(lock_mode);
      return st;
    }
  }
  saved_header_ = header_;
  return kIdxOk;
}

void IndexSlot::Forget() {
  // Drops what this command changed; clean nodes still match the files.
  for (size_t i = 0; i < nodes_.size();) {
    if (nodes_[i]->dirty) {
      position_[nodes_[i]->number] = 0;
      spare_.push_back(std::move(nodes_[i]));
      if (i + 1 < nodes_.size()) {
        nodes_[i] = std::move(nodes_.back());
        position_[nodes_[i]->number] = static_cast<uint32_t>(i + 1);
      }
      nodes_.pop_back();
    } else {
      ++i;
    }
  }
  header_ = saved_header_;
  changed_ = false;
  pushed_.clear();
  cut_ = false;
}

int16_t IndexSlot::End(int16_t status, int lock_mode) {
  if (status != kIdxOk) {
    Forget();
  } else if (changed_) {
    status = WriteBack();
    if (status != kIdxOk) {
      // The pair is as before the command, or its journal is pending and
      // the next command puts it back: read everything afresh.
      DropHeld(false);
      header_valid_ = false;
      idx_size_ = 0;
    } else if (lock_mode != 4 && !local_) {
      status = ReopenMap();
    }
  }
  Unlock(lock_mode);
  return status;
}

void IndexSlot::Reached(IndexWritePoint point) {
  if (options_.at_point) options_.at_point(point);
}

// Writes the command's changes: first the journal of what they overwrite,
// then new nodes (so a full disk is met before an existing node changes),
// the changed ones, pushed stack entries, the header and the cut of the map
// file; then the journal is cleared.  A write that fails puts the pair back
// from the journal at once.
int16_t IndexSlot::WriteBack() {
  std::vector<IndexNode*>& order = order_;
  order.clear();
  for (auto& node : nodes_)
    if (node->dirty) order.push_back(node.get());
  std::sort(order.begin(), order.end(), [](const IndexNode* a, const IndexNode* b) {
    if (a->fresh != b->fresh) return a->fresh;
    return a->number < b->number;
  });
  const uint64_t old_idx = static_cast<uint64_t>(saved_header_.nodes()) * kIdxNodeSize;
  const uint32_t old_count = saved_header_.released();
  const uint64_t old_map = kIdxHeaderSize + 4ull * old_count;
  const uint32_t count = header_.released();

  HeldSignals held;
  journal_.Start(old_idx, old_map, header_.raw.data());
  journal_.Save(1, 0, saved_header_.raw.data(), kIdxHeaderSize);
  if (cut_) journal_.Save(1, old_map - 4, cut_bytes_.data(), 4);
  std::vector<std::array<uint8_t, kIdxNodeSize>> copies;
  if (mapped_ == nullptr || idx_size_ < old_idx)
    copies.reserve(order.size());  // the journal keeps pointers into it
  for (IndexNode* n : order) {
    uint64_t at = static_cast<uint64_t>(n->number - 1) * kIdxNodeSize;
    if (at >= old_idx) continue;  // beyond the old end: cut off when undone
    const uint8_t* old = nullptr;
    if (HeldStep() && at + kIdxNodeSize > idx_size_) {
      // A node this step made, held: its old length covers it.
      uint64_t size = 0;
      if (File::Borrow(idx_fd_).Size(&size).ok()) idx_size_ = size;
      if (at + kIdxNodeSize > idx_size_) continue;
    }
    if (mapped_ != nullptr && at + kIdxNodeSize <= idx_size_) {
      old = mapped_ + at;
    } else {
      copies.emplace_back();
      if (IndexReadAll(idx_fd_, copies.back().data(), kIdxNodeSize, static_cast<off_t>(at)) !=
          kIdxOk)
        return Fault(kIdxReadError,
                     index_path_ + ": node " + std::to_string(n->number) + " cannot be read");
      old = copies.back().data();
    }
    journal_.Save(0, at, old, kIdxNodeSize);
  }
  int16_t st = journal_.Commit(options_.sync);
  if (st != kIdxOk)
    return Fault(st, journal_.error().empty() ? journal_path_ + ": the journal cannot be written"
                                              : journal_.error());
  Reached(IndexWritePoint::kJournalWritten);
  if (journal_.InStep()) wrote_in_step_ = true;
  if (HeldStep()) return WriteBackHeld(order, count);

  auto undo = [&](int16_t status, const std::string& what) {
    (void)journal_.PlayBack(options_.sync);
    return Fault(status, what);
  };
  // On a local file system the nodes already in the file and the header
  // are written through the mappings (their blocks exist: nothing to
  // allocate); new nodes, which extend the file, are written with pwrite so
  // that a full disk is a status.
  const bool in_place = local_ && mapped_ != nullptr;
  for (IndexNode* n : order) {
    const uint64_t at = static_cast<uint64_t>(n->number - 1) * kIdxNodeSize;
    if (in_place && at < old_idx && at + kIdxNodeSize <= idx_size_) {
      st = index_mapping_.CopyIn(at, n->b.data(), kIdxNodeSize) ? kIdxOk : kIdxDiskFull;
    } else {
      st = IndexWriteAll(idx_fd_, n->b.data(), kIdxNodeSize, static_cast<off_t>(at));
    }
    if (st != kIdxOk) return undo(st, index_path_ + ": node " + std::to_string(n->number));
    idx_size_ = std::max<uint64_t>(idx_size_, static_cast<uint64_t>(n->number) * kIdxNodeSize);
    Reached(IndexWritePoint::kNodeWritten);
  }
  // Pushed numbers sit at the top of the stack, written in one go.
  if (!pushed_.empty()) {
    const uint64_t at = PushedBytes(count);
    st = IndexWriteAll(map_fd_, pushed_bytes_.data(), pushed_bytes_.size(), static_cast<off_t>(at));
    if (st != kIdxOk) return undo(st, map_path_ + ": released numbers");
  }
  if (local_ && header_map_ != nullptr)
    st = header_mapping_.CopyIn(0, header_.raw.data(), kIdxHeaderSize) ? kIdxOk : kIdxDiskFull;
  else
    st = IndexWriteAll(map_fd_, header_.raw.data(), kIdxHeaderSize, 0);
  if (st != kIdxOk) return undo(st, map_path_ + ": header");
  Reached(IndexWritePoint::kHeaderWritten);
  if (cut_) {
    Status cut = File::Borrow(map_fd_, map_path_).Truncate(kIdxHeaderSize + uint64_t{count} * 4);
    if (!cut.ok())
      return undo(IndexWriteStatus(cut.error_number()), map_path_ + ": released numbers");
  }
  // In a step of the station journal the pair is synced by the step's
  // commit, once however many commands of the step wrote it.
  if (options_.sync && !journal_.InStep()) {
    st = SyncPairFile(idx_fd_, index_path_);
    if (st == kIdxOk) st = SyncPairFile(map_fd_, map_path_);
    if (st != kIdxOk) return undo(st, index_path_ + ": cannot be synced");
  }
  return WrittenBack(order);
}

// The command's writes are all made (or held by the step): its nodes are
// clean again, and the journal is cleared.
int16_t IndexSlot::WrittenBack(const std::vector<IndexNode*>& order) {
  for (IndexNode* n : order) n->dirty = n->fresh = false;
  pushed_.clear();
  cut_ = false;
  changed_ = false;
  const int16_t st = journal_.Finish(options_.sync);
  if (st != kIdxOk)
    return Fault(st, journal_.error().empty() ? journal_path_ + ": the journal cannot be cleared"
                                              : journal_.error());
  return kIdxOk;
}

// WriteBack's writes in a step that holds them: handed to the station
// journal, which writes them at its commit (a failure undoes the step).
int16_t IndexSlot::WriteBackHeld(const std::vector<IndexNode*>& order, uint32_t count) {
  Journal& j = StationJournal();
  const JournalFile idx{idx_fd_, journal_.index_name()}, map{map_fd_, journal_.map_name()};
  auto failed = [&](const Status& s, const std::string& what) {
    (void)journal_.PlayBack(options_.sync);
    return Fault(s.error_number() != 0 ? IndexWriteStatus(s.error_number()) : kIdxWriteError,
                 what + ": " + s.message());
  };
  Status s;
  for (IndexNode* n : order) {
    const uint64_t at = static_cast<uint64_t>(n->number - 1) * kIdxNodeSize;
    s = j.Write(idx, at, n->b.data(), kIdxNodeSize);
    if (!s.ok()) return failed(s, index_path_ + ": node " + std::to_string(n->number));
    Reached(IndexWritePoint::kNodeWritten);
  }
  if (!pushed_.empty()) {
    const uint64_t at = PushedBytes(count);
    s = j.Write(map, at, pushed_bytes_.data(), pushed_bytes_.size());
    if (!s.ok()) return failed(s, map_path_ + ": released numbers");
  }
  s = j.Write(map, 0, header_.raw.data(), kIdxHeaderSize);
  if (!s.ok()) return failed(s, map_path_ + ": header");
  Reached(IndexWritePoint::kHeaderWritten);
  if (cut_) {
    s = j.SetLength(map, kIdxHeaderSize + uint64_t{count} * 4);
    if (!s.ok()) return failed(s, map_path_ + ": released numbers");
  }
  return WrittenBack(order);
}

// The pushed numbers as the map file holds them (in pushed_bytes_), and
// where they go, the released count being count.
uint64_t IndexSlot::PushedBytes(uint32_t count) {
  std::vector<uint8_t>& b = pushed_bytes_;
  b.resize(4 * pushed_.size());
  for (size_t i = 0; i < pushed_.size(); ++i) StoreLe32(&b[4 * i], pushed_[i]);
  const uint32_t pos = count - static_cast<uint32_t>(pushed_.size());
  return kIdxHeaderSize + uint64_t{pos} * 4;
}

IndexSlot::Unlocked IndexSlot::BeginUnlocked(int lock_mode) {
  if (!Locked(lock_mode) || !local_ || mapped_ == nullptr || header_map_ == nullptr ||
      !journal_.IsOpen() || StationJournal().Holding())
    return Unlocked::kNever;
  seq_ = journal_.Counter();
  if (seq_ & 1) return Unlocked::kBusy;
  if (header_seq_ != seq_) {
    // The header as it is now; unchanged while the counter stays (a read
    // of the same counter keeps the copy it checked).
    std::memcpy(header_.raw.data(), header_map_, kIdxHeaderSize);
    if (!header_.Problem().empty()) {
      header_seq_ = 1;
      return Unlocked::kNever;
    }
    header_seq_ = seq_;
  }
  header_valid_ = false;  // the next locked command reads it again
  fault_.clear();
  unlocked_ = use_maps_ = true;
  return Unlocked::kReading;
}

bool IndexSlot::EndUnlocked() {
  unlocked_ = false;
  std::atomic_thread_fence(std::memory_order_acquire);
  if (journal_.Counter() == seq_) return true;
  header_seq_ = 1;  // the copy may be of a header being written
  cursor_.valid = false;
  return false;
}

// Network file systems keep every command on the locked path, and the map
// file's reopen after a change (their servers bring a file's directory
// entry up to date at its close).
void IndexSlot::NoteFileSystem() { local_ = OnLocalFileSystem(idx_fd_); }

int16_t IndexSlot::ReopenMap() {
  // Closing and reopening brings the file's directory entry up to date on
  // file servers that only do so at close.
  if (!File::Adopt(map_fd_, map_path_).Close().ok()) {
    map_fd_ = -1;
    return kIdxCloseError;
  }
  Status opened = OpenPairFile(map_path_, OpenOptions::ReadWrite(), &map_fd_);
  journal_.SetMapFd(map_fd_);
  return opened.ok() ? kIdxOk : kIdxReadError;
}

// Every node read is checked before use: its own number, an entry count of
// 1 to 2H, child numbers within the node count, and no inner node at the
// last level.
bool IndexSlot::NodeIsSound(const uint8_t* b, uint16_t number, int depth) const {
  // Read only: the view never writes through its pointer here.
  NodeView v{const_cast<uint8_t*>(b), header_.entry_size()};
  int c = v.count();
  if (LoadLe16(b + 1) != number || c < 1 || c > 2 * header_.half()) return false;
  bool leaf = v.leaf();
  for (int i = 0; i <= c; ++i) {
    uint16_t ch = v.child(i);
    if (leaf ? ch != 0 : (ch < 1 || ch > header_.nodes() || ch == number)) return false;
  }
  // A leaf lies at the deepest level only when the tree is balanced, but a
  // node at the last level must be a leaf or the descent could go on.
  return leaf || depth < header_.levels();
}

// What a descent needs of a node it reads in place: its own number, an
// entry count of 1 to 2H, and no inner node at the last level.  The child it
// follows is checked when it is read in turn; a node taken into a buffer to
// be changed gets the full check.
bool IndexSlot::NodeHoldsTogether(const uint8_t* b, uint16_t number, int depth) const {
  const int c = b[0];
  if (LoadLe16(b + 1) != number || c < 1 || c > 2 * header_.half()) return false;
  return LoadLe16(b + 3) == 0 || depth < header_.levels();
}

// A node to read: the command's buffer when it holds the node, else
// straight in the index file's mapping, without a copy, when there is one;
// else read into a buffer.
int16_t IndexSlot::Peek(uint16_t number, int depth, const uint8_t** out) {
  // The command's own buffers come first (what it changed); a read without
  // the lock has none: what the slot still holds is of an earlier command.
  if (IndexNode* held = unlocked_ ? nullptr : Held(number)) {
    *out = held->b.data();
    return kIdxOk;
  }
  if (mapped_ == nullptr || !use_maps_ || HeldStep()) {
    IndexNode* node;
    int16_t st = Get(number, depth, &node);
    *out = st == kIdxOk ? node->b.data() : nullptr;
    return st;
  }
  if (number < 1 || number > header_.nodes() || depth > header_.levels()) return kIdxReadError;
  const uint64_t end = static_cast<uint64_t>(number) * kIdxNodeSize;
  if (end > idx_size_) {
    // Beyond the size last seen.  Without the lock the reader gives way
    // to the locked path, which looks again.
    if (unlocked_) return kIdxReadError;
    struct stat sb;
    if (fstat(idx_fd_, &sb) != 0) return kIdxReadError;
    idx_size_ = static_cast<uint64_t>(sb.st_size);
    if (end > idx_size_) return kIdxReadError;
  }
  const uint8_t* b = mapped_ + (end - kIdxNodeSize);
  if (!NodeHoldsTogether(b, number, depth)) return kIdxReadError;
  *out = b;
  return kIdxOk;
}

IndexNode* IndexSlot::Held(uint16_t number) const {
  if (number >= position_.size() || position_[number] == 0) return nullptr;
  return nodes_[position_[number] - 1].get();
}

void IndexSlot::Hold(std::unique_ptr<IndexNode> node) {
  if (node->number >= position_.size()) position_.resize(node->number + 1u, 0);
  nodes_.push_back(std::move(node));
  position_[nodes_.back()->number] = static_cast<uint32_t>(nodes_.size());
}

void IndexSlot::DropHeld(bool keep_spares) {
  for (auto& node : nodes_) {
    position_[node->number] = 0;
    if (keep_spares && spare_.size() < 64) spare_.push_back(std::move(node));
  }
  nodes_.clear();
}

int16_t IndexSlot::Get(uint16_t number, int depth, IndexNode** out) {
  if (number < 1 || number > header_.nodes() || depth > header_.levels()) return kIdxReadError;
  if (IndexNode* held = Held(number)) {
    *out = held;
    return kIdxOk;
  }
  std::unique_ptr<IndexNode> node;
  if (!spare_.empty()) {
    node = std::move(spare_.back());
    spare_.pop_back();
  } else {
    node = std::make_unique<IndexNode>();
  }
  node->number = number;
  node->dirty = node->fresh = false;
  int16_t st = ReadNode(number, node->b.data());
  if (st != kIdxOk) {
    spare_.push_back(std::move(node));
    return st;
  }
  if (!NodeIsSound(node->b.data(), number, depth)) {
    spare_.push_back(std::move(node));
    return kIdxReadError;
  }
  *out = node.get();
  Hold(std::move(node));
  return kIdxOk;
}

int16_t IndexSlot::NewNode(IndexNode** out) {
  uint16_t number;
  IndexNode* node = nullptr;
  if (header_.free_head() != 0) {
    number = header_.free_head();
    node = Held(number);
    if (node == nullptr) {
      std::unique_ptr<IndexNode> fresh = std::make_unique<IndexNode>();
      fresh->number = number;
      int16_t st = ReadNode(number, fresh->b.data());
      if (st != kIdxOk) return st;
      node = fresh.get();
      Hold(std::move(fresh));
    }
    uint16_t next = LoadLe16(node->b.data());
    if (next > header_.nodes() || next == number) return kIdxReadError;
    header_.set_free_head(next);
  } else {
    if (header_.nodes() == 0xFFFF) return kIdxKeySpaceFull;
    number = static_cast<uint16_t>(header_.nodes() + 1);
    header_.set_nodes(number);
    std::unique_ptr<IndexNode> fresh = std::make_unique<IndexNode>();
    fresh->number = number;
    fresh->fresh = true;
    node = fresh.get();
    Hold(std::move(fresh));
  }
  node->b.fill(0);
  StoreLe16(node->b.data() + 1, number);
  node->dirty = true;
  changed_ = true;
  *out = node;
  return kIdxOk;
}

void IndexSlot::ReleaseNode(IndexNode* node) {
  StoreLe16(node->b.data(), header_.free_head());
  header_.set_free_head(node->number);
  node->dirty = true;
  changed_ = true;
}

int16_t IndexSlot::MakeKey(int keyno, std::string_view text, uint8_t* out) const {
  int kl = header_.key_length();
  std::memset(out, 0, static_cast<size_t>(header_.compare_size()));
  out[0] = static_cast<uint8_t>(keyno);
  if (header_.type() == 'I') {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    size_t digits = 0;
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
      if (++digits > 6) return kIdxWrongIntegerKey;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (digits == 0 || i != text.size()) return kIdxWrongIntegerKey;
    if (neg) value = -value;
    if (value < -32768 || value > 65535) return kIdxWrongIntegerKey;
    uint16_t v = static_cast<uint16_t>(value);
    StoreBe16(out + 1, v);
    return kIdxOk;
  }
  if (static_cast<int>(text.size()) > kl) return kIdxKeyTooLarge;
  std::memcpy(out + 1, text.data(), text.size());
  return kIdxOk;
}

namespace {

// First entry i (1..c+1) whose first `len` bytes compare >= target (strict:
// > target).
int Bound(const NodeView& v, const uint8_t* target, int len, bool strict) {
  int lo = 1, hi = v.count() + 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = std::memcmp(v.entry(mid), target, static_cast<size_t>(len));
    if (strict ? c > 0 : c >= 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

// One descent from the root to a leaf.  In each node the bound is the first
// entry not below the target (above it when strict); the hit is the lowest
// such entry met on the way, or with before the highest entry below the
// bound: the entry a search, a step forward or a step back ends on.  A read
// without the lock that ends on an entry of the leaf leaves the cursor there.
int16_t IndexSlot::Descend(const uint8_t* target, int length, bool strict, bool before,
                           IndexHit& hit) {
  hit.found = false;
  cursor_.valid = false;
  int e = header_.entry_size();
  uint16_t n = header_.root();
  for (int depth = 1;; ++depth) {
    const uint8_t* b;
    int16_t st = Peek(n, depth, &b);
    if (st != kIdxOk) return st;
    NodeView v{const_cast<uint8_t*>(b), e};  // read only
    int i = Bound(v, target, length, strict);
    int pick = before ? i - 1 : i;
    const bool here = pick >= 1 && pick <= v.count();
    if (here) {
      hit.found = true;
      std::memcpy(hit.bytes.data(), v.entry(pick), static_cast<size_t>(e - 2));
    }
    if (v.leaf()) {
      if (here && unlocked_) cursor_ = {true, seq_, n, depth, pick};
      return kIdxOk;
    }
    n = v.child(i - 1);
    if (n == 0) return kIdxReadError;  // an inner node with a leaf's child
  }
}

// A step from the entry the cursor stands on to its neighbour in the same
// leaf, when the tree has not changed since the cursor was set (the change
// counter is where it was) and the entry there is the step's target: in a
// leaf nothing lies between two neighbours.  False when the step needs a
// descent (another entry, another leaf, the tree changed).
bool IndexSlot::StepInLeaf(const uint8_t* target, bool forward, IndexHit& hit) {
  if (!unlocked_ || !cursor_.valid || cursor_.seq != seq_) return false;
  const uint8_t* b;
  if (Peek(cursor_.leaf, cursor_.depth, &b) != kIdxOk) return false;
  const int e = header_.entry_size();
  NodeView v{const_cast<uint8_t*>(b), e};  // read only
  const int next = cursor_.pos + (forward ? 1 : -1);
  if (!v.leaf() || cursor_.pos > v.count() || next < 1 || next > v.count() ||
      std::memcmp(v.entry(cursor_.pos), target, static_cast<size_t>(e - 2)) != 0)
    return false;
  hit.found = true;
  std::memcpy(hit.bytes.data(), v.entry(next), static_cast<size_t>(e - 2));
  cursor_.pos = next;
  return true;
}

bool IndexSlot::QuickStep(int lock_mode, int keyno, std::string_view key, const uint8_t* raw,
                          int raw_length, uint32_t record, bool forward, IdxResult* out) {
  if (!cursor_.valid || !Locked(lock_mode) || !local_ || mapped_ == nullptr || !journal_.IsOpen() ||
      HeldStep())
    return false;
  const uint64_t seq = journal_.Counter();
  // header_ is the header of that counter: taken by the read that set the
  // cursor, or later at the same counter.
  if (seq != cursor_.seq || seq != header_seq_ || keyno < 1 || keyno > header_.keys()) return false;
  const int e = header_.entry_size();
  const int kl = header_.key_length();
  // The step's entry as the index holds it: a key text of an alphanumeric
  // index is its bytes zero-filled to the key length (compared in place).
  std::string_view text = key;
  uint8_t target[kIdxMaxKeyLength + 7];
  if (raw != nullptr) {
    text = std::string_view(reinterpret_cast<const char*>(raw),
                            static_cast<size_t>(std::min(raw_length, kl)));
  } else if (header_.type() != 'A' || static_cast<int>(key.size()) > kl) {
    if (MakeKey(keyno, key, target) != kIdxOk) return false;
    text = std::string_view(reinterpret_cast<const char*>(target + 1), static_cast<size_t>(kl));
  }
  const uint64_t end = static_cast<uint64_t>(cursor_.leaf) * kIdxNodeSize;
  if (cursor_.leaf < 1 || cursor_.leaf > header_.nodes() || end > idx_size_) return false;
  const uint8_t* b = mapped_ + (end - kIdxNodeSize);
  if (!NodeHoldsTogether(b, cursor_.leaf, cursor_.depth)) return false;
  NodeView v{const_cast<uint8_t*>(b), e};  // read only
  const int next = cursor_.pos + (forward ? 1 : -1);
  if (!v.leaf() || cursor_.pos > v.count() || next < 1 || next > v.count() ||
      v.entry(next)[0] != keyno)
    return false;
  const uint8_t* at = v.entry(cursor_.pos);
  if (at[0] != keyno || std::memcmp(at + 1, text.data(), text.size()) != 0 ||
      LoadBe32(at + 1 + kl) != record)
    return false;
  for (size_t i = text.size(); i < static_cast<size_t>(kl); ++i)
    if (at[1 + i] != 0) return false;
  const uint8_t* found = v.entry(next);
  std::memcpy(out->key.data(), found + 1, static_cast<size_t>(kl));
  out->key_length = kl;
  out->record = LoadBe32(found + 1 + kl);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (journal_.Counter() != seq) {
    cursor_.valid = false;
    return false;
  }
  cursor_.pos = next;
  return true;
}

int16_t IndexSlot::LowerBound(const uint8_t* target, int length, IndexHit& hit) {
  return Descend(target, length, false, false, hit);
}

int16_t IndexSlot::After(const uint8_t* target, IndexHit& hit) {
  if (StepInLeaf(target, true, hit)) return kIdxOk;
  return Descend(target, header_.entry_size() - 2, true, false, hit);
}

int16_t IndexSlot::Before(const uint8_t* target, IndexHit& hit) {
  if (StepInLeaf(target, false, hit)) return kIdxOk;
  return Descend(target, header_.entry_size() - 2, false, true, hit);
}

int16_t IndexSlot::Contains(const uint8_t* target, bool* present) {
  IndexHit hit;
  int16_t st = LowerBound(target, header_.compare_size(), hit);
  *present =
      st == kIdxOk && hit.found &&
      std::memcmp(hit.bytes.data(), target, static_cast<size_t>(header_.compare_size())) == 0;
  return st;
}

int16_t IndexSlot::Insert(const uint8_t* entry) {
  int e = header_.entry_size();
  path_.clear();
  uint16_t n = header_.root();
  for (int depth = 1;; ++depth) {
    const uint8_t* b;
    int16_t st = Peek(n, depth, &b);
    if (st != kIdxOk) return st;
    NodeView v{const_cast<uint8_t*>(b), e};  // read only
    int i = Bound(v, entry, e - 2, true);
    if (v.leaf()) {
      IndexNode* node;
      st = Get(n, depth, &node);
      if (st != kIdxOk) return st;
      return InsertAt(path_, node, i, entry, 0);
    }
    path_.push_back({n, i - 1});
    n = v.child(i - 1);
  }
}

// Inserts (entry, right child) as entry `pos` of node; path holds the
// node's ancestors with the child index taken in each.
int16_t IndexSlot::InsertAt(std::vector<PathStep>& path, IndexNode* node, int pos,
                            const uint8_t* entry, uint16_t right) {
  const int e = header_.entry_size();
  const int h = header_.half();
  const int depth = static_cast<int>(path.size()) + 1;  // of the tree, leaf included
  uint8_t carry[kIdxMaxKeyLength + 7];
  std::memcpy(carry, entry, static_cast<size_t>(e - 2));
  StoreLe16(carry + e - 2, right);
  for (;;) {
    NodeView v{node->b.data(), e};
    int c = v.count();
    node->dirty = true;
    changed_ = true;
    if (c < 2 * h) {
      std::memmove(v.entry(pos + 1), v.entry(pos), static_cast<size_t>((c - pos + 1) * e));
      std::memcpy(v.entry(pos), carry, static_cast<size_t>(e));
      v.set_count(c + 1);
      return kIdxOk;
    }
    bool root = path.empty();
    if (root && depth >= kIdxMaxLevels) return kIdxKeySpaceFull;
    // The 2H + 1 entries in order.
    uint8_t all[kIdxNodeSize + kIdxMaxKeyLength + 7];
    std::memcpy(all, v.entry(1), static_cast<size_t>((pos - 1) * e));
    std::memcpy(all + (pos - 1) * e, carry, static_cast<size_t>(e));
    std::memcpy(all + pos * e, v.entry(pos), static_cast<size_t>((c - pos + 1) * e));
    IndexNode* upper;
    int16_t st = NewNode(&upper);
    if (st != kIdxOk) return st;
    NodeView u{upper->b.data(), e};
    const uint8_t* up = all + h * e;  // entry H + 1
    u.set_child(0, LoadLe16(up + e - 2));
    std::memcpy(u.entry(1), all + (h + 1) * e, static_cast<size_t>(h * e));
    u.set_count(h);
    std::memcpy(v.entry(1), all, static_cast<size_t>(h * e));
    std::memset(v.entry(h + 1), 0, static_cast<size_t>(kIdxNodeSize - 5 - h * e));
    v.set_count(h);
    std::memcpy(carry, up, static_cast<size_t>(e - 2));
    StoreLe16(carry + e - 2, upper->number);
    if (root) {
      IndexNode* top;
      st = NewNode(&top);
      if (st != kIdxOk) return st;
      NodeView t{top->b.data(), e};
      t.set_child(0, node->number);
      std::memcpy(t.entry(1), carry, static_cast<size_t>(e));
      t.set_count(1);
      header_.set_root(top->number);
      // The count never decreases and stops at 7, so it stays at or above
      // the depth of the tree (the bound every descent is checked against).
      if (header_.levels() < kIdxMaxLevels) header_.set_levels(header_.levels() + 1);
      return kIdxOk;
    }
    PathStep step = path.back();
    path.pop_back();
    st = Get(step.number, static_cast<int>(path.size()) + 1, &node);
    if (st != kIdxOk) return st;
    pos = step.child + 1;
  }
}

int16_t IndexSlot::Remove(const uint8_t* target) {
  const int e = header_.entry_size();
  const int cmp = e - 2;
  path_.clear();
  uint16_t n = header_.root();
  // Down to the entry without copying a node; only the nodes changed are
  // taken into the command's buffers.
  const uint8_t* b = nullptr;
  int pos = 0;
  int depth = 1;
  for (;; ++depth) {
    int16_t st = Peek(n, depth, &b);
    if (st != kIdxOk) return st;
    NodeView v{const_cast<uint8_t*>(b), e};  // read only
    int i = Bound(v, target, cmp, false);
    if (i <= v.count() && std::memcmp(v.entry(i), target, static_cast<size_t>(cmp)) == 0) {
      pos = i;
      break;
    }
    if (v.leaf()) return kIdxKeyNotFound;
    path_.push_back({n, i - 1});
    n = v.child(i - 1);
  }
  IndexNode* node = nullptr;
  if (!NodeView{const_cast<uint8_t*>(b), e}.leaf()) {
    // Replace by the predecessor: the last entry of the rightmost leaf of
    // the left subtree.
    const uint16_t inner_number = n;
    const int inner_depth = depth;
    path_.push_back({n, pos - 1});
    n = NodeView{const_cast<uint8_t*>(b), e}.child(pos - 1);
    for (;;) {
      ++depth;
      int16_t st = Peek(n, depth, &b);
      if (st != kIdxOk) return st;
      NodeView w{const_cast<uint8_t*>(b), e};
      if (w.leaf()) break;
      path_.push_back({n, w.count()});
      n = w.child(w.count());
    }
    IndexNode* inner;
    int16_t st = Get(inner_number, inner_depth, &inner);
    if (st == kIdxOk) st = Get(n, depth, &node);
    if (st != kIdxOk) return st;
    NodeView w{node->b.data(), e};
    std::memcpy(NodeView{inner->b.data(), e}.entry(pos), w.entry(w.count()),
                static_cast<size_t>(cmp));
    inner->dirty = true;
    pos = w.count();
  } else {
    int16_t st = Get(n, depth, &node);
    if (st != kIdxOk) return st;
  }
  NodeView leaf{node->b.data(), e};
  int c = leaf.count();
  std::memmove(leaf.entry(pos), leaf.entry(pos + 1), static_cast<size_t>((c - pos) * e));
  std::memset(leaf.entry(c), 0, static_cast<size_t>(e));
  leaf.set_count(c - 1);
  node->dirty = true;
  changed_ = true;
  return FixUnderflow(path_, node);
}

int16_t IndexSlot::FixUnderflow(std::vector<PathStep>& path, IndexNode* node) {
  const int e = header_.entry_size();
  const int h = header_.half();
  const int depth_base = static_cast<int>(path.size()) + 1;  // depth of node
  int depth = depth_base;
  for (;;) {
    NodeView v{node->b.data(), e};
    if (path.empty()) {
      // The root: it may hold anything from one entry; an empty root gives
      // way to its only child.
      if (v.count() == 0) {
        uint16_t child = v.child(0);
        if (child == 0) return kIdxReadError;  // the end marker is always there
        header_.set_root(child);
        ReleaseNode(node);
      }
      return kIdxOk;
    }
    if (v.count() >= h) return kIdxOk;
    PathStep step = path.back();
    path.pop_back();
    IndexNode* parent;
    int16_t pst = Get(step.number, static_cast<int>(path.size()) + 1, &parent);
    if (pst != kIdxOk) return pst;
    NodeView p{parent->b.data(), e};
    int ci = step.child;
    // The siblings are looked at in place; only the one that changes is
    // taken into a buffer.
    const uint8_t* left_bytes = nullptr;
    const uint8_t* right_bytes = nullptr;
    if (ci > 0) {
      int16_t st = Peek(p.child(ci - 1), depth, &left_bytes);
      if (st != kIdxOk) return st;
    }
    if (ci < p.count()) {
      int16_t st = Peek(p.child(ci + 1), depth, &right_bytes);
      if (st != kIdxOk) return st;
    }
    const bool borrow_left = left_bytes != nullptr && left_bytes[0] > h;
    const bool borrow_right = !borrow_left && right_bytes != nullptr && right_bytes[0] > h;
    IndexNode* left = nullptr;
    IndexNode* right = nullptr;
    if (left_bytes != nullptr && !borrow_right) {
      int16_t st = Get(p.child(ci - 1), depth, &left);
      if (st != kIdxOk) return st;
    }
    if (right_bytes != nullptr && (borrow_right || left_bytes == nullptr)) {
      int16_t st = Get(p.child(ci + 1), depth, &right);
      if (st != kIdxOk) return st;
    }
    parent->dirty = node->dirty = true;
    if (borrow_left) {
      // Borrow the left sibling's last entry through the separator ci.
      NodeView l{left->b.data(), e};
      int c = v.count();
      std::memmove(v.entry(2), v.entry(1), static_cast<size_t>(c * e));
      std::memcpy(v.entry(1), p.entry(ci), static_cast<size_t>(e - 2));
      v.set_child(1, v.child(0));
      v.set_count(c + 1);
      v.set_child(0, l.child(l.count()));
      std::memcpy(p.entry(ci), l.entry(l.count()), static_cast<size_t>(e - 2));
      std::memset(l.entry(l.count()), 0, static_cast<size_t>(e));
      l.set_count(l.count() - 1);
      left->dirty = true;
      return kIdxOk;
    }
    if (borrow_right) {
      // Borrow the right sibling's first entry through the separator ci + 1.
      NodeView r{right->b.data(), e};
      int c = v.count();
      v.set_count(c + 1);
      std::memcpy(v.entry(c + 1), p.entry(ci + 1), static_cast<size_t>(e - 2));
      v.set_child(c + 1, r.child(0));
      std::memcpy(p.entry(ci + 1), r.entry(1), static_cast<size_t>(e - 2));
      r.set_child(0, r.child(1));
      int rc = r.count();
      std::memmove(r.entry(1), r.entry(2), static_cast<size_t>((rc - 1) * e));
      std::memset(r.entry(rc), 0, static_cast<size_t>(e));
      r.set_count(rc - 1);
      right->dirty = true;
      return kIdxOk;
    }
    // Merge lower + separator + upper into lower; upper goes free.
    IndexNode* lower = left ? left : node;
    IndexNode* upper = left ? node : right;
    int sep = left ? ci : ci + 1;
    if (!upper) return kIdxReadError;  // a non-root node without siblings
    NodeView lo{lower->b.data(), e};
    NodeView up{upper->b.data(), e};
    int lc = lo.count(), uc = up.count();
    if (lc + 1 + uc > 2 * h) return kIdxReadError;
    std::memcpy(lo.entry(lc + 1), p.entry(sep), static_cast<size_t>(e - 2));
    lo.set_count(lc + 1);
    lo.set_child(lc + 1, up.child(0));
    std::memcpy(lo.entry(lc + 2), up.entry(1), static_cast<size_t>(uc * e));
    lo.set_count(lc + 1 + uc);
    lower->dirty = true;
    ReleaseNode(upper);
    int pc = p.count();
    std::memmove(p.entry(sep), p.entry(sep + 1), static_cast<size_t>((pc - sep) * e));
    std::memset(p.entry(pc), 0, static_cast<size_t>(e));
    p.set_count(pc - 1);
    node = parent;
    --depth;
  }
}

int16_t IndexSlot::PeekRecord(uint32_t* record) {
  uint32_t count = header_.released();
  if (count == 0) {
    if (header_.high_water() == 0xFFFFFFFFu) return kIdxKeySpaceFull;
    *record = header_.high_water() + 1;
    return kIdxOk;
  }
  if (!pushed_.empty()) {
    *record = pushed_.back();
    return kIdxOk;
  }
  uint8_t b[4];
  const uint64_t top = kIdxHeaderSize + uint64_t{count - 1} * 4;
  int16_t st = HeldStep() ? ReadPair(map_fd_, false, b, 4, top)
                          : IndexReadAll(map_fd_, b, 4, static_cast<off_t>(top));
  if (st != kIdxOk) return st;
  uint32_t r = LoadLe32(b);
  if (r < 1 || r > header_.high_water())
    return Fault(kIdxReadError, map_path_ + ": released number " + std::to_string(r) +
                                    " is outside 1 to the high-water mark");
  std::memcpy(cut_bytes_.data(), b, 4);
  *record = r;
  return kIdxOk;
}

int16_t IndexSlot::TakeRecord(uint32_t* record) {
  int16_t st = PeekRecord(record);
  if (st != kIdxOk) return st;
  uint32_t count = header_.released();
  if (count == 0) {
    header_.set_high_water(*record);
  } else {
    if (!pushed_.empty())
      pushed_.pop_back();
    else
      cut_ = true;
    header_.set_released(count - 1);
  }
  changed_ = true;
  return kIdxOk;
}

void IndexSlot::ReleaseRecord(uint32_t record) {
  pushed_.push_back(record);
  header_.set_released(header_.released() + 1);
  changed_ = true;
}

}  // namespace qz
