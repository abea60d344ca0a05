// The file layer: channels, record files, fields, value-list records and
// text control files (formats in record_file.h).
#include "data/record_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/file_names.h"
#include "data/journal.h"
#include "data/locking.h"
#include "platform/fatal.h"  // TreatSizeLimitAsWriteError
#include "platform/file_port.h"
#include "platform/paths.h"
#include "platform/shared_mapping.h"

namespace qz {

struct FileLayer::Channel {
  enum Kind { kRecord, kTextIn, kTextOut };
  Kind kind = kRecord;
  std::string dos_name;
  std::string host_path;
  int fd = -1;
  bool read_only = false;
  int record_length = 0;
  // The largest size of the file this channel has seen (by fstat or by its
  // own writes), or -1: a record write that ends within it overwrites
  // bytes already there and cannot make the file longer.
  off_t size_seen = -1;
  // MapRecords: the file's first map_size bytes, mapped shared, or null.
  Mapping mapping;
  char* map = nullptr;
  off_t map_size = 0;
  // A mapped access that found its page gone (the file was cut shorter
  // under the mapping by another station): the channel goes back to
  // reading and writing through the file, and looks at its size again.
  void DropMapping() {
    mapping.Unmap();
    map = nullptr;
    map_size = 0;
    size_seen = -1;
  }
  FileIdentity hold{};
  bool held = false;
  std::string text;  // text input: the whole file
  size_t pos = 0;    // text input: next byte to read
};

namespace {

std::string Quote(std::string_view name) { return std::string(name); }

// Inside a step of the station journal (data/journal.h), the old bytes of
// a record (and the file's old length) go into the journal before the
// record is overwritten, so that the step is undone as a whole.
Status CoverForStep(int fd, const std::string& dos_name, off_t offset, size_t n) {
  Journal& j = StationJournal();
  if (!j.Active()) return Status::OK();
  Status s = j.Cover({fd, dos_name}, static_cast<uint64_t>(offset), n);
  return s.ok() ? j.Ready() : s;
}

// A step that holds its writes until its commit (Journal::HoldWrites) takes
// a record's new bytes itself; true when it did, with its answer in *s.
bool WriteHeldByStep(int fd, const std::string& dos_name, off_t offset, const void* bytes, size_t n,
                     Status* s) {
  Journal& j = StationJournal();
  if (!j.Holding()) return false;
  *s = j.Write({fd, dos_name}, static_cast<uint64_t>(offset), bytes, n);
  return true;
}

void Unmap(Mapping& mapping, char*& map, off_t& size) {
  mapping.Unmap();
  map = nullptr;
  size = 0;
}

bool ParseInt(std::string_view t, long* out) {
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    i = 1;
  }
  // Nine digits at most, leading zeros included, so the sum below cannot overflow even a 32-bit
  // long. A sign with no digit after it fails here too, and *out keeps its old value on failure.
  if (i == t.size() || t.size() - i > 9) return false;
  long v = 0;
  for (; i < t.size(); i++) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *out = neg ? -v : v;
  return true;
}

// Stores a value read from a file into a caller's variable.  `quoted` marks
// a text that cannot stand for a number.
Status Assign(const ValueRef& ref, Value::Kind stored, const std::string& text,
              const Decimal& number, bool quoted, const std::string& where) {
  // The variable's kind decides, not the stored one. A number read into a text variable becomes
  // its digits, and a text that parses as a number, or is blank, may go into a numeric variable.
  switch (ref.kind()) {
    case Value::kText:
      ref.SetText(stored == Value::kText ? text : number.ToText());
      return Status::OK();
    case Value::kDecimal:
      if (stored == Value::kText && quoted) {
        return Status::Damaged(where + ": a text \"" + text + "\" where a number belongs");
      }
      ref.SetDecimal(number);
      return Status::OK();
    case Value::kInt: {
      if (stored == Value::kText && quoted) {
        return Status::Damaged(where + ": a text \"" + text + "\" where a number belongs");
      }
      int16_t v;
      // A stored decimal must also be whole, so N2.5; is refused for an integer variable. A
      // numeric text has just ToInt16's own test to pass.
      if (!number.ToInt16(&v) || (stored == Value::kDecimal && !number.IsInteger())) {
        return Status::Damaged(where + ": " + number.ToText() + " is not a 16-bit integer");
      }
      ref.SetInt(v);
      return Status::OK();
    }
  }
  return Status::OK();
}

std::string Damaged(const std::string& dos_name) { return "File " + dos_name + " is damaged"; }

// A failure of the file port as the file layer hands it on: kIoError (also
// for an errno the port would call kNotFound), naming the DOS name.
Status AsIoError(const Status& s, const std::string& dos_name, const char* operation) {
  return Status::Failure(Status::kIoError, dos_name, operation,
                         s.error_number() != 0 ? ErrnoReason(s.error_number()) : s.reason());
}

}  // namespace

Status FileLayer::Failed(Status failure) const {
  ++io_failures_;
  last_io_failure_ = failure;
  if (reporter_ != nullptr) reporter_->Report(IoErrorReport(failure));
  return failure;
}

