// The station journal (see journal.h): the one rollback journal under every
// change of the store.
//
// Journal file: "QZSTEP.<slot>" in the journal directory, one per running
// program (its slot; the station number when that slot is free).  While the
// program runs it holds a write lock on byte 2^40 of the file (far beyond
// its bytes); a journal whose lock is free belongs to a station that is
// gone.  Integers are unsigned, low byte first.
//
//   Header, 64 bytes at offset 0:
//     0   4  "QZSJ"
//     4   2  version: 2 (1: the entries' checksums are FNV-1a, as below;
//            written by older programs, still played back)
//     6   2  header length: 64
//     8   8  nonce: a fresh random number for each transaction while it is
//            pending (0: at rest, as is an empty journal)
//    16   4  entries: how many entries from offset 64 belong to the nonce
//    20   4  zero
//    24   8  their length in bytes
//    32  24  zero
//    56   4  slot number
//    60   4  checksum: FNV-1a (32 bits) of bytes 0 to 59
//
//   Entries, one after the other from offset 64:
//     0   1  kind: 1 old bytes of a range, 2 the old length of a file,
//            3 the file did not exist (play-back removes it), 4 a change
//            of the file to complete (the index layer's create of an
//            empty pair: play-back does it, forward)
//     1   1  n, the length of the file's name, 1 to 80
//     2   2  zero
//     4   4  p, the number of old bytes (kind 1), of the change (kind 4,
//            1 to 64); else 0
//     8   8  kind 1: the range's offset; kind 2: the old length; kinds 3, 4: 0
//    16   n  the file's name: a DOS name ("F:QZC1.DAT"), or "@" and a file
//            of the journal directory ("@ROLL.QZP")
//  16+n   p  the old bytes (kind 4: what the change is, the completer's)
//     .   4  checksum: CRC-32C (Castagnoli, reflected, initial and final
//            value 0xFFFFFFFF) of the nonce's 8 bytes, then of the entry's
//            bytes before the checksum (version 1: FNV-1a, 32 bits, of the
//            same bytes)
//
// Writing a transaction: its entries are appended behind the ones already
// written (a stale tail of an earlier transaction carries another nonce),
// then the header is rewritten with the new count.  A file's old length is
// an entry of its own once the transaction writes beyond it, cuts the file
// or changes it whole; a transaction that only overwrites bytes inside a
// file has no length entry for it, so that its play-back never cuts off a
// record another station appended meanwhile.  With the sync policy the journal is
// synced after the entries and again after the header, and the journal's
// directory after the journal is created, all before the first covered
// range is overwritten; at commit every written file is synced, then the
// header is put at rest and synced.  A kill while the entries are written
// leaves the old count (or, in the first write of a transaction, a header
// of zeros): those entries were not yet covering anything.
// Committing writes zeros over the header and the entries (a journal of
// zeros, or an empty one, is at rest); the next transaction writes its
// header and entries afresh.  The journal's first 256 KiB are kept written
// (zeros when unused) and mapped by their owner, so that the entries and
// the header of a small step are copied in without a system call; what
// lies beyond goes by pwrite, and is cut off again at the commit.
//
// Playing back: the entries named by the count are read and checked (every
// checksum, every bound, every name a file of the store that is there or
// was created by the transaction) before anything is written; a journal
// that fails is refused and left as it is.  Then the entries are applied
// from the last to the first, so the oldest bytes of a range win and every
// file ends at its old length; a file the transaction created is removed.
// Then the journal is cut to nothing.
//
// Registry "QZSTEP.REG" beside the journals, one page (4096 bytes, read and
// marked through a shared mapping): byte k (1 to 255) is 1 while slot k has
// a pending transaction.  It is a hint that lets a running
// program see a gone station's pending journal with one read; a program
// that starts reads every journal file.
//
// The store's step barrier, two bytes of the registry far beyond its data:
// the gate (2^40 + 1) and the step lock (2^40 + 2).  An outermost
// transaction passes the gate (takes it shared, waiting, and gives it back)
// and holds the step lock shared from Begin to its end.  A backup
// (HoldStoreSteps) takes the gate exclusively, so that no new step begins,
// then the step lock exclusively once the steps under way have ended: while
// it holds both, every file of the store is between steps.
//
// On a file system of this machine the barrier costs a step no system
// call while no backup asks for it, through two parts of the registry's
// mapped page:
//   1024  4  backups asking: how many backups are taking or holding the
//            barrier (each holds byte 2^40 + 3 shared while it counts)
//   2048+k 1 slot k is in a step that passed the barrier without its locks
// A step sets its slot's byte, then reads the count: 0, and it goes on
// (the byte cleared at its end); else it clears the byte and takes the
// locks as above.  A backup adds itself to the count, then takes the locks,
// then waits until no byte of a running station is set.  Either the step
// sees the count or the backup sees the byte (both are sequentially
// consistent stores and loads of the one shared page).  A count left by a
// backup that was killed is set back to 0 by the next step that finds no
// backup holding byte 2^40 + 3.
//
// Progress record "NAME.QZP" in the journal directory: "QZPR", 4 bytes of
// length, the bytes, 4 bytes FNV-1a (32 bits) of everything before; an
// empty file is no record.  It is written inside a transaction like any
// other file, so it changes with the commit.
#include "data/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <nmmintrin.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>

#include "data/byte_order.h"
#include "platform/fatal.h"
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr char kMagic[4] = {'Q', 'Z', 'S', 'J'};
constexpr uint16_t kVersion = 2;
constexpr uint16_t kFnvVersion = 1;  // entries summed with FNV-1a
constexpr size_t kHeader = 64;
constexpr size_t kEntryHead = 16;
constexpr int kMaxSlot = 255;
constexpr size_t kMaxName = 80;
constexpr uint64_t kMaxLength = uint64_t{1} << 31;  // no store file comes near
constexpr off_t kOwnerLock = off_t{1} << 40;
constexpr uint8_t kOldBytes = 1, kOldLength = 2, kCreated = 3, kComplete = 4;
constexpr char kRegistry[] = "QZSTEP.REG";
constexpr size_t kRegistryPage = 4096;
constexpr size_t kSpan = 256 * 1024;  // the journal's mapped first part
constexpr off_t kGateLock = kOwnerLock + 1;
constexpr off_t kStepLock = kOwnerLock + 2;
constexpr off_t kPlayLock = kOwnerLock + 16;  // + slot: a play-back of that slot's journal
// How long a station that waited for a lock looks again at a pending
// journal whose owner still holds it: a station that dies gives its locks
// back one descriptor after the other, its journal's perhaps last.
constexpr int kDyingMicros = 3000;
constexpr off_t kAskingLock = kOwnerLock + 3;
constexpr size_t kAskingAt = 1024;  // in the registry's page
constexpr size_t kInStepAt = 2048;

std::atomic_ref<uint32_t> AskingOf(uint8_t* page) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + kAskingAt));
}
std::atomic_ref<uint8_t> InStepOf(uint8_t* page, int slot) {
  return std::atomic_ref<uint8_t>(page[kInStepAt + static_cast<size_t>(slot)]);
}

// ---------------------------------------------------------------------------
// The journal's file calls, in one place.

void (*g_io_hook)(int) = nullptr;
JournalCompleter& Completer() {
  static JournalCompleter completer = nullptr;
  return completer;
}
int g_io_count = 0;
void Tick() {
  if (g_io_hook != nullptr) g_io_hook(++g_io_count);
}

bool SyncPolicy() { return SyncWanted(); }

Status IoFailure(int err, const std::string& file, const std::string& op) {
  return Status::FromErrno(err, file, op);
}

// A caller's descriptor seen through the port, and not closed by it.
class Borrowed {
 public:
  Borrowed(int fd, const std::string& name) : file_(File::Adopt(fd, name)) {}
  ~Borrowed() { file_.Release(); }
  File* operator->() { return &file_; }

 private:
  File file_;
};

Status PreadAll(int fd, void* dst, size_t n, uint64_t at, const std::string& name, size_t* got) {
  return Borrowed(fd, name)->ReadAt(at, dst, n, got);
}

Status PwriteAll(int fd, const void* src, size_t n, uint64_t at, const std::string& name) {
  Tick();
  return Borrowed(fd, name)->WriteAt(at, src, n);
}

Status Truncate(int fd, uint64_t length, const std::string& name) {
  Tick();
  return Borrowed(fd, name)->Truncate(length);
}

Status DataSync(int fd, const std::string& name) {
  Tick();
  return Borrowed(fd, name)->DataSync();
}

Status SyncDir(const std::string& dir) {
  Tick();
  return SyncDirectory(dir);
}

Status Remove(const std::string& path) {
  Tick();
  Status s = RemoveFile(path);
  return s.IsNotFound() ? Status::OK() : s;
}

// Opens an existing regular file for reading and writing, no link followed.
Status OpenExisting(const std::string& path, const std::string& name, int* fd) {
  (void)name;
  File f;
  Status s = OpenFile(path, OpenOptions::ReadWrite(), &f);
  *fd = s.ok() ? f.Release() : -1;
  return s;
}

// Opens a file of the journal directory, creating it exclusively when it is
// not there; *created tells which.
Status OpenOrCreate(const std::string& path, const std::string& name, int* fd, bool* created) {
  for (int tries = 0; tries < 3; ++tries) {
    File f;
    Status s = OpenFile(path, OpenOptions::CreateNew(), &f);
    if (s.ok()) {
      *created = true;
      *fd = f.Release();
      return s;
    }
    if (!NameExists(path)) return s;
    s = OpenExisting(path, name, fd);
    if (s.ok()) {
      *created = false;
      return s;
    }
    if (!s.IsNotFound()) return s;  // removed meanwhile: try again
  }
  return IoFailure(EAGAIN, name, "create");
}

// One byte lock of the step barrier: F_RDLCK, F_WRLCK or F_UNLCK; wait
// blocks (interruptions retried).  The errno value, 0 when granted.
int StepBarrierLock(int fd, off_t at, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno == EACCES ? EAGAIN : errno;
  }
}

