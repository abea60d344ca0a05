// The rollback journal of an index pair (see index_journal.h).
//
// Journal file ("NAME.JNL").  Little-endian integers.  At least one page.
// Pairs known by their DOS names (every pair the kit opens) journal their
// commands and creates in the station journal and use only the counter
// here; the mark and the fields behind it are written only for a pair known
// by host paths alone, and are read to play back what older programs left.
//
//   offset width field
//   0      8     change counter: even at rest, odd while a command writes
//   8      56    zero
//   64     8     mark: "QZJOURN1" while a journal is pending, else zero
//   72     1     kind: 1 old bytes to put back, 2 a create to complete
//   73     1     create: key type 'A' or 'I'
//   74     2     create: key length
//   76     2     create: number of keys
//   78     2     zero
//   80     8     length of the index file before the command
//   88     8     length of the map file before the command
//   96     8     inode of the index file
//   104    8     inode of the map file
//   112    4     number of pieces
//   116    4     bytes of the pieces
//   120    128   the map header the command writes
//   248    ...   zero up to 4096
//   4096         the pieces, one after the other: 1 byte file (0 index,
//                1 map), 3 zero, 4 length, 8 offset, then the old bytes
//
// The first 8 KiB are always written (zeros when unused) and mapped.
//
// Order of a command's writes: the pieces, then the header fields, then the
// mark (so a mark is never seen before what it covers), the counter made
// odd; the pair's writes; the mark cleared, the counter made even.  With
// sync, the journal is synced before the mark is set, after it is set, and
// after it is cleared, and the pair before the mark is cleared: a power cut
// then leaves what a kill at the same moment would.
//
// Playing back: both files are first cut (or extended) to their old
// lengths, then every piece is written at its place.  A journal whose inodes
// are not those of the pair, or whose pair's map header is neither the old
// nor the new one, belongs to files that were replaced; it is dropped.
#include "data/index_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "data/byte_order.h"
#include "data/index_file.h"
#include "data/index_io.h"
#include "data/journal.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qz {
namespace {

constexpr size_t kPage = 4096;
// The journal's first bytes are mapped, and kept written (never a hole), so
// that a command's pieces are copied in without a system call: 8 KiB at
// first, grown (written with zeros) when a command needs more, up to the
// mapped span; pieces of a larger command go with pwritev.
constexpr size_t kFirst = 8 * 1024;
constexpr size_t kSpan = 256 * 1024;
constexpr char kMark[8] = {'Q', 'Z', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr int kKindRollback = 1;
constexpr int kKindCreate = 2;
constexpr size_t kPieceHead = 16;

int16_t Sync(int fd) {
  Status s = File::Borrow(fd).DataSync();
  return s.ok() ? kIdxOk : IndexWriteStatus(s.error_number());
}

int16_t Truncate(int fd, uint64_t length) {
  Status s = File::Borrow(fd).Truncate(length);
  return s.ok() ? kIdxOk : IndexWriteStatus(s.error_number());
}

uint64_t InodeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace

std::string JournalNameFor(std::string_view index_name) {
  std::string map = MapNameFor(index_name);
  return map.substr(0, map.size() - 3) + "JNL";
}

namespace {

int16_t IndexStatusOf(const Status& s) {
  return s.error_number() != 0 ? IndexWriteStatus(s.error_number()) : kIdxWriteError;
}

// Opens the journal of the pair whose map file is dos_name (false when it
// is not a map file or its journal can not be opened).
bool OpenJournalOfMap(const std::string& dos_name, IndexJournal* journal) {
  const std::string upper = UpperText(dos_name);
  if (upper.size() < 4 || upper.compare(upper.size() - 4, 4, ".MAP") != 0) return false;
  HostPath jp = ResolveDosName(upper.substr(0, upper.size() - 3) + "JNL");
  return jp.ok && journal->Open(jp.path, false).ok();
}

// A pair the station journal put back has changed under the stations that
// read it without the lock: its counter moves on.
void MoveCounterOn(const std::string& dos_name) {
  IndexJournal journal;
  if (!OpenJournalOfMap(dos_name, &journal)) return;
  journal.Drop();
  journal.MoveOn();
}

// A create of an empty pair, as the station journal names it: the index
// file's DOS name, and 5 bytes: the key type ('A' or 'I'), the key length
// and the number of keys (2 bytes each, low byte first).
std::string CreatePayload(int key_length, int keys, char type) {
  std::string p(5, '\0');
  p[0] = type;
  StoreLe16(reinterpret_cast<uint8_t*>(p.data()) + 1, static_cast<uint16_t>(key_length));
  StoreLe16(reinterpret_cast<uint8_t*>(p.data()) + 3, static_cast<uint16_t>(keys));
  return p;
}

// Completes the create of a station that died in it (or whose own create
// failed part-way): both files made an empty pair, as the create makes it.
Status CompleteCreate(const std::string& index_name, const std::string& payload) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  const int key_length = payload.size() == 5 ? LoadLe16(p + 1) : 0;
  const int keys = payload.size() == 5 ? LoadLe16(p + 3) : 0;
  const char type = payload.empty() ? 0 : static_cast<char>(p[0]);
  if (key_length < 1 || key_length > 255 || keys < 1 || keys > 255 || (type != 'A' && type != 'I'))
    return Status::Damaged(index_name + ": the create to complete is not one this program knows");
  const std::string map_name = MapNameFor(index_name);
  HostPath ip = ResolveDosName(index_name);
  HostPath mp = ResolveDosName(map_name);
  if (!ip.ok || !mp.ok) return Status::Invalid(index_name + ": " + (ip.ok ? mp.error : ip.error));
  if (ip.path == mp.path || UpperText(ip.path) == UpperText(JournalPathBeside(mp.path)))
    return Status::Damaged(index_name + ": not an index file, so no create of it is completed");
  File idx, map;
  Status s = OpenFile(ip.path, OpenOptions::ReadWrite(), &idx);
  if (s.ok()) s = OpenFile(mp.path, OpenOptions::ReadWrite(), &map);
  if (s.IsNotFound()) return Status::OK();  // removed since: nothing to complete
  if (!s.ok()) return s;
  int16_t st = WriteEmptyPair(idx.fd(), map.fd(), key_length, keys, type);
  if (st == kIdxOk && SyncWanted()) st = Sync(idx.fd());
  if (st == kIdxOk && SyncWanted()) st = Sync(map.fd());
  if (st != kIdxOk)
    return Status::Failure(Status::kIoError, index_name, "complete the create",
                           "the new pair cannot be written");
  MoveCounterOn(map_name);
  return Status::OK();
}

// The pair of the map file dos_name is being written by a step's held
// writes: its counter made odd, so that readers without the lock wait.
void MarkCounterWriting(const std::string& dos_name) {
  IndexJournal journal;
  if (OpenJournalOfMap(dos_name, &journal)) journal.MarkWriting();
}

Journal& StationJournalForIndexes() {
  static Journal& j = []() -> Journal& {
    Journal& station = StationJournal();
    station.SetPlayBackObserver(MoveCounterOn);
    SetJournalCompleter(CompleteCreate);
    return station;
  }();
  return j;
}

// Every program that has the index layer completes a create it finds.
const bool g_completer_set = (SetJournalCompleter(CompleteCreate), true);

}  // namespace

Status IndexJournal::Open(const std::string& host_path, bool create) {
  Close();
  if (!index_name_.empty()) {
    // Before the pair is read: what a gone station's step left is put back.
    Status s = StationJournalForIndexes().Scan();
    if (!s.ok()) {
      status_ = kIdxReadError;
      return s;
    }
  }
  status_ = kIdxReadError;
  path_ = host_path;
  // A journal made now gets a durable name before a command relies on it.
  const bool made = create && !NameExists(host_path);
  File file;
  Status opened =
      OpenFile(host_path, create ? OpenOptions::CreateOrOpen() : OpenOptions::ReadWrite(), &file);
  struct stat st;
  if (opened.ok()) opened = file.Stat(&st);
  if (opened.ok() && made && SyncWanted()) opened = SyncDirectoryOf(host_path);
  if (!opened.ok()) {
    Close();
    return opened;
  }
  Status mapped = Mapping::Map(file, 0, kSpan, true, &map_);
  fd_ = file.Release();
  if (!mapped.ok()) {
    Close();
    return mapped;
  }
  page_ = map_.data();
  counter_ = reinterpret_cast<std::atomic<uint64_t>*>(page_);
  // A new journal is zeros from its first byte; one of a crashed command
  // keeps what it holds.
  written_ = static_cast<size_t>(st.st_size) < kPage
                 ? 0
                 : std::min(static_cast<size_t>(st.st_size), kSpan);
  int16_t w = Reserve(kFirst);
  if (w != kIdxOk) {
    Status written = Status::FromErrno(errno, host_path, "write");
    status_ = w;
    Close();
    return written;
  }
  return Status::OK();
}

// Makes the first `bytes` of the journal written (zeros where nothing was),
// so that stores through the mapping never need a block the disk may not
// have.
int16_t IndexJournal::Reserve(size_t bytes) {
  bytes = std::min(bytes, kSpan);
  if (written_ >= bytes) return kIdxOk;
  static const std::array<uint8_t, 16 * 1024> zeros{};
  while (written_ < bytes) {
    size_t n = std::min(bytes - written_, zeros.size());
    int16_t w = IndexWriteAll(fd_, zeros.data(), n, static_cast<off_t>(written_));
    if (w != kIdxOk) return w;
    written_ += n;
  }
  return kIdxOk;
}

void IndexJournal::Close() {
  held_->journal = nullptr;
  map_.Unmap();
  page_ = nullptr;
  counter_ = nullptr;
  if (fd_ >= 0) File::Adopt(fd_, path_).Close();
  fd_ = -1;
  idx_fd_ = map_fd_ = -1;
  pieces_.clear();
}

void IndexJournal::Bind(int idx_fd, int map_fd) {
  idx_fd_ = idx_fd;
  map_fd_ = map_fd;
  idx_ino_ = InodeOf(idx_fd);
  map_ino_ = InodeOf(map_fd);
}

bool IndexJournal::MarkSet() const {
  return page_ != nullptr && std::memcmp(page_ + 64, kMark, sizeof kMark) == 0;
}

bool IndexJournal::Pending() const {
  if (MarkSet()) return true;
  if (index_name_.empty()) return false;
  // Files put back since the last command: what the pair holds in memory
  // is read again.
  const uint64_t undone = JournalUndoGeneration();
  if (undone != seen_undo_) {
    seen_undo_ = undone;
    return true;
  }
  return StationJournalForIndexes().GonePending();
}

uint64_t IndexJournal::Counter() const {
  return counter_ == nullptr ? 0 : counter_->load(std::memory_order_acquire);
}

void IndexJournal::Start(uint64_t idx_length, uint64_t map_length, const uint8_t* new_header) {
  pieces_.clear();
  idx_length_ = idx_length;
  map_length_ = map_length;
  new_header_ = new_header;
}

void IndexJournal::Save(int file, uint64_t offset, const uint8_t* old_bytes, uint32_t length) {
  pieces_.push_back({file, offset, old_bytes, length});
}

void IndexJournal::SetNames(std::string index_name, std::string map_name) {
  index_name_ = std::move(index_name);
  map_name_ = std::move(map_name);
}

void IndexJournal::MarkWriting() {
  if (counter_ == nullptr) return;
  std::atomic_thread_fence(std::memory_order_release);
  counter_->store(Counter() | 1, std::memory_order_release);
  map_.Dirtied(0, 8);
}

void IndexJournal::MoveOn() {
  if (counter_ == nullptr) return;
  uint64_t c = Counter();
  counter_->store((c | 1) + 1, std::memory_order_release);
  map_.Dirtied(0, 8);
}

int16_t IndexJournal::Commit(bool sync) {
  if (!index_name_.empty()) {
    error_.clear();
    Journal& j = StationJournalForIndexes();
    // The command holds the signals off from here to its Finish itself.
    Status s = j.Begin(false, true);
    if (s.ok()) {
      in_step_ = true;
      // Both files' old lengths, then the old bytes of what is overwritten.
      s = j.CoverKnown({idx_fd_, index_name_}, idx_length_, 0, {});
      if (s.ok()) s = j.CoverKnown({map_fd_, map_name_}, map_length_, 0, {});
      for (size_t i = 0; i < pieces_.size() && s.ok(); ++i) {
        const Piece& p = pieces_[i];
        s = j.CoverKnown({p.file == 0 ? idx_fd_ : map_fd_, p.file == 0 ? index_name_ : map_name_},
                         p.file == 0 ? idx_length_ : map_length_, p.offset,
                         {reinterpret_cast<const char*>(p.bytes), p.length});
      }
      if (s.ok()) s = j.Ready();
    }
    if (!s.ok()) {
      if (in_step_) j.Abort(s);
      in_step_ = false;
      error_ = s.message();
      return IndexStatusOf(s);
    }
    if (j.Holding()) {
      // Nothing reaches the pair before the step's commit: its counter is
      // odd while the held writes go out, and moves on at the step's end.
      // (Through this journal while it is open, else by the pair's name.)
      if (!held_->noted) {
        held_->noted = true;
        held_->journal = this;
        const std::string map = map_name_;
        std::shared_ptr<HeldNote> note = held_;
        j.AtApply([map, note] {
          if (note->journal != nullptr)
            note->journal->MarkWriting();
          else
            MarkCounterWriting(map);
        });
        j.AtStepEnd([map, note] {
          note->noted = false;
          if (note->journal == nullptr) return MoveCounterOn(map);
          note->journal->Drop();
          note->journal->MoveOn();
        });
      }
      return kIdxOk;
    }
    // Odd: the pair is being written.
    MarkWriting();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return kIdxOk;
  }
  return CommitHere(sync);
}

int16_t IndexJournal::CommitHere(bool sync) {
  std::array<uint8_t, kPieceHead> head{};
  auto fill = [&](const Piece& p) {
    head[0] = static_cast<uint8_t>(p.file);
    StoreLe32(head.data() + 4, p.length);
    StoreLe64(head.data() + 8, p.offset);
  };
  uint32_t bytes = 0;
  for (const Piece& p : pieces_) bytes += static_cast<uint32_t>(kPieceHead) + p.length;
  // Grown by doubling (another station may have grown it already).
  size_t want = kFirst;
  while (want < kPage + bytes && want < kSpan) want *= 2;
  if (want > written_) {
    struct stat st;
    if (fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) > written_)
      written_ = std::min(static_cast<size_t>(st.st_size), kSpan);
    int16_t w = Reserve(want);
    if (w != kIdxOk) return w;
  }
  if (kPage + bytes <= written_) {
    uint8_t* at = page_ + kPage;
    for (const Piece& p : pieces_) {
      fill(p);
      const size_t off = static_cast<size_t>(at - page_);
      if (!map_.CopyIn(off, head.data(), kPieceHead) ||
          !map_.CopyIn(off + kPieceHead, p.bytes, p.length))
        return kIdxDiskFull;  // the system could not give the page
      at += kPieceHead + p.length;
    }
  } else {
    int16_t st = WritePieces();
    if (st != kIdxOk) return st;
  }
  uint8_t* h = page_;
  h[72] = kKindRollback;
  std::memset(h + 73, 0, 7);
  StoreLe64(h + 80, idx_length_);
  StoreLe64(h + 88, map_length_);
  StoreLe64(h + 96, idx_ino_);
  StoreLe64(h + 104, map_ino_);
  StoreLe32(h + 112, static_cast<uint32_t>(pieces_.size()));
  StoreLe32(h + 116, bytes);
  std::memcpy(h + 120, new_header_, kIdxHeaderSize);
  map_.Dirtied(72, 48 + kIdxHeaderSize);
  return Mark(sync);
}