// Writes all n bytes.  A record write that fails part-way through extending
// its file (disk full, file size limit) first cuts the file back to its old
// length, so no half-written record is left; the failure names the file.
//
// With track_size (a channel's record writes), a write that ends within the
// size the channel has already seen needs no fstat first: it overwrites
// bytes already in the file.  Files only become shorter under a dead
// station's undone add or in file recovery, so should such a write still
// fail and leave the file ending inside its record, the file is cut back
// to the record's start.
Status FileLayer::WriteAll(Channel* c, const char* data, size_t n, off_t offset, bool positional,
                           bool track_size) {
  const int fd = c->fd;
  const std::string& what = c->dos_name;
  off_t* size_seen = track_size ? &c->size_seen : nullptr;
  const off_t end = offset + static_cast<off_t>(n);
  off_t old_size = -1;
  const bool within = positional && size_seen != nullptr && end <= *size_seen;
  struct stat st;
  if (positional && !within && fstat(fd, &st) == 0) {
    old_size = st.st_size;
    if (size_seen != nullptr) *size_seen = st.st_size;
  }
  File file = File::Borrow(fd, what);
  Status s = positional ? file.WriteAt(static_cast<uint64_t>(offset), data, n)
                        : file.Write(std::string_view(data, n));
  if (s.ok()) {
    if (size_seen != nullptr && end > *size_seen) *size_seen = end;
    return s;
  }
  const int err = s.error_number();
  std::string reason = err == 0 ? std::string("short write") : ErrnoReason(err);
  off_t cut = -1;
  if (old_size >= 0 && end > old_size) cut = old_size;
  if (within && fstat(fd, &st) == 0 && st.st_size > offset && st.st_size < end) cut = offset;
  if (cut >= 0 && !File::Borrow(fd, what).Truncate(static_cast<uint64_t>(cut)).ok()) {
    reason += ", and the file could not be cut back to its old length";
  }
  if (size_seen != nullptr) *size_seen = -1;
  return Failed(Status::Failure(Status::kIoError, what, "write", reason));
}

// Reads up to n bytes at offset; *got is the count read.
Status FileLayer::ReadAt(const Channel* c, char* data, size_t n, off_t offset, size_t* got) const {
  *got = 0;
  Status s = File::Borrow(c->fd, c->dos_name).ReadAt(static_cast<uint64_t>(offset), data, n, got);
  // The end of the file gives a short count, not a failure.
  return s.ok() ? s : Failed(AsIoError(s, c->dos_name, "read"));
}

// ---- Field ----

std::string Field::Get() const {
  // A field that DefineFields has not bound yet reads as an empty string, and Set ignores it.
  if (buffer_ == nullptr) return std::string();
  std::string out(static_cast<size_t>(width_), ' ');
  for (int i = 0; i < width_; i++) {
    size_t at = static_cast<size_t>(offset_ + i);
    // The buffer can be shorter than the field expects, for instance after its channel was
    // reopened for text, which empties it. Positions past its end read as blanks, so the result
    // still has the full width.
    out[static_cast<size_t>(i)] = at < buffer_->size() ? (*buffer_)[at] : ' ';
  }
  return out;
}

// Overwrites the whole field: with width 5, "AB" is stored as "AB" and three blanks, and "ABCDEFG"
// as "ABCDE". Only the buffer changes; PutRecord brings it to the file.
void Field::Set(std::string_view bytes) {
  if (buffer_ == nullptr) return;
  for (int i = 0; i < width_; i++) {
    size_t at = static_cast<size_t>(offset_ + i);
    if (at >= buffer_->size()) break;
    (*buffer_)[at] = static_cast<size_t>(i) < bytes.size() ? bytes[static_cast<size_t>(i)] : ' ';
  }
}

void PutLeft(Field& field, std::string_view text) { field.Set(text); }

void PutRight(Field& field, std::string_view text) {
  size_t w = static_cast<size_t>(field.width());
  // A text that is too long keeps its left end: at width 5, "123456" becomes "12345", while "42"
  // gets three blanks in front.
  if (text.size() >= w) {
    field.Set(text.substr(0, w));
  } else {
    field.Set(std::string(w - text.size(), ' ') + std::string(text));
  }
}

// Low byte first, whatever the machine's own byte order: 258 (hex 0102) gives the bytes 2 and 1.
// Going through uint16_t makes the shift well defined for negative values.
std::string EncodeInt16(int16_t value) {
  uint16_t u = static_cast<uint16_t>(value);
  std::string out(2, '\0');
  out[0] = static_cast<char>(u & 0xff);
  out[1] = static_cast<char>(u >> 8);
  return out;
}