bool TryOwnerLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kOwnerLock;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether any of the 8 bytes at p is not zero (the registry's marks are
// looked at a word at a time).
bool AnyByteSet(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w != 0;
}

uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}
constexpr uint32_t kFnvStart = 2166136261u;

// CRC-32C, by the processor's instruction where it has one (an entry of a
// 1 KiB node is summed in a fraction of what FNV-1a's byte chain takes).
uint32_t Crc32cTable(uint32_t crc, const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, const uint8_t* p,
                                                          size_t n) {
  uint64_t c = crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n > 0; --n, ++p) c32 = _mm_crc32_u8(c32, *p);
  return c32;
}

uint32_t Crc32c(uint32_t crc, const uint8_t* p, size_t n) {
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  return hardware ? Crc32cHardware(crc, p, n) : Crc32cTable(crc, p, n);
}

uint32_t EntrySum(uint64_t nonce, const uint8_t* p, size_t n, uint16_t version = kVersion) {
  uint8_t le[8];
  StoreLe64(le, nonce);
  if (version == kFnvVersion) return Fnv(Fnv(kFnvStart, le, 8), p, n);
  return ~Crc32c(Crc32c(0xFFFFFFFFu, le, 8), p, n);
}

void EncodeHeader(uint8_t* h, uint64_t nonce, uint32_t count, uint64_t bytes, int slot,
                  uint16_t version = kVersion) {
  std::memset(h, 0, kHeader);
  std::memcpy(h, kMagic, 4);
  StoreLe16(h + 4, version);
  StoreLe16(h + 6, kHeader);
  StoreLe64(h + 8, nonce);
  StoreLe32(h + 16, count);
  StoreLe64(h + 24, bytes);
  StoreLe32(h + 56, static_cast<uint32_t>(slot));
  StoreLe32(h + 60, Fnv(kFnvStart, h, 60));
}

bool SafeJournalDirName(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  return name != "." && name != "..";
}

bool ValidProgressName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// A fresh nonce for each transaction: a random base of the process, moved
// on by one each time.
uint64_t NewNonce() {
  static uint64_t base = [] {
    uint64_t b = 0;
    if (getrandom(&b, sizeof b, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof b)) return b;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(ts.tv_sec) ^
           (static_cast<uint64_t>(getpid()) << 40);
  }();
  static uint64_t next = 0;
  const uint64_t n = base + (++next) * 0x9E3779B97F4A7C15ull;
  return n == 0 ? 1 : n;
}

std::atomic<int> g_fork_generation{0};
std::atomic<uint64_t> g_undo_generation{0};
void NoteFork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

// One decoded entry.
struct Entry {
  uint8_t kind = 0;
  std::string name;
  uint64_t value = 0;  // offset, or old length
  std::string bytes;
};

// A header rewritten in place (a transaction's count grown) and cut short
// by a power cut is a sector written in part: its first k bytes are the new
// header's, the rest the old one's, both of the same transaction (the same
// nonce) and each naming a run of the entries that follow, which were synced
// before either header was written.  When the damaged header is exactly such
// a mix of two headers of the entries there, *healed is the image with the
// newer header whole (its entries are then played back: the ones past the
// older count cover ranges not yet touched, and putting their old bytes back
// changes nothing).  Any other damage is not healed.
bool HealTornHeader(const std::string& image, std::string* healed) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  const uint64_t nonce = LoadLe64(p + 8);
  const int slot = static_cast<int>(LoadLe32(p + 56));
  // Both headers carry the version: a tear inside it is not healed.
  const uint16_t version = LoadLe16(p + 4);
  if (nonce == 0 || (version != kVersion && version != kFnvVersion)) return false;
  // The runs of sound entries of the nonce: their ends.
  std::vector<uint64_t> ends;
  size_t at = kHeader;
  while (ends.size() < 512 && image.size() - at >= kEntryHead + 4) {
    const uint8_t* e = p + at;
    const size_t n = e[1];
    const uint64_t len = LoadLe32(e + 4);
    if (n == 0 || n > kMaxName || image.size() - at - kEntryHead - 4 < n + len) break;
    const size_t total = kEntryHead + n + len;
    if (LoadLe32(e + total) != EntrySum(nonce, e, total, version)) break;
    at += total + 4;
    ends.push_back(at - kHeader);
  }
  std::vector<std::array<uint8_t, kHeader>> heads(ends.size());
  for (size_t i = 0; i < ends.size(); ++i)
    EncodeHeader(heads[i].data(), nonce, static_cast<uint32_t>(i + 1), ends[i], slot, version);
  for (size_t j = 0; j < heads.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      for (size_t k = 1; k < kHeader; ++k) {
        if (std::memcmp(p, heads[j].data(), k) == 0 &&
            std::memcmp(p + k, heads[i].data() + k, kHeader - k) == 0) {
          *healed = image;
          std::memcpy(healed->data(), heads[j].data(), kHeader);
          return true;
        }
      }
    }
  }
  return false;
}

// Decodes and checks a whole journal image.  *pending is false for a
// journal at rest (or empty).  A journal that is not sound is refused.
Status DecodeJournal(const std::string& what, const std::string& image, bool* pending,
                     std::vector<Entry>* entries) {
  *pending = false;
  entries->clear();
  if (image.empty()) return Status::OK();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
  if (image.size() < kHeader)
    return Status::Damaged(what + ": the journal is cut short inside its header");
  // Entries written, the header not yet: nothing they cover was touched.
  if (std::all_of(p, p + kHeader, [](uint8_t b) { return b == 0; })) return Status::OK();
  // The header's first write cut short by a power cut (a sector written in
  // part over the zeros of the journal cut to nothing): its checksum is not
  // there yet, and nothing it would cover was touched before it was synced.
  if (LoadLe32(p + 60) == 0 && Fnv(kFnvStart, p, 60) != 0) return Status::OK();
  // The header being put at rest (zeros written over it once the files it
  // covered were synced or put back) and cut short: zeros over its first
  // bytes, the rest as it was.  The transaction is over either way.
  if (p[0] == 0 && LoadLe32(p + 60) != Fnv(kFnvStart, p, 60)) return Status::OK();
  if (std::memcmp(p, kMagic, 4) != 0)
    return Status::Damaged(what + ": not a station journal (its magic is wrong)");
  std::string healed;
  if (LoadLe32(p + 60) != Fnv(kFnvStart, p, 60)) {
    if (!HealTornHeader(image, &healed)) {
      // The header's first write cut short inside its checksum: the 60
      // bytes before it whole, the checksum's written bytes those of their
      // sum and the rest still zeros.  As when it was cut before its
      // checksum, nothing it covers was touched before it was synced.
      const uint32_t sum = Fnv(kFnvStart, p, 60);
      uint8_t want[4];
      StoreLe32(want, sum);
      size_t k = 0;
      while (k < 4 && p[60 + k] == want[k]) ++k;
      const bool rest_zero = std::all_of(p + 60 + k, p + kHeader, [](uint8_t b) { return b == 0; });
      if (k == 0 || k == 4 || !rest_zero)
        return Status::Damaged(what + ": the journal's header has a bad checksum");
      return Status::OK();
    }
    p = reinterpret_cast<const uint8_t*>(healed.data());
  }
  const uint16_t version = LoadLe16(p + 4);
  if ((version != kVersion && version != kFnvVersion) || LoadLe16(p + 6) != kHeader)
    return Status::Damaged(what + ": journal version " + std::to_string(LoadLe16(p + 4)) +
                           " is not known to this program");
  const uint64_t nonce = LoadLe64(p + 8);
  if (nonce == 0) return Status::OK();
  const uint32_t count = LoadLe32(p + 16);
  const uint64_t bytes = LoadLe64(p + 24);
  if (bytes > image.size() - kHeader)
    return Status::Damaged(what + ": the journal is cut short (" + std::to_string(bytes) +
                           " bytes of entries named, " + std::to_string(image.size() - kHeader) +
                           " there)");
  size_t at = kHeader;
  const size_t end = kHeader + bytes;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = what + ": entry " + std::to_string(i + 1) + " ";
    if (end - at < kEntryHead + 4) return Status::Damaged(where + "runs past the journal's end");
    const uint8_t* e = p + at;
    Entry entry;
    entry.kind = e[0];
    const size_t n = e[1];
    const uint64_t len = LoadLe32(e + 4);
    entry.value = LoadLe64(e + 8);
    if (n == 0 || n > kMaxName || end - at - kEntryHead - 4 < n + len)
      return Status::Damaged(where + "runs past the journal's end");
    const size_t total = kEntryHead + n + len;
    if (LoadLe32(e + total) != EntrySum(nonce, e, total, version))
      return Status::Damaged(where + "has a bad checksum");
    if (entry.kind < kOldBytes || entry.kind > kComplete ||
        (entry.kind != kOldBytes && entry.kind != kComplete && len != 0) ||
        (entry.kind == kComplete && (len == 0 || len > 64 || entry.value != 0)))
      return Status::Damaged(where + "is of an unknown kind");
    if (entry.value > kMaxLength || (entry.kind == kOldBytes && entry.value + len > kMaxLength))
      return Status::Damaged(where + "names a place beyond any store file");
    entry.name.assign(reinterpret_cast<const char*>(e + kEntryHead), n);
    entry.bytes.assign(reinterpret_cast<const char*>(e + kEntryHead + n), len);
    entries->push_back(std::move(entry));
    at += total + 4;
  }
  if (at != end) return Status::Damaged(what + ": the journal's entries do not add up");
  *pending = true;
  return Status::OK();
}

}  // namespace

// ---------------------------------------------------------------------------