// The pieces of a command too large for the mapped part, written one
// behind the other through the file port.
int16_t IndexJournal::WritePieces() {
  File journal = File::Borrow(fd_, path_);
  uint64_t at = kPage;
  for (const Piece& p : pieces_) {
    std::array<uint8_t, kPieceHead> head{};
    head[0] = static_cast<uint8_t>(p.file);
    StoreLe32(head.data() + 4, p.length);
    StoreLe64(head.data() + 8, p.offset);
    Status s = journal.WriteAt(at, head.data(), kPieceHead);
    if (s.ok()) s = journal.WriteAt(at + kPieceHead, p.bytes, p.length);
    if (!s.ok()) return IndexWriteStatus(s.error_number());
    at += kPieceHead + p.length;
  }
  return kIdxOk;
}

int16_t IndexJournal::CommitCreate(int key_length, int keys, char type, bool sync) {
  if (!index_name_.empty()) {
    // In the station journal: alone, a change to complete (a kill leaves
    // the pair made, by the next program); inside a larger step, both
    // files' old contents, undone with the step.
    error_.clear();
    Journal& j = StationJournalForIndexes();
    const bool nested = j.Active();
    Status s = j.Begin(false);
    if (s.ok()) {
      in_step_ = true;
      if (nested) {
        s = j.CoverWhole({idx_fd_, index_name_});
        if (s.ok()) s = j.CoverWhole({map_fd_, map_name_});
        if (s.ok()) s = j.Ready();
      } else {
        s = j.Completes({idx_fd_, index_name_}, CreatePayload(key_length, keys, type));
      }
    }
    if (!s.ok()) {
      if (in_step_) j.Abort(s);
      in_step_ = false;
      error_ = s.message();
      return IndexStatusOf(s);
    }
    std::atomic_thread_fence(std::memory_order_release);
    counter_->store(Counter() | 1, std::memory_order_release);
    map_.Dirtied(0, 8);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return kIdxOk;
  }
  // A pair known by host paths alone (no station journal can name it).
  uint8_t* h = page_;
  std::memset(h + 72, 0, kIdxHeaderSize + 48);
  h[72] = kKindCreate;
  h[73] = static_cast<uint8_t>(type);
  StoreLe16(h + 74, static_cast<uint16_t>(key_length));
  StoreLe16(h + 76, static_cast<uint16_t>(keys));
  StoreLe64(h + 96, idx_ino_);
  StoreLe64(h + 104, map_ino_);
  map_.Dirtied(72, 48 + kIdxHeaderSize);
  return Mark(sync);
}

