// Safe writing of files named from outside the program, over the file port.
#include "platform/safe_write.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/device_output.h"

namespace qz {
namespace {

bool Fail(const Status& s, std::string* error) {
  if (error) *error = s.reason();
  return false;
}

bool Fail(int err, std::string* error) {
  if (error) *error = ErrnoReason(err);
  return false;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes bytes in place into a target that is not a regular file.  The
// name was seen as such by lstat; the port's no-follow open and the check
// after opening keep a name swapped meanwhile for a link or a regular file
// from being written through.  *regular: it turned out to be a regular
// file after all.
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

bool Replace(const std::string& path, std::string_view bytes, mode_t mode, bool sync,
             std::string* error) {
  WholeFileOptions o;
  o.sync = sync;
  o.mode = mode;
  Status s = WriteWholeFile(path, bytes, o);
  return s.ok() || Fail(s, error);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::string* error) {
  Status s = File::Borrow(fd).Write(bytes);
  return s.ok() || Fail(s, error);
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string* error) {
  if (path.empty()) return Fail(ENOENT, error);
  struct stat st {};
  Status named = StatName(path, &st);
  if (named.ok()) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR, error);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      bool regular = false;
      if (WriteInPlace(path, bytes, &regular, error)) return true;
      if (!regular) return false;
      named = StatName(path, &st);
      if (!named.ok()) return Fail(named, error);
    }
    // A regular file keeps its permissions; a link is replaced by a new file.
    mode_t mode = S_ISREG(st.st_mode) ? (st.st_mode & 0777) : NewFileMode();
    return Replace(path, bytes, mode, true, error);
  }
  if (!named.IsNotFound()) return Fail(named, error);
  return Replace(path, bytes, NewFileMode(), true, error);
}

bool ReplaceFileWhole(const std::string& path, std::string_view bytes, bool sync,
                      std::string* error) {
  if (path.empty()) return Fail(ENOENT, error);
  return Replace(path, bytes, NewFileMode(), sync, error);
}

bool OpenForAppendSafely(const std::string& path, int* fd, std::string* error) {
  *fd = -1;
  if (path.empty()) return Fail(ENOENT, error);
  OpenOptions o;
  o.write = o.write_only = o.create = o.append = o.special_ok = true;
  File f;
  Status s = OpenFile(path, o, &f);
  if (!s.ok()) {
    if (s.error_number() == ELOOP) {
      if (error) *error = "is a symbolic link (not followed)";
      return false;
    }
    return Fail(s, error);
  }
  *fd = f.Release();
  return true;
}

bool AppendToFileSafely(const std::string& path, std::string_view bytes, std::string* error) {
  int fd = -1;
  if (!OpenForAppendSafely(path, &fd, error)) return false;
  File f = File::Adopt(fd, path);
  Status s = f.Write(bytes);
  Status c = f.Close();
  if (s.ok()) s = c;
  return s.ok() || Fail(s, error);
}

}  // namespace qz