struct Journal::Impl {
  std::string dir;
  int preferred = 0;
  int slot = 0;
  int fd = -1;
  int registry = -1;
  int generation = -1;
  std::string path;
  PlayBackObserver observer;
  bool scanned = false;      // every journal of the directory was looked at
  bool checked_now = false;  // Begin has just found the directory unchanged
  bool Fresh() const;
  Mapping registry_map;  // the registry's first page, shared, when it could be mapped
  bool OpenRegistryIfThere() {
    if (registry >= 0) return true;
    int f = -1;
    if (!OpenExisting(PathOf(kRegistry), kRegistry, &f).ok()) return false;
    registry = f;
    MapRegistry();
    return true;
  }
  // The registry is read and marked through a shared mapping of its first
  // page (made whole first: a mark only ever changes one byte).
  void MapRegistry() {
    registry_map.Unmap();
    struct stat st;
    if (registry < 0 || fstat(registry, &st) != 0) return;
    if (st.st_size < static_cast<off_t>(kRegistryPage)) {
      const uint8_t zero = 0;
      if (!PwriteAll(registry, &zero, 1, kRegistryPage - 1, kRegistry).ok()) return;
    }
    File f = File::Adopt(registry, kRegistry);
    Status s = Mapping::Map(f, 0, kRegistryPage, true, &registry_map);
    f.Release();
    if (!s.ok()) registry_map.Unmap();
    fast_barrier = registry_map.is_mapped() && OnLocalFileSystem(registry);
  }
  bool fast_barrier = false;  // the barrier's bytes in the mapped page are the store's
  bool in_fast_step = false;  // this transaction passed the barrier by its byte