int16_t IndexJournal::Mark(bool sync) {
  if (sync) {
    int16_t st = Sync(fd_);
    if (st != kIdxOk) return st;
  }
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(page_ + 64, kMark, sizeof kMark);
  map_.Dirtied(64, sizeof kMark);
  if (sync) {
    int16_t st = Sync(fd_);
    if (st != kIdxOk) {
      Clear();
      return st;
    }
  }
  // Odd: the pair is being written.
  counter_->store(Counter() | 1, std::memory_order_release);
  map_.Dirtied(0, 8);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return kIdxOk;
}

void IndexJournal::Clear() {
  std::atomic_thread_fence(std::memory_order_release);
  // The mark and every field behind it: a journal at rest holds nothing of
  // the command before.
  std::memset(page_ + 64, 0, 120 + kIdxHeaderSize);
  map_.Dirtied(64, 120 + kIdxHeaderSize);
  // Even again, and one further on, so that a reader that saw the counter
  // before the command sees it changed.
  uint64_t c = Counter();
  counter_->store((c | 1) + 1, std::memory_order_release);
  map_.Dirtied(0, 8);
}

int16_t IndexJournal::Finish(bool sync) {
  if (in_step_) {
    in_step_ = false;
    pieces_.clear();
    // (A step that holds its writes moves the counter on at its end.)
    if (!StationJournalForIndexes().Holding()) MoveOn();
    (void)sync;  // the step's commit syncs the pair with its other files
    Status s = StationJournalForIndexes().Commit();
    if (!s.ok()) {
      error_ = s.message();
      return IndexStatusOf(s);
    }
    return kIdxOk;
  }
  return FinishHere(sync);
}

