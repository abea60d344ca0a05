// The file port over POSIX: open without following links, exclusive
// creates and files named when whole, whole reads and writes, syncs of
// files and directories, renames and removes, guarded shared mappings, the
// sync policy and the recording hook.
#include "platform/file_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <climits>

#include "platform/file_log.h"
#include "platform/shared_mapping.h"

namespace qz {

// ELOOP gets its own wording because OpenFailure also turns an exclusive create that met a link
// into ELOOP, so both cases read alike. An errno without a case here falls back to the C library's
// text.
std::string ErrnoReason(int err) {
  switch (err) {
    case ENOSPC:
      return "disk full";
    case EACCES:
      return "permission denied";
    case EFBIG:
      return "file size limit reached";
    case ELOOP:
      return "is a symbolic link";
    default:
      return std::strerror(err);
  }
}

namespace file_port_internal {
// Constant-initialized, so it is already null before any dynamic initializer runs, g_file_log's
// included; a hook installed that early is not reset later.
FileObserver* g_observer = nullptr;
}

namespace {
// The recording mode: QZ_FILE_LOG names the log every change goes to.
const bool g_file_log = [] {
  // This runs while static objects are set up, before main. An unset or empty variable starts no
  // log.
  const char* path = std::getenv("QZ_FILE_LOG");
  return path != nullptr && *path != '\0' && StartFileLog(path);
}();
}  // namespace

namespace {

FileObserver* Observer() { return file_port_internal::g_observer; }

// The names the recording hook is given are absolute and as the kernel has
// them, so that every process of a run names a file alike: a descriptor's
// file by its /proc link (an unnamed file reads "DIR/#INODE (deleted)"), a
// name by its directory's real path.
std::string FdName(int fd, const std::string& fallback) {
  char buf[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(self.c_str(), buf, sizeof buf);
  // readlink writes no terminating zero, so the string is built from the returned length.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : fallback;
}

// Only the directory part is resolved: the last component may itself be a link, or may already be
// gone when an unlink or rename is recorded. With "a" really at /srv/a, "a/b" gives "/srv/a/b";
// "b" is resolved against "."; "/b" stays "/b", the root getting no second slash.
std::string PathName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return path;
  std::string real = buf;
  return (real == "/" ? real : real + "/") + base;
}

std::string DirName(const std::string& dir) {
  char buf[PATH_MAX];
  return ::realpath(dir.c_str(), buf) == nullptr ? dir : std::string(buf);
}

// -1: not read yet; 0 / 1: the policy.
std::atomic<int> g_sync{-1};

Status Errno(int err, const std::string& file, const char* operation) {
  return Status::FromErrno(err, file, operation);
}

// A failure of an open or create that met a symbolic link: ELOOP from
// O_NOFOLLOW, or EEXIST from O_EXCL on a (dangling) link.
Status OpenFailure(int err, const std::string& path) {
  // lstat may overwrite errno, which is why the caller's value comes in as err. The link test runs
  // first: it rewrites EEXIST to ELOOP, so "already exists" is left for names that hold something
  // other than a link.
  struct stat st {};
  if (err == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
  if (err == EEXIST) return Status::Failure(Status::kIoError, path, "create", "already exists");
  return Errno(err, path, "open");
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The umask can only be read by setting it, so it is put to 0 and restored at once. NewFile needs
// the value because it sets the mode with fchmod, which does not apply the umask; a mask of 022
// gives 0644.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// An array rather than a pointer, so that sizeof gives the length at compile time: 8 with the
// terminating zero, hence the "- 1" wherever the 7 characters are meant.
constexpr char kTempMark[] = ".qztmp.";

// A fresh temporary name beside path: "." + base + ".qztmp." + six letters.
std::string TemporaryNameFor(const std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char r[6] = {};
  // When the kernel gives fewer than six random bytes, process id, clock and a counter are mixed
  // instead; the counter sets apart two calls in one process at the same clock reading.
  if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    static std::atomic<unsigned> counter{0};
    unsigned v =
        static_cast<unsigned>(getpid()) * 2654435761u ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter++ * 40503u);
    for (unsigned char& c : r) c = static_cast<unsigned char>(v >>= 5);
  }
  std::string dir = DirectoryOf(path);
  // A bare name stays bare: "data" gives ".data.qztmp." plus letters, while "a/data" gives
  // "a/.data.qztmp." plus letters. The root is rebuilt below, since dir + "/" would start with two
  // slashes.
  std::string name = (dir == "." && path.find('/') == std::string::npos ? "" : dir + "/") + "." +
                     BaseOf(path) + kTempMark;
  if (dir == "/") name = "/." + BaseOf(path) + kTempMark;
  for (unsigned char c : r) name.push_back(kLetters[c % (sizeof kLetters - 1)]);
  return name;
}

// The lock a temporary's maker holds on its first byte for as long as it
// lives (an open-file-description lock: dropped by the kernel at a kill).
bool LockTemporary(int fd, bool wait) {
  // Zeroed because the kernel requires l_pid to be 0 for open-file-description locks.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Tells apart the pseudo names that NewFile::Begin gives to unnamed files within one process.
std::atomic<unsigned> g_unnamed_counter{0};
bool g_unnamed_off = false;

}  // namespace

// ---------------------------------------------------------------------------

bool SyncWanted() {
  int v = g_sync.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* s = std::getenv("QZ_SYNC");
    v = s != nullptr && std::strcmp(s, "1") == 0 ? 1 : 0;
    int expected = -1;
    // Another thread may have stored a policy since the load. The exchange then fails and puts the
    // stored value into expected, so every caller goes by that one.
    if (!g_sync.compare_exchange_strong(expected, v)) v = expected;
  }
  return v == 1;
}

void SetSyncWanted(bool wanted) { g_sync.store(wanted ? 1 : 0); }

void SetUnnamedFilesForTesting(bool allowed) { g_unnamed_off = !allowed; }

void SetFileObserver(FileObserver* observer) { file_port_internal::g_observer = observer; }

// ---------------------------------------------------------------------------
// File

File::~File() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), owned_(other.owned_), path_(std::move(other.path_)) {
  // With -1 here the source's destructor closes nothing, so the descriptor has one owner.
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = other.fd_;
    owned_ = other.owned_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

// Relies on owned_ being true by default; Borrow goes through here and then clears it.
File File::Adopt(int fd, std::string path) {
  File f;
  f.fd_ = fd;
  f.path_ = std::move(path);
  return f;
}

File File::Borrow(int fd, std::string path) {
  File f = Adopt(fd, std::move(path));
  f.owned_ = false;
  return f;
}

// Reaching the end of the file is success with *got below n; ReadExactAt turns that into an error.
// On a failure *got still tells how many bytes arrived before it.
Status File::ReadAt(uint64_t offset, void* dst, size_t n, size_t* got) const {
  size_t done = 0;
  auto* p = static_cast<char*>(dst);
  while (done < n) {
    // pread leaves the file's own position alone, so this does not disturb Read or Write on the
    // same descriptor.
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return Errno(errno, path_, "read");
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if (got) *got = done;
  return Status::OK();
}

Status File::Read(void* dst, size_t n, size_t* got) {
  *got = 0;
  // Loops only over interruptions. A short read is handed back as it is, since waiting for more
  // could block on a pipe or terminal.
  while (true) {
    ssize_t r = ::read(fd_, dst, n);
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return Status::OK();
    }
    if (errno != EINTR) return Errno(errno, path_, "read");
  }
}

Status File::ReadExactAt(uint64_t offset, void* dst, size_t n) const {
  size_t got = 0;
  Status s = ReadAt(offset, dst, n, &got);
  // A read error keeps its own Status; only a clean end of file before n bytes counts as damage.
  if (s.ok() && got < n) return Status::Failure(Status::kDamaged, path_, "read", "short read");
  return s;
}

Status File::ReadAll(std::string* bytes) const {
  bytes->clear();
  uint64_t size = 0;
  Status s = Size(&size);
  if (!s.ok()) return s;
  // The size is only a first guess. If the file shrank meanwhile, the resize to got below drops
  // the unread tail.
  bytes->resize(static_cast<size_t>(size));
  size_t got = 0;
  s = ReadAt(0, bytes->data(), bytes->size(), &got);
  bytes->resize(got);
  // A file that grew meanwhile: read on to its end.
  while (s.ok()) {
    char buf[65536];
    size_t more = 0;
    // At least one read past the expected size is made; zero bytes from it is what ends the loop.
    // A failed read also ends it, keeping the bytes gathered so far.
    s = ReadAt(bytes->size(), buf, sizeof buf, &more);
    if (more == 0) break;
    bytes->append(buf, more);
  }
  return s;
}

Status File::WriteAt(uint64_t offset, const void* src, size_t n) {
  size_t done = 0;
  const auto* p = static_cast<const char*>(src);
  while (done < n) {
    ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      // Saved before the observer runs, because FdName's readlink and the hook itself may change
      // errno.
      int err = errno;
      // The first done bytes are already in the file, so they are recorded even though the call as
      // a whole fails.
      if (done > 0 && Observer())
        Observer()->OnWrite(FdName(fd_, path_), offset, std::string_view(p, done));
      return Errno(err, path_, "write");
    }
    // Without this a write that makes no progress would loop forever.
    if (w == 0) return Errno(EIO, path_, "write");
    done += static_cast<size_t>(w);
  }
  if (Observer()) Observer()->OnWrite(FdName(fd_, path_), offset, std::string_view(p, n));
  return Status::OK();
}