int16_t DecodeInt16(std::string_view bytes) {
  // The cast to unsigned char stops a byte of 128 or more from being sign-extended, which would
  // fill the high half with ones. Missing bytes count as zero.
  uint16_t lo = bytes.size() > 0 ? static_cast<unsigned char>(bytes[0]) : 0;
  uint16_t hi = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
  return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

// ---- Free file operations ----

bool FileExists(std::string_view dos_name) {
  qz::HostPath hp = ResolveDosName(dos_name);
  struct stat st;
  return hp.ok && stat(hp.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSize(std::string_view dos_name) {
  qz::HostPath hp = ResolveDosName(dos_name);
  struct stat st;
  // Zero stands for a missing file, an unusable name or a directory as well as for an empty file;
  // use FileExists to tell them apart.
  if (!hp.ok || stat(hp.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

Status EraseFile(std::string_view dos_name) {
  qz::HostPath hp = ResolveDosName(dos_name);
  if (!hp.ok) return Status::Invalid(hp.error);
  Status removed = RemoveFile(hp.path);
  if (!removed.ok()) {
    if (removed.IsNotFound()) return Status::NotFound("File " + Quote(dos_name) + " Not Found");
    return AsIoError(removed, std::string(dos_name), "remove");
  }
  return Status::OK();
}

Status FileLayer::EraseFile(std::string_view dos_name) {
  Status s = qz::EraseFile(dos_name);
  return s.IsIoError() ? Failed(s) : s;
}

// ---- FileLayer ----

FileLayer::FileLayer() { TreatSizeLimitAsWriteError(); }

FileLayer::~FileLayer() { CloseAllFiles(); }

// Null means either a number out of range or a channel that is not open. Callers rely on this and
// test for null instead of checking the range again.
FileLayer::Channel* FileLayer::Get(int channel) {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  return channels_[static_cast<size_t>(channel)].get();
}

const FileLayer::Channel* FileLayer::Get(int channel) const {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  return channels_[static_cast<size_t>(channel)].get();
}

namespace {

Status CheckFreeChannel(int channel, bool open) {
  // The range is tested first because Get returns null for a bad number too, so open is false for
  // it and channel 0 would pass as free.
  if (channel < 1 || channel > FileLayer::kMaxChannel) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not a valid channel");
  }
  if (open) return Status::Invalid("Channel " + std::to_string(channel) + " is already open");
  return Status::OK();
}

}  // namespace

Status FileLayer::CheckRecoveryFinished(std::string_view dos_name) const {
  // The recovery list's existence is the mark that a recovery is unfinished. Without it the file
  // is open to all comers as far as this check goes.
  if (!FileExists(RecoveryListName(dos_name))) return Status::OK();
  // The station recovering the file holds it non-shareable.
  qz::HostPath hp = ResolveDosName(dos_name);
  // The lock table is this process's own, so an exclusive lock found there means that this station
  // is the one doing the recovery.
  if (hp.ok && OfdLockTable::ForProcess().IsExclusive(hp.path)) return Status::OK();
  return Status::Busy("Recovery Of " + std::string(dos_name) + " Not Finished - Run File Recovery");
}

Status FileLayer::OpenRecordFile(int channel, std::string_view dos_name, int record_length) {
  Status s = CheckFreeChannel(channel, Get(channel) != nullptr);
  if (!s.ok()) return s;
  if (record_length < 1 || record_length > kMaxRecord) {
    return Status::Invalid("Record length " + std::to_string(record_length) + " of file " +
                           std::string(dos_name) + " is not valid");
  }
  qz::HostPath hp = ResolveDosName(dos_name);
  if (!hp.ok) return Status::Invalid(hp.error);
  auto c = std::make_unique<Channel>();
  c->kind = Channel::kRecord;
  c->dos_name = std::string(dos_name);
  c->host_path = hp.path;
  c->record_length = record_length;
  // Never through a symbolic link at the name (a dangling one would have
  // the file created wherever it points).
  {
    File f;
    Status opened = OpenFile(hp.path, OpenOptions::CreateOrOpen(), &f);
    if (!opened.ok()) {
      const int err = opened.error_number();
      if (err == EACCES || err == EROFS) {
        c->read_only = OpenFile(hp.path, OpenOptions::Read(), &f).ok();
      }
      if (!f.is_open()) {
        return Failed(Status::Failure(Status::kIoError, c->dos_name, "open", opened.reason()));
      }
    }
    c->fd = f.Release();
  }
  Status held = NoteFileOpened(hp.path, &c->hold);
  if (!held.ok()) {
    close(c->fd);
    if (held.code() == Status::kBusy) {
      return Status::Busy("File " + c->dos_name + " is in use by another station");
    }
    return Failed(Status::Failure(Status::kIoError, c->dos_name, "lock", held.reason()));
  }
  c->held = true;
  // A recovery of this file that was cut off left it half rebuilt: only the
  // station recovering it works on it until file recovery has put the old
  // state back.  Looked at under the hold, so that a recovery starting now
  // either finds this station in the file or has its list there already.
  s = CheckRecoveryFinished(dos_name);
  if (!s.ok()) {
    NoteFileClosed(c->hold);
    close(c->fd);
    return s;
  }
  std::string& buf = buffers_[static_cast<size_t>(channel)];
  buf.assign(static_cast<size_t>(record_length), ' ');
  channels_[static_cast<size_t>(channel)] = std::move(c);
  return Status::OK();
}

Status FileLayer::OpenTextInput(int channel, std::string_view dos_name) {
  Status s = CheckFreeChannel(channel, Get(channel) != nullptr);
  if (!s.ok()) return s;
  qz::HostPath hp = ResolveDosName(dos_name);
  if (!hp.ok) return Status::Invalid(hp.error);
  File in;
  Status opened = OpenFile(hp.path, OpenOptions::Read(), &in);
  if (!opened.ok()) {
    if (opened.IsNotFound())
      return Status::NotFound("File " + std::string(dos_name) + " Not Found");
    return Failed(
        Status::Failure(Status::kIoError, std::string(dos_name), "open", opened.reason()));
  }
  auto c = std::make_unique<Channel>();
  c->kind = Channel::kTextIn;
  c->dos_name = std::string(dos_name);
  c->host_path = hp.path;
  Status read = in.ReadAll(&c->text);
  if (!read.ok()) {
    return Failed(AsIoError(read, c->dos_name, "read"));
  }
  buffers_[static_cast<size_t>(channel)].clear();
  channels_[static_cast<size_t>(channel)] = std::move(c);
  return Status::OK();
}

Status FileLayer::OpenTextOutput(int channel, std::string_view dos_name) {
  Status s = CheckFreeChannel(channel, Get(channel) != nullptr);
  if (!s.ok()) return s;
  qz::HostPath hp = ResolveDosName(dos_name);
  if (!hp.ok) return Status::Invalid(hp.error);
  OpenOptions o = OpenOptions::CreateOrOpen();
  o.truncate = true;
  File out;
  Status opened = OpenFile(hp.path, o, &out);
  if (!opened.ok()) {
    return Failed(
        Status::Failure(Status::kIoError, std::string(dos_name), "open", opened.reason()));
  }
  const int fd = out.Release();
  auto c = std::make_unique<Channel>();
  c->kind = Channel::kTextOut;
  c->dos_name = std::string(dos_name);
  c->host_path = hp.path;
  c->fd = fd;
  buffers_[static_cast<size_t>(channel)].clear();
  channels_[static_cast<size_t>(channel)] = std::move(c);
  return Status::OK();
}

Status FileLayer::CloseFile(int channel) {
  Channel* c = Get(channel);
  if (c == nullptr) return Status::OK();
  std::unique_ptr<Channel> owned = std::move(channels_[static_cast<size_t>(channel)]);
  if (c->held) NoteFileClosed(c->hold);
  Unmap(c->mapping, c->map, c->map_size);
  if (c->fd >= 0 && close(c->fd) != 0 && errno != EINTR && c->kind != Channel::kTextIn) {
    return Failed(Status::Failure(Status::kIoError, c->dos_name, "close", ErrnoReason(errno)));
  }
  return Status::OK();
}

void FileLayer::MapRecords(int channel) {
  Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kRecord || c->read_only || c->map != nullptr) return;
  if (!OnLocalFileSystem(c->fd)) return;
  struct stat st;
  if (fstat(c->fd, &st) != 0 || st.st_size < c->record_length) return;
  // A stretch without blocks (a hole) would need room on its first
  // rewrite; the file is left unmapped then.
  const off_t hole = lseek(c->fd, 0, SEEK_HOLE);
  if (hole < st.st_size) return;
  const off_t size = st.st_size - st.st_size % c->record_length;
  if (!Mapping::Map(File::Borrow(c->fd, c->dos_name), 0, static_cast<size_t>(size), true,
                    &c->mapping)
           .ok())
    return;
  c->map = reinterpret_cast<char*>(c->mapping.data());
  c->map_size = size;
  c->size_seen = std::max(c->size_seen, st.st_size);
}

bool FileLayer::RecordsMapped(int channel) const {
  const Channel* c = Get(channel);
  return c != nullptr && c->map != nullptr;
}

Status FileLayer::CloseAllFiles() {
  Status first;
  for (int ch = 1; ch <= kMaxChannel; ch++) {
    Status s = CloseFile(ch);
    if (first.ok()) first = s;
  }
  return first;
}

Status FileLayer::DefineFields(int channel, const std::vector<FieldSpec>& fields, int filler) {
  Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kRecord) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not an open record file");
  }
  // The widths are summed and checked before a field is touched, so a refused layout leaves the
  // old bindings in place. A filler of 2 with widths 10 and 4 ends at 16 and puts the fields at
  // offsets 2 and 12.
  long end = filler;
  for (const FieldSpec& f : fields) {
    if (f.width < 0) return Status::Invalid("A field of negative width");
    end += f.width;
  }
  if (filler < 0 || end > c->record_length) {
    return Status::Invalid("Fields of " + std::to_string(end) + " bytes do not fit the " +
                           std::to_string(c->record_length) + "-byte records of file " +
                           c->dos_name);
  }
  int offset = filler;
  for (const FieldSpec& f : fields) {
    // The field keeps a pointer to the string, not to its bytes, so it stays right when GetRecord
    // refills the buffer. It must not be used after this FileLayer is gone.
    f.field->buffer_ = &buffers_[static_cast<size_t>(channel)];
    f.field->offset_ = offset;
    f.field->width_ = f.width;
    offset += f.width;
  }
  return Status::OK();
}

Status FileLayer::CheckRecord(const Channel* c, int channel, int record) const {
  // Callers use c without a null test of their own once this has returned OK.
  if (c == nullptr || c->kind != Channel::kRecord) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not an open record file");
  }
  if (record < 1 || record > kMaxRecord) {
    return Status::Invalid("Record number " + std::to_string(record) + " of file " + c->dos_name +
                           " is not valid");
  }
  return Status::OK();
}

Status FileLayer::GetRecord(int channel, int record) {
  Channel* c = Get(channel);
  Status s = CheckRecord(c, channel, record);
  if (!s.ok()) return s;
  std::string& buf = buffers_[static_cast<size_t>(channel)];
  buf.assign(static_cast<size_t>(c->record_length), '\0');
  off_t offset = static_cast<off_t>(record - 1) * c->record_length;
  const bool mapped = offset + c->record_length <= c->map_size;
  if (mapped) {
    // Past the end of a file cut shorter under the mapping, a page raises
    // SIGBUS, and the rest of the page that holds the new end reads as
    // zeros: a record of zeros only is asked of the file itself.
    if (CopyFromMapping(buf.data(), c->map + offset, buf.size())) {
      if (std::any_of(buf.begin(), buf.end(), [](char b) { return b != '\0'; })) {
        StationJournal().ReadHeld(c->dos_name, static_cast<uint64_t>(offset), buf.data(),
                                  buf.size());
        return Status::OK();
      }
    } else {
      c->DropMapping();
    }
    buf.assign(static_cast<size_t>(c->record_length), '\0');
  }
  size_t got = 0;
  s = ReadAt(c, buf.data(), buf.size(), offset, &got);
  if (!s.ok()) return s;
  if (mapped && got < buf.size() && c->map != nullptr) c->DropMapping();
  // A record written earlier in a step that holds its writes.
  const bool held =
      StationJournal().ReadHeld(c->dos_name, static_cast<uint64_t>(offset), buf.data(), buf.size());
  if (got == 0 && !held) {
    return Status::NotFound("Record " + std::to_string(record) + " is beyond the end of file " +
                            c->dos_name);
  }
  return Status::OK();
}

Status FileLayer::PutRecord(int channel, int record) {
  Channel* c = Get(channel);
  Status s = CheckRecord(c, channel, record);
  if (!s.ok()) return s;
  if (c->read_only) return Failed(Status::FromErrno(EACCES, c->dos_name, "write"));
  const std::string& buf = buffers_[static_cast<size_t>(channel)];
  off_t offset = static_cast<off_t>(record - 1) * c->record_length;
  if (WriteHeldByStep(c->fd, c->dos_name, offset, buf.data(), buf.size(), &s)) return s;
  s = CoverForStep(c->fd, c->dos_name, offset, buf.size());
  if (!s.ok()) return s;
  if (offset + c->record_length <= c->map_size) {
    if (CopyIntoMapping(c->map + offset, buf.data(), buf.size())) {
      NoteMappedWrite(c->fd, static_cast<uint64_t>(offset), buf.data(), buf.size());
      return Status::OK();
    }
    c->DropMapping();
  }
  return WriteAll(c, buf.data(), buf.size(), offset, true, true);
}

Status FileLayer::BackUpRecord(int channel, int record, RecordBackup* backup) const {
  const Channel* c = Get(channel);
  Status s = CheckRecord(c, channel, record);
  if (!s.ok()) return s;
  struct stat st;
  if (fstat(c->fd, &st) != 0) return Failed(Status::FromErrno(errno, c->dos_name, "stat"));
  backup->record = record;
  backup->file_size = static_cast<int64_t>(st.st_size);
  const int64_t offset = static_cast<int64_t>(record - 1) * c->record_length;
  const int64_t inside = std::min<int64_t>(c->record_length, backup->file_size - offset);
  backup->bytes.assign(static_cast<size_t>(std::max<int64_t>(inside, 0)), '\0');
  size_t got = 0;
  s = ReadAt(c, backup->bytes.data(), backup->bytes.size(), static_cast<off_t>(offset), &got);
  if (!s.ok()) return s;
  backup->bytes.resize(got);
  return Status::OK();
}

Status FileLayer::RestoreRecord(int channel, const RecordBackup& backup) {
  Channel* c = Get(channel);
  Status s = CheckRecord(c, channel, backup.record);
  if (!s.ok()) return s;
  if (c->read_only) return Failed(Status::FromErrno(EACCES, c->dos_name, "write"));
  const off_t offset = static_cast<off_t>(backup.record - 1) * c->record_length;
  s = CoverForStep(c->fd, c->dos_name, offset, static_cast<size_t>(c->record_length));
  if (!s.ok()) return s;
  if (!backup.bytes.empty()) {
    s = WriteAll(c, backup.bytes.data(), backup.bytes.size(), offset, true, false);
    if (!s.ok()) return s;
  }
  c->size_seen = -1;  // the file may be cut back below
  Unmap(c->mapping, c->map, c->map_size);
  struct stat st;
  if (fstat(c->fd, &st) != 0) return Failed(Status::FromErrno(errno, c->dos_name, "stat"));
  if (st.st_size > backup.file_size) {
    s = File::Borrow(c->fd, c->dos_name).Truncate(backup.file_size);
    if (!s.ok()) {
      return Failed(AsIoError(s, c->dos_name, "truncate"));
    }
  }
  return Status::OK();
}

namespace {

// One stored value of a value-list record, scanned from buf at *i.
struct ScannedValue {
  Value::Kind kind = Value::kText;
  std::string text;     // a text value's bytes
  Decimal number;       // an integer's or decimal's value; a numeric text's value
  bool quoted = false;  // a text that is not a number (nor blank)
};

// True when no value starts at i: the end of the record, a blank or a zero
// byte.
bool AtValueEnd(const std::string& buf, size_t i) {
  return i >= buf.size() || buf[i] == ' ' || buf[i] == '\0';
}

// Scans the value at *i and moves *i past it; false when its bytes do not
// parse.
bool ScanValue(const std::string& buf, size_t* i, ScannedValue* out) {
  // Call it only when AtValueEnd is false, as the tag is read without a bounds check. In
  // "T5:HELLOI-3;N1.5;" the first call takes the text HELLO and leaves *i at the I, the second
  // takes -3, the third 1.5.
  char tag = buf[(*i)++];
  // A text carries its length up front, so its own bytes may include colons, semicolons or blanks
  // without ending it.
  size_t stop = buf.find(tag == 'T' ? ':' : ';', *i);
  if ((tag != 'T' && tag != 'I' && tag != 'N') || stop == std::string::npos) return false;
  std::string_view body(buf.data() + *i, stop - *i);
  *i = stop + 1;
  if (tag == 'T') {
    long len;
    // The length is compared with what is left of the record, so a damaged count cannot reach past
    // the buffer. The test for a negative length must come before the cast to size_t.
    if (!ParseInt(body, &len) || len < 0 || static_cast<size_t>(len) > buf.size() - *i) {
      return false;
    }
    out->kind = Value::kText;
    out->text = buf.substr(*i, static_cast<size_t>(len));
    *i += static_cast<size_t>(len);
    out->number = Decimal();
    // "ABC" is marked as quoted; "12" and a blank text are not, so Assign lets those two into
    // numeric variables.
    out->quoted = !(Decimal::Parse(out->text, &out->number) || TrimmedText(out->text).empty());
    return true;
  }
  // GetValues reuses one ScannedValue for the whole record, so what an earlier text left behind is
  // cleared.
  out->text.clear();
  out->quoted = false;
  if (tag == 'I') {
    long v;
    if (!ParseInt(body, &v) || v < -32768 || v > 32767) return false;
    out->kind = Value::kInt;
    out->number = Decimal::FromInt(v);
    return true;
  }
  out->kind = Value::kDecimal;
  return Decimal::Parse(body, &out->number) && out->number.ok();
}

}  // namespace

Status FileLayer::GetValues(int channel, int record, const std::vector<ValueRef>& vars) {
  Status s = GetRecord(channel, record);
  // A record past the end still sets the variables: its buffer is zeros, so each gets an empty
  // text or a default number, and NotFound is returned at the end.
  bool beyond = s.IsNotFound();
  if (!s.ok() && !beyond) return s;
  const Channel* c = Get(channel);
  const std::string& buf = buffers_[static_cast<size_t>(channel)];
  // Where a value stands, for a message (made only when one is needed).
  auto where = [&](size_t n) {
    return Damaged(c->dos_name) + " (record " + std::to_string(record) + ", value " +
           std::to_string(n + 1) + ")";
  };
  size_t i = 0;
  bool at_end = false;
  ScannedValue v;
  for (size_t n = 0; n < vars.size(); n++) {
    const ValueRef& ref = vars[n];
    // Once the end is seen it holds for the remaining variables, so a record with fewer values
    // than variables is no error.
    if (!at_end && AtValueEnd(buf, i)) at_end = true;
    if (at_end) {
      Status a = Assign(ref, ref.kind(), "", Decimal(), false, std::string());
      // Run a second time just to build the message with the value's position, which spares the
      // usual case the cost of that string.
      if (!a.ok()) return Assign(ref, ref.kind(), "", Decimal(), false, where(n));
      continue;
    }
    // Variables before the damaged value have already been changed by now.
    if (!ScanValue(buf, &i, &v)) return Status::Damaged(where(n));
    Status a = Assign(ref, v.kind, v.text, v.number, v.quoted, std::string());
    if (!a.ok()) return Assign(ref, v.kind, v.text, v.number, v.quoted, where(n));
  }
  return beyond ? s : Status::OK();
}

Status FileLayer::GetAllValues(int channel, int record, std::vector<Value>* values) {
  values->clear();
  Status s = GetRecord(channel, record);
  if (!s.ok()) return s;
  const Channel* c = Get(channel);
  const std::string& buf = buffers_[static_cast<size_t>(channel)];
  size_t i = 0;
  while (!AtValueEnd(buf, i)) {
    ScannedValue v;
    if (!ScanValue(buf, &i, &v)) {
      // Counted from 1 and taken before the list is cleared, so that the message names the right
      // value. The caller gets no partial list.
      const size_t bad = values->size() + 1;
      values->clear();
      return Status::Damaged(Damaged(c->dos_name) + " (record " + std::to_string(record) +
                             ", value " + std::to_string(bad) + ")");
    }
    switch (v.kind) {
      case Value::kText:
        values->push_back(Value(v.text));
        break;
      case Value::kInt: {
        int16_t n = 0;
        // The result needs no test, as ScanValue has already refused integers outside 16 bits.
        v.number.ToInt16(&n);
        values->push_back(Value(static_cast<int>(n)));
        break;
      }
      case Value::kDecimal:
        values->push_back(Value(v.number));
        break;
    }
  }
  return Status::OK();
}

Status FileLayer::PutValues(int channel, int record, const std::vector<Value>& values) {
  Channel* c = Get(channel);
  Status s = CheckRecord(c, channel, record);
  if (!s.ok()) return s;
  std::string out;
  for (const Value& v : values) {
    switch (v.kind()) {
      case Value::kText:
        out += "T" + std::to_string(v.text().size()) + ":" + v.text();
        break;
      case Value::kInt:
        if (v.int_value() < -32768 || v.int_value() > 32767) {
          return Status::Invalid("The integer " + std::to_string(v.int_value()) +
                                 " does not fit in 16 bits (file " + c->dos_name + ")");
        }
        out += "I" + std::to_string(v.int_value()) + ";";
        break;
      case Value::kDecimal:
        if (!v.decimal().ok()) {
          return Status::Invalid("An overflowed number cannot be written (file " + c->dos_name +
                                 ")");
        }
        out += "N" + v.decimal().ToText() + ";";
        break;
    }
  }
  if (out.size() > static_cast<size_t>(c->record_length)) {
    return Status::TooLong("Record " + std::to_string(record) + " of file " + c->dos_name +
                           " would need " + std::to_string(out.size()) + " bytes, but holds " +
                           std::to_string(c->record_length));
  }
  if (c->read_only) return Failed(Status::FromErrno(EACCES, c->dos_name, "write"));
  out.resize(static_cast<size_t>(c->record_length), ' ');
  off_t offset = static_cast<off_t>(record - 1) * c->record_length;
  if (WriteHeldByStep(c->fd, c->dos_name, offset, out.data(), out.size(), &s)) return s;
  s = CoverForStep(c->fd, c->dos_name, offset, out.size());
  if (!s.ok()) return s;
  if (offset + c->record_length <= c->map_size) {
    if (CopyIntoMapping(c->map + offset, out.data(), out.size())) {
      NoteMappedWrite(c->fd, static_cast<uint64_t>(offset), out.data(), out.size());
      return Status::OK();
    }
    c->DropMapping();
  }
  return WriteAll(c, out.data(), out.size(), offset, true, true);
}

namespace {

// Scans the text-control-file value at *p of t and moves *p past its
// delimiter (a comma or one line end).  *line_end tells that the delimiter
// was a line end (or the end of the text).  False when no value is left.
bool ScanTextValue(const std::string& t, size_t* pos, std::string* value, bool* quoted,
                   bool* line_end) {
  size_t& p = *pos;
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) p++;
  // The byte 1A ends the text even if more bytes follow. The position stays on it, so later calls
  // stop here as well.
  if (p >= t.size() || t[p] == '\x1a') return false;
  value->clear();
  *quoted = false;
  auto at_line_end = [&] {
    return p >= t.size() || t[p] == '\r' || t[p] == '\n' || t[p] == '\x1a';
  };
  if (t[p] == '"') {
    *quoted = true;
    p++;
    while (!at_line_end() && t[p] != '"') value->push_back(t[p++]);
    // The closing quote may be missing; the value then ends with its line.
    if (p < t.size() && t[p] == '"') p++;
    while (!at_line_end() && t[p] != ',') p++;  // anything before the comma is ignored
  } else {
    while (!at_line_end() && t[p] != ',') value->push_back(t[p++]);
    *value = RightTrimmedText(*value);
    while (!value->empty() && value->back() == '\t') value->pop_back();
  }
  *line_end = true;
  // A line holding "a,b" in quotes and then , 7 gives the text a,b with *line_end false and then 7
  // with it true. After a comma at the very end of a line, the next call returns an empty value.
  if (p < t.size()) {
    if (t[p] == ',') {
      p++;
      *line_end = false;
    } else if (t[p] == '\r') {
      p++;
      // A carriage return and line feed count as one line end; left behind, the line feed would be
      // read as an extra empty value.
      if (p < t.size() && t[p] == '\n') p++;
    } else if (t[p] == '\n') {
      p++;
    }
  }
  return true;
}

}  // namespace