int16_t IndexJournal::FinishHere(bool sync) {
  Clear();
  pieces_.clear();
  return sync ? Sync(fd_) : kIdxOk;
}

void IndexJournal::Drop() {
  if (MarkSet() || (Counter() & 1)) Clear();
}

IndexPlayBack IndexJournal::PlayBack(bool sync) {
  if (in_step_) {
    // A write of this command failed: the whole step it belongs to is
    // undone at once.
    in_step_ = false;
    pieces_.clear();
    Status cause = Status::Damaged(path_ + ": a write of an index command failed");
    Status s = StationJournalForIndexes().Abort(cause);
    MoveOn();
    if (s.message() != cause.message()) {
      error_ = s.message();
      return {IndexStatusOf(s), error_};
    }
    return {};
  }
  IndexPlayBack here = PlayBackHere(sync);
  if (!here.ok() || index_name_.empty()) return here;
  // What a gone station's step left over this pair (and others).
  Status s = StationJournalForIndexes().PlayBackGone(false);
  if (!s.ok()) {
    error_ = s.message();
    return {kIdxReadError, error_};
  }
  if (Counter() & 1) MoveOn();
  return {};
}

IndexPlayBack IndexJournal::PlayBackHere(bool sync) {
  if (!MarkSet()) return {};
  HeldSignals held;
  const uint8_t* h = page_;
  if (LoadLe64(h + 96) != idx_ino_ || LoadLe64(h + 104) != map_ino_) {
    Clear();  // the journal of files that are no longer there
    return {};
  }
  if (h[72] == kKindCreate) {
    int16_t st = WriteEmptyPair(idx_fd_, map_fd_, LoadLe16(h + 74), LoadLe16(h + 76),
                                static_cast<char>(h[73]));
    if (st == kIdxOk && sync) st = Sync(idx_fd_);
    if (st == kIdxOk && sync) st = Sync(map_fd_);
    if (st != kIdxOk)
      return {st, "journal " + path_ + ": an interrupted create cannot be completed"};
    return {Finish(sync), ""};
  }
  if (h[72] != kKindRollback) {
    return {kIdxReadError, "journal " + path_ + ": unknown kind " + std::to_string(h[72])};
  }
  const uint32_t count = LoadLe32(h + 112);
  const uint32_t bytes = LoadLe32(h + 116);
  std::vector<uint8_t> pieces(bytes);
  if (IndexReadAll(fd_, pieces.data(), bytes, static_cast<off_t>(kPage)) != kIdxOk) {
    return {kIdxReadError, "journal " + path_ + " is shorter than its pieces"};
  }
  // The pair's header now must be the old one or the new one.
  std::array<uint8_t, kIdxHeaderSize> now{};
  bool known = IndexReadAll(map_fd_, now.data(), kIdxHeaderSize, 0) == kIdxOk &&
               std::memcmp(now.data(), h + 120, kIdxHeaderSize) == 0;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kPieceHead > bytes || LoadLe32(&pieces[at + 4]) > bytes - at - kPieceHead) {
      return {kIdxReadError,
              "journal " + path_ + ": piece " + std::to_string(i + 1) + " runs past its end"};
    }
    const uint8_t* p = &pieces[at];
    if (p[0] == 1 && LoadLe64(p + 8) == 0 && LoadLe32(p + 4) == kIdxHeaderSize &&
        std::memcmp(now.data(), p + kPieceHead, kIdxHeaderSize) == 0)
      known = true;
    at += kPieceHead + LoadLe32(p + 4);
  }
  if (!known) {
    Clear();  // the pair was replaced since
    return {};
  }
  int16_t st = kIdxOk;
  st = Truncate(idx_fd_, LoadLe64(h + 80));
  if (st == kIdxOk) st = Truncate(map_fd_, LoadLe64(h + 88));
  at = 0;
  for (uint32_t i = 0; i < count && st == kIdxOk; ++i) {
    const uint8_t* p = &pieces[at];
    uint32_t len = LoadLe32(p + 4);
    st = IndexWriteAll(p[0] == 0 ? idx_fd_ : map_fd_, p + kPieceHead, len,
                       static_cast<off_t>(LoadLe64(p + 8)));
    at += kPieceHead + len;
  }
  if (st == kIdxOk && sync) st = Sync(idx_fd_);
  if (st == kIdxOk && sync) st = Sync(map_fd_);
  if (st != kIdxOk) return {st, "journal " + path_ + ": the interrupted command cannot be undone"};
  return {Finish(sync), ""};
}