Status File::Write(std::string_view bytes) {
  // The position before, for the recording (a device or pipe has none).
  off_t at = Observer() ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Errno(errno, path_, "write");
    }
    if (w == 0) return Errno(EIO, path_, "write");
    done += static_cast<size_t>(w);
  }
  // A negative position means a pipe or terminal that can not seek; its writes are not recorded.
  if (Observer() && at >= 0) {
    // In append mode the position before the write says nothing about where the bytes land, so the
    // start is worked out from the end. Appending 20 bytes to a 100-byte file just opened leaves
    // the position at 120, and the record says 100, not 0.
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    uint64_t start =
        end >= 0 ? static_cast<uint64_t>(end) - bytes.size() : static_cast<uint64_t>(at);
    Observer()->OnWrite(FdName(fd_, path_), start, bytes);
  }
  return Status::OK();
}

Status File::Truncate(uint64_t length) {
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return Errno(errno, path_, "truncate");
  }
  if (Observer()) Observer()->OnTruncate(FdName(fd_, path_), length);
  return Status::OK();
}

Status File::Sync() {
  if (::fsync(fd_) != 0) return Errno(errno, path_, "sync");
  if (Observer()) Observer()->OnSync(FdName(fd_, path_), 0, FileObserver::kWholeFile);
  return Status::OK();
}