Status FileLayer::ReadText(int channel, const std::vector<ValueRef>& vars) {
  Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kTextIn) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not open for text input");
  }
  // Line ends are not looked at: the variables may take their values from several lines, and the
  // next read goes on right after the last value, even in the middle of a line.
  for (const ValueRef& ref : vars) {
    std::string value;
    bool quoted = false, line_end = false;
    if (!ScanTextValue(c->text, &c->pos, &value, &quoted, &line_end)) {
      return Status::Damaged(Damaged(c->dos_name) + " (it ends before all its values are read)");
    }
    Decimal d;
    // A number in quotes is a text here and is refused for a numeric variable, whereas value-list
    // records accept a numeric text. An empty value without quotes counts as a number.
    bool numeric = !quoted && (value.empty() || Decimal::Parse(value, &d));
    if (!numeric && ref.kind() != Value::kText) {
      return Status::Damaged(Damaged(c->dos_name) + " (a text \"" + value +
                             "\" where a number belongs)");
    }
    Status a = Assign(ref, Value::kText, value, d, !numeric, Damaged(c->dos_name));
    if (!a.ok()) return a;
  }
  return Status::OK();
}

Status FileLayer::ReadTextLine(int channel, std::vector<std::string>* values) {
  values->clear();
  Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kTextIn) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not open for text input");
  }
  std::string value;
  bool quoted = false, line_end = false;
  // line_end is tested first, so the scan does not run on into the next line.
  while (!line_end && ScanTextValue(c->text, &c->pos, &value, &quoted, &line_end)) {
    values->push_back(value);
  }
  // A blank line yields one empty value, so an empty list can only mean that the text has ended.
  if (values->empty()) return Status::NotFound("End of file " + c->dos_name);
  return Status::OK();
}

