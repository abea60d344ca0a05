// Safe writing of files named from outside the program.
#include "platform/safe_write.h"

#include "platform/device_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace qz {
namespace {

std::string Reason(int err) {
  return err == ENOSPC  ? std::string("disk full")
         : err == EFBIG ? std::string("file size limit reached")
                        : std::string(std::strerror(err));
}

bool Fail(int err, std::string* error) {
  if (error) *error = Reason(err);
  return false;
}

// The mode a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes bytes in place into a target that is not a regular file.  The
// name was seen as such by lstat; O_NOFOLLOW and the check after opening
// keep a name swapped meanwhile for a link or a regular file from being
// written through.  *regular: it turned out to be a regular file after all.
bool WriteInPlace(const std::string& path, std::string_view bytes, bool* regular,
                  std::string* error) {
  *regular = false;
  // A FIFO without a reader, or a reader that takes nothing, is given up
  // after the device wait limit instead of holding the program for ever.
  File out;
  Status s = OpenDeviceOutput(path, DeviceOutputOptions{}, &out, regular);
  if (s.ok() && *regular) return false;
  if (s.ok()) s = WriteWithinLimit(out, bytes);
  Status closed = out.is_open() ? out.Close() : Status::OK();
  if (s.ok()) s = closed;
  if (!s.ok() && error)
    *error = s.file() == path && !s.operation().empty() ? s.operation() + ": " + s.reason()
                                                        : s.message();
  return s.ok();
}

// A fresh name beside path for the finished text: "." + base + "." and six
// random letters.
std::string SideName(const std::string& dir, const std::string& base) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char r[6] = {};
  if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    unsigned v = static_cast<unsigned>(getpid()) * 2654435761u ^
                 static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& c : r) c = static_cast<unsigned char>(v >>= 5);
  }
  std::string name = dir + "." + base + ".";
  for (unsigned char c : r) name.push_back(kLetters[c % (sizeof kLetters - 1)]);
  return name;
}

// Writes the text into a file that has no name (O_TMPFILE) and gives it a
// name beside path only once it is whole and on disk, just before renaming
// it over path: a process killed while writing leaves nothing behind.
// *unsupported: the file system or kernel can not do this (nothing done).
bool ReplaceUnnamed(const std::string& dir, const std::string& base, const std::string& path,
                    std::string_view bytes, mode_t mode, bool sync, bool* unsupported,
                    std::string* error) {
  *unsupported = false;
  int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) *unsupported = true;
    return *unsupported ? false : Fail(errno, error);
  }
  bool ok = fchmod(fd, mode) == 0 || Fail(errno, error);
  ok = ok && WriteAll(fd, bytes, error);
  ok = ok && (!sync || fsync(fd) == 0 || Fail(errno, error));
  std::string name;
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
      name = SideName(dir, base);
      rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      if (rc != 0 && errno != EEXIST) break;
    }
    if (rc != 0) {
      if (errno == ENOENT) *unsupported = true;  // no /proc to name it through
      ok = *unsupported ? false : Fail(errno, error);
      name.clear();
    }
  }
  if (close(fd) != 0 && ok) ok = Fail(errno, error);
  ok = ok && (rename(name.c_str(), path.c_str()) == 0 || Fail(errno, error));
  if (!ok && !name.empty()) unlink(name.c_str());
  return ok;
}

// Replaces path whole through a file beside it; sync: the text is flushed
// to disk before the rename, and the directory after it too when
// sync_directory.
bool Replace(const std::string& path, std::string_view bytes, mode_t mode, bool sync,
             bool sync_directory, std::string* error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  bool unsupported = false;
  bool done = ReplaceUnnamed(dir, base, path, bytes, mode, sync, &unsupported, error);
  if (!unsupported) {
    if (done && sync_directory) SyncDirectoryOf(path);
    return done;
  }
  std::string templ = dir + "." + base + ".XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno, error);
  bool ok = fchmod(fd, mode) == 0 || Fail(errno, error);
  ok = ok && WriteAll(fd, bytes, error);
  ok = ok && (!sync || fsync(fd) == 0 || Fail(errno, error));
  if (close(fd) != 0 && ok) ok = Fail(errno, error);
  ok = ok && (rename(name.data(), path.c_str()) == 0 || Fail(errno, error));
  if (!ok) unlink(name.data());
  if (ok && sync_directory) SyncDirectoryOf(path);
  return ok;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, error);
    }
    if (n == 0) return Fail(EIO, error);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string* error) {
  if (path.empty()) return Fail(ENOENT, error);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR, error);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      bool regular = false;
      if (WriteInPlace(path, bytes, &regular, error)) return true;
      if (!regular) return false;
      if (lstat(path.c_str(), &st) != 0) return Fail(errno, error);
    }
    // A regular file keeps its permissions; a link is replaced by a new file.
    mode_t mode = S_ISREG(st.st_mode) ? (st.st_mode & 0777) : NewFileMode();
    return Replace(path, bytes, mode, true, false, error);
  }
  if (errno != ENOENT) return Fail(errno, error);
  return Replace(path, bytes, NewFileMode(), true, false, error);
}

bool ReplaceFileWhole(const std::string& path, std::string_view bytes, bool sync,
                      std::string* error) {
  if (path.empty()) return Fail(ENOENT, error);
  return Replace(path, bytes, NewFileMode(), sync, sync, error);
}

bool OpenForAppendSafely(const std::string& path, int* fd, std::string* error) {
  *fd = -1;
  if (path.empty()) return Fail(ENOENT, error);
  int f =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (f < 0) {
    if (errno == ELOOP) {
      if (error) *error = "is a symbolic link (not followed)";
      return false;
    }
    return Fail(errno, error);
  }
  struct stat st {};
  if (fstat(f, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(f);
    return Fail(err, error);
  }
  *fd = f;
  return true;
}

bool AppendToFileSafely(const std::string& path, std::string_view bytes, std::string* error) {
  int fd = -1;
  if (!OpenForAppendSafely(path, &fd, error)) return false;
  bool ok = WriteAll(fd, bytes, error);
  if (close(fd) != 0 && ok) ok = Fail(errno, error);
  return ok;
}

}  // namespace qz