// Recorded exactly like Sync, as a whole-file sync; the log does not tell the two apart.
Status File::DataSync() {
  if (::fdatasync(fd_) != 0) return Errno(errno, path_, "sync");
  if (Observer()) Observer()->OnSync(FdName(fd_, path_), 0, FileObserver::kWholeFile);
  return Status::OK();
}

Status File::Size(uint64_t* size) const {
  struct stat st {};
  Status s = Stat(&st);
  *size = s.ok() ? static_cast<uint64_t>(st.st_size) : 0;
  return s;
}

Status File::Stat(struct stat* st) const {
  if (::fstat(fd_, st) != 0) return Errno(errno, path_, "stat");
  return Status::OK();
}

Status File::Close() {
  if (fd_ < 0) return Status::OK();
  int fd = fd_;
  // Cleared before the close, so that neither a second Close nor the destructor closes a number
  // the system may have handed out again, even when this close fails.
  fd_ = -1;
  if (!owned_) return Status::OK();
  // EINTR counts as closed: Linux has freed the descriptor by then, and a retry could hit another
  // thread's new file.
  if (::close(fd) != 0 && errno != EINTR) return Errno(errno, path_, "close");
  return Status::OK();
}

// Also ends the File's own claim: is_open turns false and the destructor leaves the descriptor
// alone.
int File::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Whatever file held is closed first, and it is filled only at the very end, so after any failure
// it is a closed File. Options combine in one direction only: write_only matters only with write,
// and exclusive only with create.
Status OpenFile(const std::string& path, const OpenOptions& o, File* file) {
  file->Close();
  if (path.empty()) return Errno(ENOENT, path, "open");
  int flags = (o.write ? (o.write_only ? O_WRONLY : O_RDWR) : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  if (!o.follow_links) flags |= O_NOFOLLOW;
  if (o.create) flags |= O_CREAT;
  if (o.create && o.exclusive) flags |= O_EXCL;
  if (o.truncate) flags |= O_TRUNC;
  if (o.append) flags |= O_APPEND;
  // A FIFO at a store file's name must not hang the open: opened without
  // waiting, then refused below.
  if (!o.special_ok) flags |= O_NONBLOCK;
  // Whether the open creates the file, for the recording.
  const bool existed = Observer() && o.create && NameExists(path);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, o.mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenFailure(errno, path);
  // Adopted at once, so that each refusal below closes the descriptor through f's destructor.
  File f = File::Adopt(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Errno(errno, path, "open");
  // A read-only open of a directory succeeds, so it has to be caught here. It is refused even with
  // special_ok.
  if (S_ISDIR(st.st_mode)) return Errno(EISDIR, path, "open");
  if (!o.special_ok) {
    if (!S_ISREG(st.st_mode))
      return Status::Failure(Status::kIoError, path, "open", "is not a regular file");
    // O_NONBLOCK was only there to keep the open from waiting; it is taken off again so that
    // callers get an ordinary blocking descriptor.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  if (Observer()) {
    // existed was sampled before the open, as afterwards the name is there in either case. A new
    // file opened with truncate yields two records, the create and then a truncate to 0.
    if (o.create && !existed) Observer()->OnCreate(PathName(path));
    if (o.truncate) Observer()->OnTruncate(PathName(path), 0);
  }
  *file = std::move(f);
  return Status::OK();
}

Status OpenDirectory(const std::string& path, File* dir) {
  dir->Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return OpenFailure(errno, path);
  *dir = File::Adopt(fd, path);
  return Status::OK();
}

Status ReadFileWhole(const std::string& path, std::string* bytes) {
  File f;
  Status s = OpenFile(path, OpenOptions::Read(), &f);
  if (!s.ok()) return s;
  return f.ReadAll(bytes);
}

// ---------------------------------------------------------------------------
// NewFile

NewFile::NewFile(NewFile&& other) noexcept
    : file_(std::move(other.file_)),
      final_(std::move(other.final_)),
      temp_(std::move(other.temp_)),
      unnamed_(other.unnamed_) {
  // A moved-from string has no promised content. If the name stayed, the source's destructor would
  // unlink the temporary that now belongs to this object.
  other.temp_.clear();
  other.unnamed_ = false;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is dropped first, its temporary name included, or that name would be
    // left in the directory.
    Abandon();
    file_ = std::move(other.file_);
    final_ = std::move(other.final_);
    temp_ = std::move(other.temp_);
    unnamed_ = other.unnamed_;
    other.temp_.clear();
    other.unnamed_ = false;
  }
  return *this;
}

// Work is done on the local nf and moved to out only on success. On an early return nf's
// destructor cleans up, which is why temp_ is set before the steps that can still fail.
Status NewFile::Begin(const std::string& path, NewFile* out, mode_t mode) {
  out->Abandon();
  if (path.empty()) return Errno(ENOENT, path, "create");
  if (mode == 0) mode = NewFileMode();
  NewFile nf;
  nf.final_ = path;
  const std::string dir = DirectoryOf(path);
  // The testing switch imitates a file system without O_TMPFILE by setting the errno it would
  // give. O_EXCL is left out on purpose: with O_TMPFILE it would forbid the later linkat that
  // names the file.
  int fd = g_unnamed_off ? (errno = EOPNOTSUPP, -1)
                         : ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    nf.unnamed_ = true;
    // Locked like a temporary: between its naming beside the target and
    // the rename over it, a sweep must see its maker alive.
    LockTemporary(fd, false);
    // Stands in for a path in messages, and in the recording when /proc can not be read: "data" in
    // process 42 becomes "data#unnamed42.0".
    std::string pseudo =
        path + "#unnamed" + std::to_string(getpid()) + "." + std::to_string(g_unnamed_counter++);
    nf.file_ = File::Adopt(fd, pseudo);
    // The file was opened with 0600, so others get access only here; fchmod sets the mode exactly,
    // whatever the umask.
    if (::fchmod(fd, mode) != 0) return Errno(errno, path, "create");
    if (Observer()) Observer()->OnCreate(FdName(fd, pseudo));
    *out = std::move(nf);
    return Status::OK();
  }
  // These are the ways a kernel or file system says it has no O_TMPFILE; one that does not know
  // the flag may see a directory opened for writing and answer EISDIR. Anything else is a real
  // failure and is not worth a second attempt.
  if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOENT)
    return Errno(errno, path, "create");
  if (errno == ENOENT) {
    // The directory itself is missing: say so under the file's name.
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return Errno(ENOENT, path, "create");
  }
  // No unnamed files here: a temporary of the one pattern, created
  // exclusively and locked while this process lives.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryNameFor(path);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return Errno(errno, path, "create");
    // Locked, then checked to be still the file at the name: a sweep that
    // came between the create and the lock took a maker for gone.
    LockTemporary(fd, true);
    // Device and inode together identify a file. If a sweep unlinked the name while this process
    // waited for the lock, lstat fails or finds another file, and the loop starts over with a new
    // name.
    struct stat mine {
    }, named{};
    if (::fstat(fd, &mine) != 0 || ::lstat(temp.c_str(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    // Set before fchmod, so that a failure there makes nf's destructor unlink the name.
    nf.temp_ = temp;
    nf.file_ = File::Adopt(fd, temp);
    if (Observer()) Observer()->OnCreate(PathName(temp));
    if (::fchmod(fd, mode) != 0) return Errno(errno, path, "create");
    *out = std::move(nf);
    return Status::OK();
  }
  return Errno(EEXIST, path, "create");
}

// An unnamed file is linked into place, directly or by way of a temporary name; a temporary is
// linked or renamed. Until the final name is given, each failure abandons the file, so the NewFile
// can not be committed again.
Status NewFile::Commit(Naming naming, bool sync) {
  if (!file_.is_open()) return Errno(EBADF, final_, "create");
  Status s;
  // The bytes go to disk before any name exists, so that after a power cut the name does not lead
  // to content that never arrived.
  if (sync) {
    s = file_.Sync();
    if (!s.ok()) {
      Abandon();
      // The File carries a temporary or pseudo name; the caller knows only the final one.
      return s.WithFile(final_);
    }
  }
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.fd());
    // The same text OnCreate received, which lets a reader of the log tie the link to its create
    // and writes.
    const std::string unnamed_name = Observer() ? FdName(file_.fd(), file_.path()) : std::string();
    if (naming == kExclusive) {
      // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the open file instead of
      // linking the /proc entry. linkat does not replace an existing name, which gives kExclusive
      // its meaning.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int err = errno;
        Abandon();
        return OpenFailure(err, final_);
      }
      if (Observer()) Observer()->OnLink(unnamed_name, PathName(final_));
    } else {
      // Named beside the target first, then renamed over it: rename
      // replaces a link at the name instead of writing through it.
      std::string temp;
      int rc = -1;
      // Only a clash of names is worth another try. After 100 clashes errno is still EEXIST and is
      // reported below.
      for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
        temp = TemporaryNameFor(final_);
        rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno != EEXIST) break;
      }
      if (rc != 0) {
        int err = errno;
        Abandon();
        return Errno(err, final_, "create");
      }
      if (Observer()) Observer()->OnLink(unnamed_name, PathName(temp));
      if (::rename(temp.c_str(), final_.c_str()) != 0) {
        // errno is saved before the cleanup calls can change it. The unlink has to be spelled out
        // here: temp is a local, and Abandon only knows temp_, which is empty for an unnamed file.
        int err = errno;
        ::unlink(temp.c_str());
        if (Observer()) Observer()->OnUnlink(PathName(temp));
        Abandon();
        return Errno(err, final_, "rename");
      }
      if (Observer()) Observer()->OnRename(PathName(temp), PathName(final_));
    }
  } else {
    if (naming == kExclusive) {
      // link() fails when anything, a link included, is at the name.
      if (::link(temp_.c_str(), final_.c_str()) != 0) {
        int err = errno;
        Abandon();
        return OpenFailure(err, final_);
      }
      if (Observer()) Observer()->OnLink(PathName(temp_), PathName(final_));
      ::unlink(temp_.c_str());
      // The final name exists before the temporary one goes. A kill between the two leaves one
      // file with both names, and unlinking the temporary later does not touch the final one.
      if (Observer()) Observer()->OnUnlink(PathName(temp_));
    } else {
      if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        int err = errno;
        Abandon();
        return Errno(err, final_, "rename");
      }
      if (Observer()) Observer()->OnRename(PathName(temp_), PathName(final_));
    }
    // The name is used up; left in place, it would make Abandon unlink and record it once more.
    temp_.clear();
  }
  unnamed_ = false;
  // The maker's lock goes with this close, after the rename, so no sweep can take the temporary
  // name for stale before then. A failure from here on is reported, but the file keeps its final
  // name.
  s = file_.Close();
  if (s.ok() && sync) s = SyncDirectoryOf(final_);
  return s;
}