Status FileLayer::WriteText(int channel, const std::vector<Value>& values) {
  Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kTextOut) {
    return Status::Invalid("Channel " + std::to_string(channel) + " is not open for text output");
  }
  std::string line;
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) line += ",";
    const Value& v = values[i];
    switch (v.kind()) {
      case Value::kText:
        if (v.text().find_first_of("\"\r\n") != std::string::npos) {
          return Status::Invalid(
              "A text holding a double quote or a line end cannot be written "
              "to file " +
              c->dos_name);
        }
        line += "\"" + v.text() + "\"";
        break;
      case Value::kInt:
        line += std::to_string(v.int_value());
        break;
      case Value::kDecimal:
        if (!v.decimal().ok()) {
          return Status::Invalid("An overflowed number cannot be written (file " + c->dos_name +
                                 ")");
        }
        line += v.decimal().ToText();
        break;
    }
  }
  line += "\r\n";
  return WriteAll(c, line.data(), line.size(), 0, false, false);
}

bool FileLayer::IsOpen(int channel) const { return Get(channel) != nullptr; }

int FileLayer::Fd(int channel) const {
  const Channel* c = Get(channel);
  // Also -1 for an open text input channel, whose file was closed once it had been read; use
  // IsOpen to ask whether a channel is open.
  return c ? c->fd : -1;
}