std::string JournalPathBeside(const std::string& map_host_path) {
  namespace fs = std::filesystem;
  fs::path map(map_host_path);
  std::string want = map.stem().string() + ".JNL";
  fs::path dir = map.has_parent_path() ? map.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (UpperText(it->path().filename().string()) == UpperText(want)) return it->path().string();
  return (dir / want).string();
}

IndexPlayBack PlayBackJournalOf(const std::string& index_path, const std::string& map_path,
                                bool sync) {
  std::string path = JournalPathBeside(map_path);
  IndexJournal journal;
  if (!journal.Open(path, false).ok() || !journal.Pending()) return {};
  File idx_file, map_file;
  OpenFile(index_path, OpenOptions::ReadWrite(), &idx_file);
  OpenFile(map_path, OpenOptions::ReadWrite(), &map_file);
  const int idx = idx_file.fd(), map = map_file.fd();
  if (idx < 0 || map < 0)
    return {kIdxReadError, "journal " + path + " is pending, but its pair cannot be opened"};
  journal.Bind(idx, map);
  return journal.PlayBack(sync);
}

int16_t WriteEmptyPair(int idx_fd, int map_fd, int key_length, int keys, char type) {
  // Neither file is ever shorter than what the header on disk says: node 1
  // is written first, then the new header, and only then are both files cut
  // to their new length (a station reading through its mappings never meets
  // a missing page).
  std::array<uint8_t, kIdxNodeSize> node{};
  node[0] = 1;
  StoreLe16(node.data() + 1, 1);
  node[5] = static_cast<uint8_t>(keys + 1);  // end marker
  int16_t st = IndexWriteAll(idx_fd, node.data(), node.size(), 0);
  if (st != kIdxOk) return st;
  IndexHeader h = IndexHeader::ForNew(key_length, keys, type);
  h.set_nodes(1);  // node 1 allocated
  st = IndexWriteAll(map_fd, h.raw.data(), kIdxHeaderSize, 0);
  if (st != kIdxOk) return st;
  st = Truncate(map_fd, kIdxHeaderSize);
  if (st == kIdxOk) st = Truncate(idx_fd, kIdxNodeSize);
  return st;
}

}  // namespace qz