// Harmless to repeat, as it is by the destructor after a Commit. The name is unlinked before the
// descriptor, and with it the lock, is given up. An unnamed file has nothing to unlink: closing it
// frees it.
void NewFile::Abandon() {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    if (Observer()) Observer()->OnUnlink(PathName(temp_));
    temp_.clear();
  }
  unnamed_ = false;
  file_ = File();
}

Status WriteWholeFile(const std::string& path, std::string_view bytes,
                      const WholeFileOptions& options) {
  NewFile nf;
  Status s = NewFile::Begin(path, &nf, options.mode);
  if (s.ok()) s = nf.file().WriteAt(0, bytes);
  if (s.ok()) s = nf.Commit(options.naming, options.sync);
  // WriteAt names the temporary or pseudo file and a directory sync names the directory, so the
  // Status is put under the path the caller passed.
  if (!s.ok() && s.file() != path) s = s.WithFile(path);
  return s;
}

bool IsTemporaryName(std::string_view base) {
  // The shortest match is 14 characters: the dot, the 7 of the mark and 6 letters. The check also
  // keeps the subtraction below from wrapping.
  if (base.size() < 1 + sizeof kTempMark - 1 + 6 || base[0] != '.') return false;
  // Counted from the end, so a base name that itself contains the mark does no harm. For
  // ".a.qztmp.Ab3xYz", 15 long, mark is 15 - 6 - 7 = 2, where ".qztmp." starts.
  size_t mark = base.size() - 6 - (sizeof kTempMark - 1);
  return base.substr(mark, sizeof kTempMark - 1) == kTempMark;
}