std::string FileLayer::HostPath(int channel) const {
  const Channel* c = Get(channel);
  return c ? c->host_path : std::string();
}

std::string FileLayer::DosName(int channel) const {
  const Channel* c = Get(channel);
  return c ? c->dos_name : std::string();
}

int FileLayer::RecordLength(int channel) const {
  const Channel* c = Get(channel);
  return c && c->kind == Channel::kRecord ? c->record_length : 0;
}

int64_t FileLayer::RecordCount(int channel) const {
  const Channel* c = Get(channel);
  if (c == nullptr || c->kind != Channel::kRecord) return 0;
  struct stat st;
  if (fstat(c->fd, &st) != 0) {
    (void)Failed(Status::FromErrno(errno, c->dos_name, "stat"));
    return 0;
  }
  return static_cast<int64_t>(st.st_size) / c->record_length;
}

std::string& FileLayer::RecordBuffer(int channel) {
  if (channel < 1 || channel > kMaxChannel) {
    buffers_[0].clear();  // slot 0 is never a channel: an empty buffer
    return buffers_[0];
  }
  // The caller gets the live buffer that fields point into. PutRecord writes it at its current
  // size, so its length must stay the record length.
  return buffers_[static_cast<size_t>(channel)];
}

bool FileLayer::LookupChannel(int channel, ChannelFile* file) const {
  const Channel* c = Get(channel);
  if (c == nullptr) return false;
  file->dos_name = c->dos_name;
  file->host_path = c->host_path;
  // The identity means something only when this flag is true; text channels are opened without a
  // hold and leave it at its default.
  file->has_identity = c->held;
  file->identity = c->hold;
  return true;
}

}  // namespace qz