  // Passes the store's step barrier for an outermost transaction (see the
  // top of this file).
  Status PassBarrier() {
    if (fast_barrier && slot > 0) {
      uint8_t* page = registry_map.data();
      InStepOf(page, slot).store(1, std::memory_order_seq_cst);
      const uint32_t asking = AskingOf(page).load(std::memory_order_seq_cst);
      if (asking == 0) {
        in_fast_step = true;
        return Status::OK();
      }
      InStepOf(page, slot).store(0, std::memory_order_seq_cst);
      // A count that no backup holds is one a killed backup left.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kAskingLock;
      fl.l_len = 1;
      if (fcntl(registry, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK) {
        uint32_t seen = asking;
        AskingOf(page).compare_exchange_strong(seen, 0, std::memory_order_seq_cst);
      }
    }
    // Past the gate (a backup holds it while it copies the store), then the
    // step lock for the whole transaction.
    int err = StepBarrierLock(registry, kGateLock, F_RDLCK, true);
    if (err == 0) err = StepBarrierLock(registry, kStepLock, F_RDLCK, true);
    (void)StepBarrierLock(registry, kGateLock, F_UNLCK, false);
    if (err != 0) return IoFailure(err, kRegistry, "lock");
    in_step = true;
    return Status::OK();
  }
  // The registry's marks of every slot; false when they can not be read.
  bool ReadRegistry(uint8_t* reg) {
    if (registry_map.is_mapped() && registry_map.CopyOut(0, reg, kMaxSlot + 1)) return true;
    size_t got = 0;
    std::memset(reg, 0, kMaxSlot + 1);
    return PreadAll(registry, reg, kMaxSlot + 1, 0, kRegistry, &got).ok();
  }
  dev_t dir_dev = 0;  // the directory the journal was opened in
  ino_t dir_ino = 0;

  // True when the journal directory is no longer the one it was opened in
  // (a relative directory after the process changed its working directory).
  bool DirectoryMoved() const {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    return st.st_dev != dir_dev || st.st_ino != dir_ino;
  }

  // The open transaction.
  struct Touched {
    int fd = -1;
    std::string name;
    uint64_t old_length = 0;
    std::vector<std::pair<uint64_t, uint64_t>> covered;  // sorted, disjoint [from, to)
    bool synced_needed = false;
    bool length_noted = false;  // its old length is in the journal
    // Writes held until the commit (a holding transaction): disjoint
    // ranges by offset, and the length the file is to have (-1: as its
    // writes leave it).
    std::map<uint64_t, std::string> held;
    int64_t held_length = -1;
    dev_t dev = 0;  // the file the descriptor was open on at the first touch
    ino_t ino = 0;
  };
  bool holding = false;                         // this transaction holds its writes
  std::vector<std::function<void()>> at_apply;  // run before the held writes go out

  // Holds [at, at + n) for t, over whatever it held there.
  static void HoldBytes(Touched& t, uint64_t at, const void* bytes, size_t n) {
    if (n == 0) return;
    const uint64_t end = at + n;
    auto it = t.held.upper_bound(at);
    if (it != t.held.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second.size() > at) it = prev;
    }
    uint64_t from = at, to = end;
    auto last = it;
    for (; last != t.held.end() && last->first < end; ++last) {
      from = std::min(from, last->first);
      to = std::max<uint64_t>(to, last->first + last->second.size());
    }
    std::string merged(static_cast<size_t>(to - from), '\0');
    for (auto j = it; j != last; ++j)
      std::memcpy(merged.data() + (j->first - from), j->second.data(), j->second.size());
    std::memcpy(merged.data() + (at - from), bytes, n);
    t.held.erase(it, last);
    t.held.emplace(from, std::move(merged));
    if (t.held_length >= 0 && end > static_cast<uint64_t>(t.held_length))
      t.held_length = static_cast<int64_t>(end);
  }
  // Copies what t holds of [at, at + n) over out; true when it held any.
  static bool PatchHeld(const Touched& t, uint64_t at, uint8_t* out, size_t n) {
    const uint64_t end = at + n;
    auto it = t.held.upper_bound(at);
    if (it != t.held.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second.size() > at) it = prev;
    }
    bool any = false;
    for (; it != t.held.end() && it->first < end; ++it) {
      const uint64_t a = std::max(at, it->first);
      const uint64_t b = std::min<uint64_t>(end, it->first + it->second.size());
      std::memcpy(out + (a - at), it->second.data() + (a - it->first), static_cast<size_t>(b - a));
      any = true;
    }
    return any;
  }
  // The length t's file has as the transaction leaves it, its length on
  // the disk being real.
  static uint64_t HeldLength(const Touched& t, uint64_t real) {
    if (t.held_length >= 0) return static_cast<uint64_t>(t.held_length);
    if (t.held.empty()) return real;
    const auto& [at, bytes] = *t.held.rbegin();
    return std::max<uint64_t>(real, at + bytes.size());
  }
  const Touched* Found(const std::string& name) const {
    for (const auto& [n, t] : spelled)
      if (n == name) return t;
    auto it = touched.find(UpperText(name));
    return it == touched.end() ? nullptr : &it->second;
  }

  // A holding transaction's commit: its entries synced, then its header,
  // then the held writes go out and their files are synced.
  Status CommitHeld() {
    Status s = Flush();
    if (!s.ok() || count == 0) return s;
    s = DataSync(fd, Name(slot));
    if (s.ok()) s = WriteHeader(nonce, count, tail);
    if (s.ok()) s = DataSync(fd, Name(slot));
    if (!s.ok()) return s;
    std::vector<std::function<void()>> before;
    before.swap(at_apply);
    for (auto& fn : before) fn();
    // The held writes go out through the callers' descriptors while they
    // are open on the files they were (else through the files' names).
    auto apply = [&](const std::map<std::string, int>& by_name) -> Status {
      std::vector<std::pair<int, std::string>> to_sync;
      for (auto& [key, t] : touched) {
        if (t.held.empty() && t.held_length < 0 && !t.synced_needed) continue;
        auto f = by_name.find(key);
        if (f == by_name.end()) {
          if (t.held.empty() && t.held_length < 0) continue;
          return Status::NotFound(t.name + ": not there to be written");
        }
        Status w;
        if (t.held_length >= 0)
          w = Truncate(f->second, static_cast<uint64_t>(t.held_length), t.name);
        for (auto it = t.held.begin(); it != t.held.end() && w.ok(); ++it)
          w = PwriteAll(f->second, it->second.data(), it->second.size(), it->first, t.name);
        if (!w.ok()) return w;
        t.synced_needed = false;
        to_sync.emplace_back(f->second, t.name);
      }
      return SyncAll(to_sync);
    };
    std::map<std::string, int> direct;
    bool all_open = true;
    for (auto& [key, t] : touched) {
      if (t.held.empty() && t.held_length < 0 && !t.synced_needed) continue;
      struct stat st;
      all_open = t.ino != 0 && fstat(t.fd, &st) == 0 && st.st_dev == t.dev && st.st_ino == t.ino;
      if (!all_open) break;
      direct.emplace(key, t.fd);
    }
    if (all_open) return apply(direct);
    return ByName([&](const std::vector<int>& fds, const std::vector<std::string>&) {
      std::map<std::string, int> by_name;
      for (size_t i = 0; i < undo.size(); ++i)
        if (fds[i] >= 0) by_name.emplace(UpperText(undo[i].name), fds[i]);
      return apply(by_name);
    });
  }

  // Syncs every file of the list, at once when there are several (each
  // sync of its own file on a thread of its own: the disk takes them
  // together), one after the other while the recording hook or the test
  // hook is on.
  static Status SyncAll(const std::vector<std::pair<int, std::string>>& files) {
    if (files.size() < 2 || g_io_hook != nullptr || CurrentFileObserver() != nullptr) {
      for (const auto& [f, name] : files) {
        Status s = DataSync(f, name);
        if (!s.ok()) return s;
      }
      return Status::OK();
    }
    std::vector<Status> done(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < files.size(); ++i)
      threads.emplace_back(
          [&, i] { done[i] = Borrowed(files[i].first, files[i].second)->DataSync(); });
    done[0] = Borrowed(files[0].first, files[0].second)->DataSync();
    for (std::thread& t : threads) t.join();
    for (const Status& s : done)
      if (!s.ok()) return s;
    return Status::OK();
  }
  int depth = 0;
  uint64_t nonce = 0;
  std::map<std::string, Touched> touched;  // by the name in upper case
  // The names as callers spelled them, for a look-up without upper-casing.
  std::vector<std::pair<std::string, Touched*>> spelled;
  std::vector<Entry> undo;   // every entry of the transaction, in order
  std::vector<int> undo_fd;  // the descriptor each entry's file is open under
  // The transaction's encoded entries: [0, tail) are in the journal, the
  // rest not yet.  An entry's old bytes are kept only here (undo_bytes[i]:
  // where entry i's lie, and how many), not copied into undo.
  std::string image;
  std::vector<std::pair<size_t, size_t>> undo_bytes;
  uint32_t count = 0;  // entries written to the journal
  uint32_t pending_count = 0;
  uint64_t tail = 0;  // bytes of entries written
  bool registered = false;
  std::unique_ptr<WriteSignalHold> hold;  // the signals wait while a step writes
  Status aborted;                         // the transaction was undone; its outer levels unwind
  Status broken;                          // an undo that failed: no new transaction in this program
  std::map<std::string, int> progress_fds;  // progress files kept open

  std::string Name(int s) const { return "QZSTEP." + std::to_string(s); }
  std::string PathOf(const std::string& file) const { return dir + "/" + file; }

  // The journal's first kSpan bytes, mapped shared: a step's entries and
  // header are copied in without a system call (the rest goes by pwrite).
  Mapping jmap;
  void MapJournal() {
    jmap.Unmap();
    static const std::vector<uint8_t> zeros(kSpan);
    // Written zeros first: a store into the mapping never needs a block
    // the disk may not have.
    if (!PwriteAll(fd, zeros.data(), kSpan, 0, Name(slot)).ok()) return;
    File f = File::Adopt(fd, Name(slot));
    Status s = Mapping::Map(f, 0, kSpan, true, &jmap);
    f.Release();
    if (!s.ok()) jmap.Unmap();
  }
  Status JournalWrite(const void* bytes, size_t n, uint64_t at) {
    if (jmap.is_mapped() && at + n <= jmap.size()) {
      Tick();
      if (jmap.CopyIn(static_cast<size_t>(at), bytes, n)) return Status::OK();
      jmap.Unmap();  // the page was not there: by the file from now on
    }
    return PwriteAll(fd, bytes, n, at, Name(slot));
  }

  Status WriteHeader(uint64_t n, uint32_t c, uint64_t bytes) {
    uint8_t h[kHeader];
    EncodeHeader(h, n, c, bytes, slot);
    return JournalWrite(h, kHeader, 0);
  }

  Status SetRegistry(int s, uint8_t v) {
    if (registry < 0) return Status::OK();
    if (registry_map.is_mapped() && registry_map.CopyIn(static_cast<size_t>(s), &v, 1))
      return Status::OK();
    return PwriteAll(registry, &v, 1, static_cast<uint64_t>(s), kRegistry);
  }

  Status Resolve(const std::string& name, std::string* host) const {
    if (!name.empty() && name[0] == '@') {
      if (!SafeJournalDirName(name.substr(1)))
        return Status::Invalid(name + ": not a file of the journal directory");
      *host = PathOf(name.substr(1));
      return Status::OK();
    }
    if (Status s = CheckDosName(name); !s.ok()) return Status::Invalid(name + ": " + s.message());
    HostPath hp = ResolveDosName(name);
    if (!hp.ok) return Status::Invalid(name + ": " + hp.error);
    *host = hp.path;
    return Status::OK();
  }

  // Puts entries back, last first, onto open descriptors (fds[i] for
  // entries[i]; -1 for a file that is not there).
  Status Apply(const std::vector<Entry>& entries, const std::vector<int>& fds,
               const std::vector<std::string>& hosts) {
    Status first;
    for (size_t i = entries.size(); i-- > 0;) {
      const Entry& e = entries[i];
      Status s;
      if (e.kind == kCreated) {
        if (fds[i] >= 0) s = Remove(hosts[i]);
      } else if (e.kind == kComplete) {
        // Done forward: a file that is gone since has nothing to complete.
        if (fds[i] >= 0) s = Completer()(e.name, e.bytes);
      } else if (fds[i] < 0) {
        continue;  // a file the transaction created and that is gone
      } else if (e.kind == kOldLength) {
        s = Truncate(fds[i], e.value, e.name);
      } else {
        s = PwriteAll(fds[i], e.bytes.data(), e.bytes.size(), e.value, e.name);
      }
      // The other entries are put back all the same: as much as can be.
      if (!s.ok() && first.ok()) first = s;
    }
    if (!first.ok()) return first;
    if (SyncPolicy()) {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (fds[i] < 0 || entries[i].kind == kCreated || entries[i].kind == kComplete) continue;
        Status s = DataSync(fds[i], entries[i].name);
        if (!s.ok()) return s;
      }
    }
    return Status::OK();
  }

  // Plays back the journal open on jfd (whose lock the caller holds).
  Status PlayBackFile(int jfd, const std::string& what, int jslot, PlayBackOutcome* outcome) {
    struct stat st;
    if (fstat(jfd, &st) != 0) return IoFailure(errno, what, "stat");
    if (static_cast<uint64_t>(st.st_size) > kMaxLength)
      return Status::Damaged(what + ": the journal is larger than any transaction");
    std::string image(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    Status s = PreadAll(jfd, image.data(), image.size(), 0, what, &got);
    if (!s.ok()) return s;
    image.resize(got);
    bool pending = false;
    std::vector<Entry> entries;
    s = DecodeJournal(what, image, &pending, &entries);
    if (!s.ok())
      return Status::Damaged(s.message() +
                             "; it was left as it is, and the files it "
                             "covers may be half written (run file recovery)");
    if (!pending) return Status::OK();
    // Outside a step of this station the play-back passes the store's step
    // barrier as a step does, so that a backup never copies a file while it
    // is being put back.
    struct BarrierPass {
      int fd = -1;
      ~BarrierPass() {
        if (fd >= 0) (void)StepBarrierLock(fd, kStepLock, F_UNLCK, false);
      }
    } pass;
    if (depth == 0 && !in_step && !in_fast_step && registry >= 0) {
      int err = StepBarrierLock(registry, kGateLock, F_RDLCK, true);
      if (err == 0) err = StepBarrierLock(registry, kStepLock, F_RDLCK, true);
      (void)StepBarrierLock(registry, kGateLock, F_UNLCK, false);
      if (err != 0) return IoFailure(err, kRegistry, "lock");
      pass.fd = registry;
    }
    WriteSignalHold held;
    // Every file is opened before anything is written.
    std::vector<int> fds(entries.size(), -1);
    std::vector<std::string> hosts(entries.size());
    std::map<std::string, int> opened;
    auto close_all = [&] {
      for (auto& [path, f] : opened)
        if (f >= 0) close(f);
    };
    for (size_t i = 0; i < entries.size() && s.ok(); ++i) {
      s = Resolve(entries[i].name, &hosts[i]);
      if (!s.ok()) break;
      auto it = opened.find(hosts[i]);
      if (it == opened.end()) {
        int f = -1;
        Status o = OpenExisting(hosts[i], entries[i].name, &f);
        if (!o.ok() && !o.IsNotFound()) s = o;
        it = opened.emplace(hosts[i], f).first;
      }
      fds[i] = it->second;
    }
    // A file that is not there is allowed only when the transaction made it
    // (or only was to complete it); a completion needs its completer.
    for (size_t i = 0; i < entries.size() && s.ok(); ++i) {
      if (entries[i].kind == kComplete && Completer() == nullptr)
        s = Status::Invalid("entry " + std::to_string(i + 1) + " is a change of " +
                            entries[i].name + " to complete, which this program cannot do");
      if (fds[i] >= 0 || entries[i].kind == kCreated || entries[i].kind == kComplete) continue;
      bool made = false;
      for (const Entry& e : entries) made |= e.kind == kCreated && e.name == entries[i].name;
      if (!made) s = Status::NotFound(entries[i].name + ": not there");
    }
    if (!s.ok()) {
      close_all();
      return Status::Damaged(what + ": " + s.message() +
                             "; the journal was left as it is (run file recovery)");
    }
    s = Apply(entries, fds, hosts);
    close_all();
    g_undo_generation.fetch_add(1);
    if (!s.ok()) return s;
    s = Truncate(jfd, 0, what);
    if (s.ok() && SyncPolicy()) s = DataSync(jfd, what);
    if (!s.ok()) return s;
    if (registry >= 0) SetRegistry(jslot, 0);
    std::vector<std::string> names;
    for (const Entry& e : entries)
      if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    if (observer)
      for (const std::string& n : names) observer(n);
    if (outcome != nullptr) {
      outcome->journals += 1;
      outcome->entries += static_cast<int>(entries.size());
      outcome->files.insert(outcome->files.end(), names.begin(), names.end());
    }
    return Status::OK();
  }

  // The play lock of slot s (a byte of the registry): held exclusively by
  // the station that plays that slot's journal back, from before it takes
  // the journal's owner lock until the registry's mark is cleared, so that
  // a station that finds the owner lock held can tell a play-back under
  // way (the play lock held too: it waits for it) from a running station.
  int PlayLock(int s, short type, bool wait) {
    if (registry < 0) return 0;
    return StepBarrierLock(registry, kPlayLock + s, type, wait);
  }
  bool PlayLockHeldElsewhere(int s) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kPlayLock + s;
    fl.l_len = 1;
    return registry >= 0 && fcntl(registry, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }
  void WaitForPlayBack(int s) {
    if (PlayLock(s, F_RDLCK, true) == 0) (void)PlayLock(s, F_UNLCK, false);
  }

  // The journal of slot s, when its station is gone; *alive when its
  // station still runs.  A play-back another station has under way is
  // waited for, and the journal looked at again.
  Status TryPlayBack(int s, PlayBackOutcome* outcome, bool* alive = nullptr) {
    if (alive != nullptr) *alive = false;
    if (s == slot) return Status::OK();
    for (;;) {
      const int err = PlayLock(s, F_WRLCK, false);
      if (err == EAGAIN) {
        WaitForPlayBack(s);
        continue;
      }
      if (err != 0) return IoFailure(err, kRegistry, "lock");
      Status st = PlayBackSlot(s, outcome, alive);
      (void)PlayLock(s, F_UNLCK, false);
      return st;
    }
  }

  // TryPlayBack's work, with the play lock of s held.
  Status PlayBackSlot(int s, PlayBackOutcome* outcome, bool* alive) {
    int jfd = -1;
    Status st = OpenExisting(PathOf(Name(s)), Name(s), &jfd);
    if (st.IsNotFound()) {
      SetRegistry(s, 0);
      return Status::OK();
    }
    if (!st.ok()) return st;
    if (!TryOwnerLock(jfd)) {  // its station runs
      close(jfd);
      if (alive != nullptr) *alive = true;
      return Status::OK();
    }
    st = PlayBackFile(jfd, Name(s), s, outcome);
    close(jfd);  // releases the lock
    return st;
  }

  // A lock this station waited for may have been given back by a station
  // that died in a step (the next look at the journals is patient).
  bool lock_waited = false;

  std::map<int, int> peers;  // descriptors of other slots' journals, for lock tests

  // Opens every file of the transaction by its name (a caller may have
  // closed its descriptor since) and hands them to fn.
  template <typename Fn>
  Status ByName(Fn&& fn) {
    std::map<std::string, int> opened;
    std::vector<int> fds(undo.size(), -1);
    std::vector<std::string> hosts(undo.size());
    Status s;
    std::map<std::string, std::string> resolved;  // each name looked up once
    for (size_t i = 0; i < undo.size() && s.ok(); ++i) {
      auto known = resolved.find(undo[i].name);
      if (known != resolved.end()) {
        hosts[i] = known->second;
      } else {
        s = Resolve(undo[i].name, &hosts[i]);
        if (!s.ok()) break;
        resolved.emplace(undo[i].name, hosts[i]);
      }
      auto it = opened.find(hosts[i]);
      if (it == opened.end()) {
        int f = -1;
        Status o = OpenExisting(hosts[i], undo[i].name, &f);
        if (!o.ok() && !o.IsNotFound()) s = o;
        it = opened.emplace(hosts[i], f).first;
      }
      fds[i] = it->second;
    }
    if (s.ok()) s = fn(fds, hosts);
    for (auto& [path, f] : opened)
      if (f >= 0) close(f);
    return s;
  }

  // Only the entries in the journal: the ranges of the others were never
  // made ready, so nothing overwrote them.
  Status UndoByName() {
    undo.resize(count);
    undo_fd.resize(count);
    for (size_t i = 0; i < undo.size(); ++i)
      undo[i].bytes.assign(image, undo_bytes[i].first, undo_bytes[i].second);
    return ByName([&](const std::vector<int>& fds, const std::vector<std::string>& hosts) {
      return Apply(undo, fds, hosts);
    });
  }

  Status SyncTouched() {
    return ByName([&](const std::vector<int>& fds, const std::vector<std::string>&) {
      std::vector<int> done;
      for (size_t i = 0; i < undo.size(); ++i) {
        if (fds[i] < 0 || std::find(done.begin(), done.end(), fds[i]) != done.end()) continue;
        done.push_back(fds[i]);
        auto t = touched.find(UpperText(undo[i].name));
        if (t != touched.end() && !t->second.synced_needed) continue;  // synced by its writer
        Status s = DataSync(fds[i], undo[i].name);
        if (!s.ok()) return s;
      }
      return Status::OK();
    });
  }

  bool in_step = false;  // this transaction holds the step lock shared

  std::vector<std::function<void()>> at_end;  // run once the outermost step has ended

  void Reset() {
    if (in_step && registry >= 0) (void)StepBarrierLock(registry, kStepLock, F_UNLCK, false);
    in_step = false;
    holding = false;
    at_apply.clear();
    std::vector<std::function<void()>> run;
    run.swap(at_end);
    for (auto& fn : run) fn();
    if (in_fast_step && registry_map.is_mapped() && slot > 0)
      InStepOf(registry_map.data(), slot).store(0, std::memory_order_seq_cst);
    in_fast_step = false;
    depth = 0;
    nonce = 0;
    touched.clear();
    spelled.clear();
    undo.clear();
    undo_fd.clear();
    undo_bytes.clear();
    image.clear();  // (its room kept for the next transaction)
    tail = 0;
    count = pending_count = 0;
    registered = false;
    aborted = Status::OK();
    hold.reset();
  }

  void CloseAll() {
    registry_map.Unmap();
    jmap.Unmap();
    for (auto& [n, f] : peers)
      if (f > 0) close(f);
    peers.clear();
    for (auto& [n, f] : progress_fds) close(f);
    progress_fds.clear();
    if (fd >= 0) close(fd);
    if (registry >= 0) close(registry);
    fd = registry = -1;
    slot = 0;
    scanned = false;
    Reset();
  }

  // A child of fork() shares its parent's journal: it takes its own.
  void ForgetInherited() {
    registry_map.Unmap();
    jmap.Unmap();
    for (auto& [n, f] : peers)
      if (f > 0) close(f);
    peers.clear();
    for (auto& [n, f] : progress_fds) close(f);
    progress_fds.clear();
    if (fd >= 0) close(fd);  // the parent's lock stays with the parent
    if (registry >= 0) close(registry);
    fd = registry = -1;
    slot = 0;
    Reset();
  }

  // The file's record in this transaction; its first touch notes its old
  // length (known_length, or the file's size now when it is unknown).
  Touched* Touch(const JournalFile& f, Status* s, const uint64_t* known_length = nullptr) {
    if (!aborted.ok()) {
      *s = aborted;
      return nullptr;
    }
    for (auto& [name, t] : spelled) {
      if (name == f.name) {
        t->fd = f.fd;
        return t;
      }
    }
    std::string key = UpperText(f.name);
    auto it = touched.find(key);
    if (it != touched.end()) {
      it->second.fd = f.fd;
      if (spelled.size() < 16) spelled.emplace_back(f.name, &it->second);
      return &it->second;
    }
    if (f.name.empty() || f.name.size() > kMaxName) {
      *s = Status::Invalid("a journaled file needs a name of 1 to 80 characters");
      return nullptr;
    }
    Touched t;
    t.fd = f.fd;
    t.name = f.name;
    struct stat id;
    if (holding && fstat(f.fd, &id) == 0) t.dev = id.st_dev, t.ino = id.st_ino;
    if (known_length != nullptr) {
      t.old_length = *known_length;
    } else {
      struct stat st;
      if (fstat(f.fd, &st) != 0) {
        *s = IoFailure(errno, f.name, "stat");
        return nullptr;
      }
      t.old_length = static_cast<uint64_t>(st.st_size);
    }
    it = touched.emplace(std::move(key), std::move(t)).first;
    if (spelled.size() < 16) spelled.emplace_back(f.name, &it->second);
    return &it->second;
  }

  // The file's old length goes into the journal once the transaction may
  // change it (a write beyond it, a cut, a whole-file change, a create).
  // A transaction that only overwrites bytes inside a file leaves its
  // length out: a play-back then never cuts off what another station
  // appended to the file after the transaction began.
  void NoteLength(Touched& t) {
    if (t.length_noted) return;
    t.length_noted = true;
    Add(kOldLength, t.fd, t.name, t.old_length, std::string());
  }

  void Add(uint8_t kind, int file_fd, const std::string& name, uint64_t value,
           std::string_view bytes) {
    const size_t start = image.size();
    const size_t total = kEntryHead + name.size() + bytes.size();
    image.resize(start + total + 4);
    auto* e = reinterpret_cast<uint8_t*>(image.data() + start);
    std::memset(e, 0, kEntryHead);
    e[0] = kind;
    e[1] = static_cast<uint8_t>(name.size());
    StoreLe32(e + 4, static_cast<uint32_t>(bytes.size()));
    StoreLe64(e + 8, value);
    std::memcpy(e + kEntryHead, name.data(), name.size());
    if (!bytes.empty()) std::memcpy(e + kEntryHead + name.size(), bytes.data(), bytes.size());
    StoreLe32(e + total, EntrySum(nonce, e, total));
    ++pending_count;
    Entry entry;
    entry.kind = kind;
    entry.name = name;
    entry.value = value;
    undo.push_back(std::move(entry));
    undo_fd.push_back(file_fd);
    undo_bytes.emplace_back(start + kEntryHead + name.size(), bytes.size());
  }

  // True when the range that begins last at or before `from` reaches `to`
  // (the ranges are sorted by their start).
  static bool CoveredWithin(const std::vector<std::pair<uint64_t, uint64_t>>& covered,
                            uint64_t from, uint64_t to) {
    auto next = std::upper_bound(covered.begin(), covered.end(),
                                 std::make_pair(from, std::numeric_limits<uint64_t>::max()));
    return next != covered.begin() && std::prev(next)->second >= to;
  }

  // Covers [from, to) of t's old contents that no entry covers yet.
  Status CoverRange(Touched& t, uint64_t from, uint64_t to) {
    to = std::min(to, t.old_length);
    if (from >= to) return Status::OK();
    // Covered whole already (a range covered before its write): nothing to
    // add, and no sort of a step's many ranges.
    if (CoveredWithin(t.covered, from, to)) return Status::OK();
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t at = from;
    for (const auto& [a, b] : t.covered) {
      if (b <= at) continue;
      if (a >= to) break;
      if (a > at) gaps.emplace_back(at, a);
      at = std::max(at, b);
      if (at >= to) break;
    }
    if (at < to) gaps.emplace_back(at, to);
    for (const auto& [a, b] : gaps) {
      std::string old(static_cast<size_t>(b - a), '\0');
      size_t got = 0;
      Status s = PreadAll(t.fd, old.data(), old.size(), a, t.name, &got);
      if (!s.ok()) return s;
      old.resize(got);  // the file may be shorter now than it was
      // Large ranges go in pieces that fit an entry's 4-byte length.
      Add(kOldBytes, t.fd, t.name, a, old);
    }
    // Merge [from, to) into the covered set.
    t.covered.emplace_back(from, to);
    std::sort(t.covered.begin(), t.covered.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& r : t.covered) {
      if (!merged.empty() && r.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    t.covered = std::move(merged);
    return Status::OK();
  }

  Status Flush() {
    if (image.size() == tail) return Status::OK();
    if (!registered) {
      Status s = SetRegistry(slot, 1);
      if (!s.ok()) return s;
      registered = true;
    }
    Status s = JournalWrite(image.data() + tail, image.size() - tail, kHeader + tail);
    if (s.ok() && SyncPolicy() && !holding) s = DataSync(fd, Name(slot));
    if (!s.ok()) return s;
    tail = image.size();
    count += pending_count;
    pending_count = 0;
    // A holding transaction's header is written at its commit: until then
    // nothing it covers is overwritten, and the journal is at rest.
    if (holding) return Status::OK();
    s = WriteHeader(nonce, count, tail);
    if (s.ok() && SyncPolicy()) s = DataSync(fd, Name(slot));
    return s;
  }

  // Puts the journal at rest and forgets the transaction.
  Status Rest() {
    Status s;
    if (count > 0) {
      // Zeros over the header and the entries: a journal of zeros is at
      // rest (and is the same bytes in every store that did the same).
      static std::vector<uint8_t> zeros;
      const uint64_t used = kHeader + tail;
      if (zeros.size() < used) zeros.resize(used);
      // The header's zeros first, on the disk before the entries' (with the
      // sync policy): a power cut may keep any of a write's sectors, and a
      // header still pending over entries already zeroed would be refused.
      s = JournalWrite(zeros.data(), kHeader, 0);
      if (s.ok() && SyncPolicy()) s = DataSync(fd, Name(slot));
      if (used > kSpan) {
        // A large transaction: the journal is given its room back.
        if (s.ok()) s = JournalWrite(zeros.data(), kSpan - kHeader, kHeader);
        if (s.ok()) s = Truncate(fd, kSpan, Name(slot));
      } else if (s.ok()) {
        s = JournalWrite(zeros.data(), used - kHeader, kHeader);
      }
      // (Once the header is at rest on the disk its entries say nothing: a
      // holding transaction, whose syncs are counted, leaves their zeros to
      // the next sync of the journal.)
      if (s.ok() && SyncPolicy() && !holding) s = DataSync(fd, Name(slot));
      if (s.ok() && registered) s = SetRegistry(slot, 0);
    }
    tail = 0;
    Reset();
    return s;
  }
};

// ---------------------------------------------------------------------------

Journal::Journal(std::string dir, int preferred_slot) : impl_(std::make_unique<Impl>()) {
  impl_->dir = std::move(dir);
  impl_->preferred = preferred_slot;
}

Journal::~Journal() { impl_->CloseAll(); }

bool Journal::IsOpen() const { return impl_->fd >= 0 && impl_->Fresh(); }
int Journal::slot() const { return impl_->slot; }
std::string Journal::path() const { return impl_->path; }
bool Journal::Active() const { return impl_->depth > 0; }

void Journal::SetPlayBackObserver(PlayBackObserver observer) {
  impl_->observer = std::move(observer);
}

bool Journal::Impl::Fresh() const {
  return generation == g_fork_generation.load() && !DirectoryMoved();
}

Status Journal::Scan() {
  static const bool registered = [] { return pthread_atfork(nullptr, nullptr, NoteFork) == 0; }();
  (void)registered;
  Impl& m = *impl_;
  if (m.depth > 0) return Status::OK();  // in a transaction: stays where it is
  if (m.scanned && m.Fresh()) return Status::OK();
  if (m.generation != g_fork_generation.load())
    m.ForgetInherited();
  else
    m.CloseAll();
  m.generation = g_fork_generation.load();
  struct stat st;
  if (stat(m.dir.c_str(), &st) != 0) return IoFailure(errno, m.dir, "open");
  m.dir_dev = st.st_dev;
  m.dir_ino = st.st_ino;
  m.OpenRegistryIfThere();
  m.scanned = true;
  Status s = PlayBackGone(true);
  if (!s.ok()) m.scanned = false;
  return s;
}

Status Journal::Open() {
  Impl& m = *impl_;
  if (m.depth > 0) return Status::OK();
  Status s = Scan();
  if (!s.ok()) return s;
  if (m.fd >= 0) return Status::OK();
  bool created = false;
  if (m.registry < 0) {
    s = OpenOrCreate(m.PathOf(kRegistry), kRegistry, &m.registry, &created);
    if (!s.ok()) return s;
    m.MapRegistry();
    if (created && SyncPolicy()) {
      s = SyncDir(m.dir);
      if (!s.ok()) return s;
    }
  }
  std::vector<int> order;
  if (m.preferred > 0 && m.preferred <= kMaxSlot) order.push_back(m.preferred);
  for (int i = 1; i <= kMaxSlot; ++i)
    if (i != m.preferred) order.push_back(i);
  for (int candidate : order) {
    const std::string name = m.Name(candidate);
    int fd = -1;
    s = OpenOrCreate(m.PathOf(name), name, &fd, &created);
    if (!s.ok()) return s;
    // Its play lock first (another station may be playing it back), then
    // its owner lock, as every play-back takes them.
    if (m.PlayLock(candidate, F_WRLCK, false) != 0) {
      close(fd);
      continue;
    }
    if (!TryOwnerLock(fd)) {
      (void)m.PlayLock(candidate, F_UNLCK, false);
      close(fd);
      continue;
    }
    if (created && SyncPolicy()) {
      s = SyncDir(m.dir);
      if (!s.ok()) {
        (void)m.PlayLock(candidate, F_UNLCK, false);
        close(fd);
        return s;
      }
    }
    // A slot whose station is gone: what it left is played back first.
    s = m.PlayBackFile(fd, name, candidate, nullptr);
    (void)m.PlayLock(candidate, F_UNLCK, false);
    if (!s.ok()) {
      close(fd);
      return s;
    }
    m.fd = fd;
    m.slot = candidate;
    // A byte the slot's last owner left set when it was killed in a step.
    if (m.fast_barrier) InStepOf(m.registry_map.data(), candidate).store(0);
    m.path = m.PathOf(name);
    m.tail = 0;
    s = Truncate(fd, 0, name);
    if (s.ok()) m.MapJournal();
    if (s.ok() && SyncPolicy()) s = DataSync(fd, name);
    if (!s.ok()) {
      close(fd);
      m.fd = -1;
      m.slot = 0;
      return s;
    }
    return Status::OK();
  }
  return Status::Busy("every journal slot of " + m.dir + " is taken by a running program");
}

Status Journal::PlayBackGone(bool full, PlayBackOutcome* outcome) {
  Impl& m = *impl_;
  if (!m.scanned || !(m.checked_now || m.Fresh())) {
    if (m.depth > 0) return Status::OK();
    return Scan();
  }
  if (!full) {
    // After a wait for a lock, a station whose journal's owner lock is
    // still held may be one that is dying: looked at again for a moment.
    const bool patient = m.lock_waited;
    m.lock_waited = false;
    if (m.registry < 0 && !m.OpenRegistryIfThere()) return Status::OK();
    uint8_t reg[kMaxSlot + 1];
    if (!m.ReadRegistry(reg)) return IoFailure(EIO, kRegistry, "read");
    timespec start{};
    if (patient) clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 1; i <= kMaxSlot; ++i) {
      if (i % 8 == 0 && i + 8 <= kMaxSlot + 1 && !AnyByteSet(reg + i)) {
        i += 7;
        continue;
      }
      if (reg[i] == 0 || i == m.slot) continue;
      for (;;) {
        bool alive = false;
        Status s = m.TryPlayBack(i, outcome, &alive);
        if (!s.ok()) return s;
        if (!alive || !patient) break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t spent =
            (now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
        if (spent >= kDyingMicros) break;
        timespec pause{0, 200 * 1000};
        nanosleep(&pause, nullptr);
        if (!m.ReadRegistry(reg) || reg[i] == 0) break;
      }
    }
    return Status::OK();
  }
  DIR* d = opendir(m.dir.c_str());
  if (d == nullptr) return IoFailure(errno, m.dir, "read directory");
  std::vector<int> slots;
  while (dirent* e = readdir(d)) {
    std::string n = UpperText(e->d_name);
    if (n.rfind("QZSTEP.", 0) != 0) continue;
    std::string tail = n.substr(7);
    if (tail.empty() || tail.size() > 3 ||
        !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    int sl = std::atoi(tail.c_str());
    if (sl >= 1 && sl <= kMaxSlot && tail == std::to_string(sl)) slots.push_back(sl);
  }
  closedir(d);
  std::sort(slots.begin(), slots.end());
  for (int sl : slots) {
    Status s = m.TryPlayBack(sl, outcome);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status Journal::Begin(bool hold_signals, bool directory_known) {
  Impl& m = *impl_;
  if (m.depth > 0 && m.generation != g_fork_generation.load()) m.Reset();
  if (m.depth > 0) {
    ++m.depth;
    return Status::OK();
  }
  if (!m.broken.ok()) return m.broken;
  m.checked_now = m.fd >= 0 && m.generation == g_fork_generation.load() &&
                  (directory_known || !m.DirectoryMoved());
  Status s = m.checked_now ? PlayBackGone(false) : Open();
  m.checked_now = false;
  if (!s.ok()) return s;
  m.Reset();
  if (m.registry >= 0) {
    s = m.PassBarrier();
    if (!s.ok()) return s;
  }
  m.depth = 1;
  m.nonce = NewNonce();
  if (hold_signals) m.hold = std::make_unique<WriteSignalHold>();
  return Status::OK();
}

Status Journal::Cover(const JournalFile& f, uint64_t offset, uint64_t length) {
  Impl& m = *impl_;
  if (m.depth == 0) return Status::Invalid(f.name + ": written outside a transaction");
  Status s;
  Impl::Touched* t = m.Touch(f, &s);
  if (t == nullptr) return s;
  t->synced_needed = true;
  if (offset + length > t->old_length) m.NoteLength(*t);
  // Entries carry at most 2^31 bytes each.
  const uint64_t end = offset + length;
  for (uint64_t at = offset; at < end;) {
    uint64_t piece = std::min<uint64_t>(end - at, uint64_t{1} << 30);
    s = m.CoverRange(*t, at, at + piece);
    if (!s.ok()) return s;
    at += piece;
  }
  return Status::OK();
}

Status Journal::CoverKnown(const JournalFile& f, uint64_t old_length, uint64_t offset,
                           std::string_view old_bytes) {
  Impl& m = *impl_;
  if (m.depth == 0) return Status::Invalid(f.name + ": written outside a transaction");
  Status s;
  Impl::Touched* t = m.Touch(f, &s, &old_length);
  if (t == nullptr) return s;
  t->synced_needed = true;
  // No old bytes: the caller says the file's length may change.
  if (old_bytes.empty() || offset + old_bytes.size() > t->old_length) m.NoteLength(*t);
  // Only what lies inside the file's old length and no entry covers yet.
  uint64_t from = offset, to = std::min<uint64_t>(offset + old_bytes.size(), t->old_length);
  if (from >= to || Impl::CoveredWithin(t->covered, from, to)) return Status::OK();
  for (const auto& [a, b] : t->covered) {
    if (a <= from && b >= to) return Status::OK();
  }
  m.Add(kOldBytes, f.fd, f.name, from, old_bytes.substr(0, to - from));
  // Kept sorted by inserting in place (a roll's group covers thousands).
  t->covered.insert(
      std::upper_bound(t->covered.begin(), t->covered.end(), std::make_pair(from, to)),
      std::make_pair(from, to));
  return Status::OK();
}

Status Journal::CoverWhole(const JournalFile& f) {
  Impl& m = *impl_;
  Status s;
  if (m.depth == 0) return Status::Invalid(f.name + ": written outside a transaction");
  Impl::Touched* t = m.Touch(f, &s);
  if (t == nullptr) return s;
  m.NoteLength(*t);
  return Cover(f, 0, t->old_length);
}

Status Journal::Created(const JournalFile& f) {
  Impl& m = *impl_;
  if (m.depth == 0) return Status::Invalid(f.name + ": created outside a transaction");
  Status s;
  Impl::Touched* t = m.Touch(f, &s);
  if (t == nullptr) return s;
  m.NoteLength(*t);
  m.Add(kCreated, f.fd, f.name, 0, std::string());
  return Ready();
}

Status Journal::Completes(const JournalFile& f, std::string_view payload) {
  Impl& m = *impl_;
  if (m.depth != 1)
    return Status::Invalid(f.name + ": a change to complete needs a step of its own");
  if (payload.empty() || payload.size() > 64 || f.name.empty() || f.name.size() > kMaxName)
    return Status::Invalid(f.name + ": a change to complete is named by 1 to 64 bytes");
  if (!m.aborted.ok()) return m.aborted;
  m.Add(kComplete, f.fd, f.name, 0, std::string(payload));
  return Ready();
}

void SetJournalCompleter(JournalCompleter completer) { Completer() = completer; }

Status Journal::Ready() { return impl_->Flush(); }

void Journal::Synced(const JournalFile& f) {
  auto t = impl_->touched.find(UpperText(f.name));
  if (t != impl_->touched.end()) t->second.synced_needed = false;
}

Status Journal::Write(const JournalFile& f, uint64_t offset, const void* bytes, size_t length) {
  Impl& m = *impl_;
  Status s = Cover(f, offset, length);
  if (s.ok()) s = Ready();
  if (!s.ok()) return s;
  if (m.holding) {
    Impl::Touched* t = m.Touch(f, &s);
    if (t == nullptr) return s;
    Impl::HoldBytes(*t, offset, bytes, length);
    return Status::OK();
  }
  return PwriteAll(f.fd, bytes, length, offset, f.name);
}

Status Journal::SetLength(const JournalFile& f, uint64_t length) {
  Impl& m = *impl_;
  if (m.depth == 0) return Status::Invalid(f.name + ": cut outside a transaction");
  Status s;
  Impl::Touched* t = m.Touch(f, &s);
  if (t == nullptr) return s;
  m.NoteLength(*t);
  struct stat st;
  if (fstat(f.fd, &st) != 0) return IoFailure(errno, f.name, "stat");
  const uint64_t now = m.holding ? Impl::HeldLength(*t, static_cast<uint64_t>(st.st_size))
                                 : static_cast<uint64_t>(st.st_size);
  if (length < now) s = Cover(f, length, now - length);
  if (s.ok()) s = Ready();
  if (s.ok() && m.holding) {
    t = m.Touch(f, &s);
    if (t == nullptr) return s;
    // What it held beyond the new end goes.
    for (auto it = t->held.lower_bound(length); it != t->held.end();) it = t->held.erase(it);
    if (!t->held.empty()) {
      auto& [at, bytes] = *t->held.rbegin();
      if (at + bytes.size() > length) bytes.resize(static_cast<size_t>(length - at));
    }
    t->held_length = static_cast<int64_t>(length);
    return s;
  }
  if (s.ok()) s = Truncate(f.fd, length, f.name);
  return s;
}

bool Journal::HoldWrites() {
  Impl& m = *impl_;
  if (m.depth != 1 || !m.touched.empty() || !SyncPolicy()) return m.holding;
  m.holding = true;
  return true;
}

bool Journal::Holding() const { return impl_->holding; }

bool Journal::ReadHeld(const std::string& name, uint64_t at, void* bytes, size_t length) const {
  const Impl& m = *impl_;
  if (!m.holding) return false;
  const Impl::Touched* t = m.Found(name);
  return t != nullptr && Impl::PatchHeld(*t, at, static_cast<uint8_t*>(bytes), length);
}

uint64_t Journal::HeldLength(const std::string& name, uint64_t length) const {
  const Impl& m = *impl_;
  if (!m.holding) return length;
  const Impl::Touched* t = m.Found(name);
  return t == nullptr ? length : Impl::HeldLength(*t, length);
}

void Journal::AtApply(std::function<void()> fn) {
  if (!impl_->holding) return;
  impl_->at_apply.push_back(std::move(fn));
}

Status Journal::PutProgress(std::string_view name, std::string_view bytes) {
  Impl& m = *impl_;
  if (!ValidProgressName(name))
    return Status::Invalid("progress record name \"" + std::string(name) +
                           "\" is not 1 to 8 "
                           "letters or digits");
  if (m.depth == 0) return Status::Invalid(std::string(name) + ": written outside a transaction");
  const std::string file = UpperText(std::string(name)) + ".QZP";
  JournalFile f{-1, "@" + file};
  auto it = m.progress_fds.find(file);
  bool created = false;
  if (it == m.progress_fds.end()) {
    int fd = -1;
    Status s = OpenOrCreate(m.PathOf(file), file, &fd, &created);
    if (!s.ok()) return s;
    if (created && SyncPolicy()) SyncDir(m.dir);
    it = m.progress_fds.emplace(file, fd).first;
  }
  f.fd = it->second;
  Status s = created ? Created(f) : Status::OK();
  if (!s.ok()) return s;
  {
    Impl::Touched* t = m.Touch(f, &s);  // its length changes with the record
    if (t == nullptr) return s;
    m.NoteLength(*t);
  }
  std::string image;
  if (!bytes.empty()) {
    image.assign("QZPR", 4);
    uint8_t len[4];
    StoreLe32(len, static_cast<uint32_t>(bytes.size()));
    image.append(reinterpret_cast<const char*>(len), 4);
    image.append(bytes);
    uint8_t sum[4];
    StoreLe32(sum, Fnv(kFnvStart, reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    image.append(reinterpret_cast<const char*>(sum), 4);
  }
  struct stat st;
  if (fstat(f.fd, &st) != 0) return IoFailure(errno, f.name, "stat");
  if (m.holding) {
    // Held with the transaction's other writes.
    s = Write(f, 0, image.data(), image.size());
    if (s.ok()) s = SetLength(f, image.size());
    return s;
  }
  s = Cover(f, 0, std::max<uint64_t>(st.st_size, image.size()));
  if (s.ok()) s = Ready();
  if (s.ok() && !image.empty()) s = PwriteAll(f.fd, image.data(), image.size(), 0, file);
  if (s.ok() && static_cast<uint64_t>(st.st_size) != image.size())
    s = Truncate(f.fd, image.size(), file);
  return s;
}

Journal::Progress Journal::GetProgress(std::string_view name) {
  Impl& m = *impl_;
  if (!ValidProgressName(name))
    return {Status::Invalid("progress record name \"" + std::string(name) + "\" is not valid"), {}};
  Status s = Scan();
  if (!s.ok()) return {s, {}};
  const std::string file = UpperText(std::string(name)) + ".QZP";
  int fd = -1;
  s = OpenExisting(m.PathOf(file), file, &fd);
  if (s.IsNotFound()) return {};
  if (!s.ok()) return {s, {}};
  std::string image(4096, '\0');
  size_t got = 0;
  s = PreadAll(fd, image.data(), image.size(), 0, file, &got);
  close(fd);
  if (!s.ok()) return {s, {}};
  image.resize(got);
  if (image.empty()) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  if (image.size() < 12 || std::memcmp(p, "QZPR", 4) != 0 || LoadLe32(p + 4) != image.size() - 12 ||
      LoadLe32(p + image.size() - 4) != Fnv(kFnvStart, p, image.size() - 4))
    return {Status::Damaged(file + ": the progress record is damaged"), {}};
  return {Status::OK(), image.substr(8, image.size() - 12)};
}

Status Journal::Commit() {
  Impl& m = *impl_;
  if (m.depth == 0) return Status::Invalid("commit outside a transaction");
  if (!m.aborted.ok()) {
    Status cause = m.aborted;
    if (--m.depth == 0) m.Reset();
    return cause;
  }
  if (--m.depth > 0) return Status::OK();
  Status s;
  if (m.holding)
    s = m.CommitHeld();
  else if (SyncPolicy() && m.count > 0)
    s = m.SyncTouched();
  if (!s.ok()) {
    m.depth = 1;
    return Abort(s);
  }
  // Entries never made ready covered nothing that was overwritten.
  m.image.resize(m.tail);
  m.pending_count = 0;
  return m.Rest();
}

Status Journal::Abort(Status cause) {
  Impl& m = *impl_;
  if (m.depth == 0) return cause;
  if (!m.aborted.ok()) {
    if (--m.depth == 0) m.Reset();
    return cause;
  }
  Status s = m.UndoByName();
  if (!m.undo.empty()) g_undo_generation.fetch_add(1);
  if (m.observer) {
    std::vector<std::string> names;
    for (const Entry& e : m.undo)
      if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    for (const std::string& n : names) m.observer(n);
  }
  for (auto it = m.progress_fds.begin(); it != m.progress_fds.end();) {
    struct stat st;
    if (fstat(it->second, &st) != 0 || st.st_nlink == 0) {
      close(it->second);
      it = m.progress_fds.erase(it);
    } else {
      ++it;
    }
  }
  const int depth = m.depth - 1;
  if (!s.ok()) {
    // The journal stays pending: the next program plays it back.  The
    // index pairs the step wrote stay locked till this program ends, so
    // that no station writes over what that play-back puts back.
    m.at_end.clear();
    m.Reset();
    m.broken = Status::Damaged(cause.message() + "; undoing it failed too (" + s.message() +
                               "): the next program puts it back");
    return m.broken;
  }
  Status r = m.Rest();
  (void)r;
  if (depth > 0) {
    // The outer steps unwind: each of their writes and commits gets the cause.
    m.depth = depth;
    m.aborted = cause.ok() ? Status::Invalid("the step was undone") : cause;
  }
  return cause;
}

bool Journal::GonePending() {
  Impl& m = *impl_;
  // (The directory was looked at by the step's Begin or the pair's open.)
  if (!m.scanned || m.generation != g_fork_generation.load()) return false;
  if (m.registry < 0 && !m.OpenRegistryIfThere()) return false;
  uint8_t reg[kMaxSlot + 1];
  if (!m.ReadRegistry(reg)) return false;
  for (size_t i = 1; i <= static_cast<size_t>(kMaxSlot); ++i) {
    if (i % 8 == 0 && i + 8 <= kMaxSlot + 1 && !AnyByteSet(reg + i)) {
      i += 7;
      continue;
    }
    if (reg[i] == 0 || static_cast<int>(i) == m.slot) continue;
    int& fd = m.peers[static_cast<int>(i)];
    if (fd <= 0) {
      int f = -1;
      if (!OpenExisting(m.PathOf(m.Name(static_cast<int>(i))), "", &f).ok()) continue;
      fd = f;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kOwnerLock;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK) return true;
    // Its owner lock held: by its station, or by one playing it back (then
    // its play lock is held too), or by a station dying after a wait.
    if (m.lock_waited || m.PlayLockHeldElsewhere(static_cast<int>(i))) return true;
  }
  m.lock_waited = false;
  return false;
}

void Journal::AtStepEnd(std::function<void()> fn) {
  if (impl_->depth == 0) {
    fn();
    return;
  }
  impl_->at_end.push_back(std::move(fn));
}

void Journal::NoteLockWaited() { impl_->lock_waited = true; }

Status Journal::SettleAfterLock(bool waited) {
  Impl& m = *impl_;
  if (waited) m.lock_waited = true;
  if (!m.scanned || m.generation != g_fork_generation.load()) {
    m.lock_waited = false;
    return m.depth > 0 ? Status::OK() : Scan();
  }
  if (!GonePending()) return Status::OK();
  return PlayBackGone(false);
}

Status SettleGoneStepsAfterLock(bool waited) { return StationJournal().SettleAfterLock(waited); }

// ---------------------------------------------------------------------------

namespace {
int g_station_slot = 0;
}

void SetStationSlot(int slot) { g_station_slot = slot; }

// A program that stops in the middle of a step (a write the system
// refused) undoes it on its way out.
void AbortStepOnStop(void* arg) {
  auto* journal = static_cast<Journal*>(arg);
  if (journal->Active()) journal->Abort(Status::Invalid("the program stopped"));
}

Journal& StationJournal() {
  static Journal* journal = [] {
    auto* j = new Journal(".", g_station_slot);
    AddCleanup(AbortStepOnStop, j);
    return j;
  }();
  return *journal;
}

void SetJournalIoHook(void (*hook)(int count)) {
  g_io_hook = hook;
  g_io_count = 0;
}

JournalInspection InspectJournal(const std::string& what, const std::string& image) {
  JournalInspection out;
  std::vector<Entry> decoded;
  out.status = DecodeJournal(what, image, &out.pending, &decoded);
  for (const Entry& e : decoded)
    out.entries.push_back({e.kind, e.name, e.value, static_cast<uint64_t>(e.bytes.size())});
  return out;
}

uint64_t JournalUndoGeneration() { return g_undo_generation.load(); }

std::string JournalPathOf(const std::string& dir, int slot) {
  return dir + "/QZSTEP." + std::to_string(slot);
}

StoreStepHold::~StoreStepHold() { Release(); }

void StoreStepHold::Release() {
  if (map_ != nullptr && map_->is_mapped())
    AskingOf(map_->data()).fetch_sub(1, std::memory_order_seq_cst);
  delete map_;
  map_ = nullptr;
  if (fd_ >= 0) close(fd_);  // gives the gate, the step lock and the count's byte back
  fd_ = -1;
}

Status HoldStoreSteps(const std::string& dir, int timeout_ms, StoreStepHold* hold) {
  hold->Release();
  const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + kRegistry;
  int fd = -1;
  bool created = false;
  Status s = OpenOrCreate(path, kRegistry, &fd, &created);
  if (!s.ok()) return s;
  // Counted among the backups asking (the count's byte held first), so
  // that the steps that pass by their bytes see it.
  int err = StepBarrierLock(fd, kAskingLock, F_RDLCK, true);
  if (err != 0) {
    close(fd);
    return IoFailure(err, kRegistry, "lock");
  }
  auto page = std::make_unique<Mapping>();
  {
    File f = File::Adopt(fd, kRegistry);
    uint64_t size = 0;
    const uint8_t zero = 0;
    Status m = f.Size(&size);
    if (m.ok() && size < kRegistryPage) m = f.WriteAt(kRegistryPage - 1, &zero, 1);
    if (m.ok() && OnLocalFileSystem(fd)) m = Mapping::Map(f, 0, kRegistryPage, true, page.get());
    f.Release();
    if (!m.ok()) page->Unmap();
  }
  if (page->is_mapped()) AskingOf(page->data()).fetch_add(1, std::memory_order_seq_cst);
  hold->map_ = page.release();
  hold->fd_ = fd;  // from here the hold's Release gives everything back
  const std::string store = dir.empty() ? std::string(".") : dir;
  std::map<int, int> owners;  // journals of slots in a step, for their owners' locks
  auto close_owners = [&] {
    for (auto& [k, f] : owners)
      if (f >= 0) close(f);
    owners.clear();
  };
  // True when no running station is in a step it passed by its byte.
  auto bytes_clear = [&] {
    if (!hold->map_->is_mapped()) return true;
    uint8_t* p = hold->map_->data();
    for (int k = 1; k <= kMaxSlot; ++k) {
      if (InStepOf(p, k).load(std::memory_order_seq_cst) == 0) continue;
      auto it = owners.find(k);
      if (it == owners.end()) {
        int f = -1;
        (void)OpenExisting(JournalPathOf(store, k), "", &f);
        it = owners.emplace(k, f).first;
      }
      if (it->second < 0) continue;  // no journal: no station
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kOwnerLock;
      fl.l_len = 1;
      if (fcntl(it->second, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) return false;
    }
    return true;
  };
  auto now_ms = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  };
  const int64_t deadline = now_ms() + timeout_ms;
  auto pause = [] {
    timespec ts{0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  };
  for (;;) {
    // The gate first: a step passes it in an instant, so it is had at once.
    err = EAGAIN;
    while ((err = StepBarrierLock(fd, kGateLock, F_WRLCK, false)) == EAGAIN &&
           now_ms() < deadline) {
      pause();
    }
    // Then the steps under way end.  A step may wait for a lock that a
    // station held off at the gate holds: after a while the gate is opened
    // again for a moment, so that they can go on.
    const int64_t round_end = std::min(deadline, now_ms() + 2000);
    while (err == 0 && (err = StepBarrierLock(fd, kStepLock, F_WRLCK, false)) == EAGAIN &&
           now_ms() < round_end) {
      pause();
    }
    while (err == 0 && !bytes_clear()) {
      if (now_ms() >= round_end) {
        err = EAGAIN;
        (void)StepBarrierLock(fd, kStepLock, F_UNLCK, false);
        break;
      }
      pause();
    }
    if (err == 0) {
      close_owners();
      return Status::OK();
    }
    (void)StepBarrierLock(fd, kGateLock, F_UNLCK, false);
    if (err != EAGAIN) {
      close_owners();
      hold->Release();
      return IoFailure(err, kRegistry, "lock");
    }
    if (now_ms() >= deadline) {
      close_owners();
      hold->Release();
      return Status::Busy("a step of the store was still under way after " +
                          std::to_string(timeout_ms / 1000) + " seconds");
    }
    for (int i = 0; i < 10; ++i) pause();
  }
}

}  // namespace qz