// Only a directory that can not be opened is an error. A single name that can not be opened,
// locked or removed is passed over and not counted.
Status RemoveStaleTemporaries(const std::string& dir, int* removed) {
  if (removed) *removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Errno(errno, dir, "open");
  // Names are gathered first and removed after, so the directory does not change while it is being
  // read.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (IsTemporaryName(e->d_name)) names.push_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
    // Opened for writing because a write lock needs it. O_NOFOLLOW makes a link fail into the
    // branch below, and O_NONBLOCK keeps a FIFO from holding up the sweep.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // A link or other oddity of our pattern: removed as it is.
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0 &&
          removed)
        ++*removed;
      continue;
    }
    // Its maker holds the lock while it lives; a free lock means a kill.
    if (LockTemporary(fd, false)) {
      // Unlinked while this sweep holds the lock: a maker waiting for it in NewFile::Begin then
      // finds its name gone and picks another.
      if (::unlink(path.c_str()) == 0) {
        if (Observer()) Observer()->OnUnlink(PathName(path));
        if (removed) ++*removed;
      }
    }
    ::close(fd);
  }
  return Status::OK();
}

// ---------------------------------------------------------------------------
// Names

Status StatName(const std::string& path, struct stat* st) {
  if (::lstat(path.c_str(), st) != 0) return Errno(errno, path, "stat");
  return Status::OK();
}

// Any lstat failure, such as a directory that may not be searched, also reads as false.
bool NameExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Works on the text alone: "a/b" gives "a", "b" gives ".", "/b" gives "/", and "a/b/" gives "a/b".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status RenameFile(const std::string& from, const std::string& to, bool sync) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno(errno, from, "rename");
  if (Observer()) Observer()->OnRename(PathName(from), PathName(to));
  if (!sync) return Status::OK();
  // The directory that gained the name is synced before the one that lost it. A failure here does
  // not undo the rename. The comparison below is of text, so two spellings of one directory merely
  // cost a second sync.
  Status s = SyncDirectoryOf(to);
  if (s.ok() && DirectoryOf(from) != DirectoryOf(to)) s = SyncDirectoryOf(from);
  return s;
}

Status RemoveFile(const std::string& path, bool sync) {
  if (::unlink(path.c_str()) != 0) return Errno(errno, path, "remove");
  if (Observer()) Observer()->OnUnlink(PathName(path));
  return sync ? SyncDirectoryOf(path) : Status::OK();
}

Status SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno(errno, dir, "open");
  int rc = ::fsync(fd);
  // Saved because close may change errno; it is looked at only when the fsync failed.
  int err = errno;
  ::close(fd);
  // Some file systems can not sync a directory (EINVAL): their names are
  // as durable as they get.
  if (rc != 0 && err != EINVAL) return Errno(err, dir, "sync");
  if (Observer()) Observer()->OnSyncDirectory(DirName(dir));
  return Status::OK();
}

Status SyncDirectoryOf(const std::string& path) { return SyncDirectory(DirectoryOf(path)); }

// ---------------------------------------------------------------------------
// Mappings and the SIGBUS guard

namespace {

// Read by the signal handler: volatile, so that arming and disarming are
// never merged or dropped by the optimizer (which cannot see the handler),
// and every access between them stays between them (CompilerBarrier).
thread_local sigjmp_buf* volatile t_bus_jump = nullptr;

// Emits no instruction; it only forbids the compiler to move memory accesses across it. That is
// enough here, because the handler runs on the very thread that made the access.
inline void CompilerBarrier() { asm volatile("" ::: "memory"); }
struct sigaction g_bus_before;
bool g_bus_installed = false;

// A SIGBUS from a memory access is delivered to the thread that made it, so the thread-local
// pointer is that thread's own jump buffer.
void OnBus(int sig, siginfo_t* info, void* context) {
  if (t_bus_jump != nullptr) {
    sigjmp_buf* jump = t_bus_jump;
    // Disarmed before the jump, so that a later fault outside a guarded read can not jump into a
    // frame that has returned.
    t_bus_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not a mapped access of ours: what was there before (the fault happens
  // again when the default action is back).
  if (g_bus_before.sa_flags & SA_SIGINFO && g_bus_before.sa_sigaction != nullptr) {
    g_bus_before.sa_sigaction(sig, info, context);
  } else if (g_bus_before.sa_handler != SIG_IGN && g_bus_before.sa_handler != SIG_DFL) {
    g_bus_before.sa_handler(sig);
  } else {
    signal(SIGBUS, SIG_DFL);
  }
}

// On a fault the copy stops where it was, so dst may hold part of the bytes when this returns
// false.
bool GuardedCopy(void* dst, const void* src, size_t n) {
  sigjmp_buf jump;
  // Returns 0 when setting the jump and 1 when OnBus jumps back. It must be called in this frame,
  // which stays alive for the whole copy. The signal mask is not saved, which is sound because the
  // handler is installed with SA_NODEFER.
  if (sigsetjmp(jump, 0) != 0) return false;
  ArmMappedRead(&jump);
  std::memcpy(dst, src, n);
  DisarmMappedRead();
  return true;
}

}  // namespace

// The caller must have filled jump with sigsetjmp and must disarm before that frame returns. There
// is one slot per thread, so guarded reads do not nest: an inner one would leave the outer one
// disarmed.
void ArmMappedRead(sigjmp_buf* jump) {
  if (!g_bus_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    // SA_NODEFER keeps SIGBUS unblocked inside the handler. siglongjmp leaves it without a normal
    // return, and a blocked signal would otherwise stay blocked for the next fault.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_bus_before);
    g_bus_installed = true;
  }
  t_bus_jump = jump;
  CompilerBarrier();
}

void DisarmMappedRead() {
  // Comes first so that the guarded accesses are not moved past the disarming.
  CompilerBarrier();
  t_bus_jump = nullptr;
}

bool CopyIntoMapping(void* dst, const void* src, size_t n) { return GuardedCopy(dst, src, n); }

void NoteMappedWrite(int fd, uint64_t offset, const void* bytes, size_t n) {
  if (Observer())
    Observer()->OnWrite(FdName(fd, ""), offset,
                        std::string_view(static_cast<const char*>(bytes), n));
}

bool CopyFromMapping(void* dst, const void* src, size_t n) { return GuardedCopy(dst, src, n); }

bool OnLocalFileSystem(int fd) {
  struct statfs fs;
  // When the kind of file system can not be told, the cautious answer is given: not local.
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP (NetWare)
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x65735546:  // FUSE (sshfs and the like)
      return false;
    // A file system not listed above counts as local.
    default:
      return true;
  }
}

Mapping::Mapping(Mapping&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      offset_(other.offset_),
      path_(std::move(other.path_)) {
  other.data_ = nullptr;
  other.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = other.data_;
    size_ = other.size_;
    offset_ = other.offset_;
    path_ = std::move(other.path_);
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

Status Mapping::Map(const File& file, uint64_t offset, size_t length, bool writable, Mapping* out) {
  out->Unmap();
  // mmap refuses an empty range too; here it is refused before the call.
  if (length == 0) return Errno(EINVAL, file.path(), "map");
  void* p = ::mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, file.fd(),
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) return Errno(errno, file.path(), "map");
  out->data_ = static_cast<uint8_t*>(p);
  out->size_ = length;
  out->offset_ = offset;
  // Resolved once at mapping time, since the mapping may outlive the descriptor that FdName needs.
  out->path_ = Observer() ? FdName(file.fd(), file.path()) : file.path();
  return Status::OK();
}

bool Mapping::CopyIn(size_t at, const void* src, size_t n) {
  // Written as a subtraction so that a huge n can not overflow at + n. With size_ 100 and at 90, n
  // may be at most 10.
  if (at > size_ || n > size_ - at) return false;
  if (!GuardedCopy(data_ + at, src, n)) return false;
  if (Observer())
    Observer()->OnWrite(path_, offset_ + at, std::string_view(static_cast<const char*>(src), n));
  return true;
}

bool Mapping::CopyOut(size_t at, void* dst, size_t n) const {
  if (at > size_ || n > size_ - at) return false;
  return GuardedCopy(dst, data_ + at, n);
}

void Mapping::Dirtied(size_t at, size_t n) {
  if (!Observer() || at > size_) return;
  n = std::min(n, size_ - at);
  std::string bytes(n, '\0');
  // The bytes are copied out under the guard first, so the observer is handed private memory. If a
  // page is gone, nothing is recorded.
  if (GuardedCopy(bytes.data(), data_ + at, n)) Observer()->OnWrite(path_, offset_ + at, bytes);
}

Status Mapping::Sync(size_t at, size_t n) {
  if (at > size_) return Errno(EINVAL, path_, "sync");
  n = std::min(n, size_ - at);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // msync wants an address on a page boundary, so the range is widened downwards. With 4096-byte
  // pages, at 5000 and n 100 give start 4096 and a length of 100 + 904 = 1004; the record still
  // names only the range asked for.
  size_t start = at / page * page;
  if (::msync(data_ + start, n + (at - start), MS_SYNC) != 0) return Errno(errno, path_, "sync");
  if (Observer()) Observer()->OnSync(path_, offset_ + at, n);
  return Status::OK();
}

void Mapping::Unmap() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qz
