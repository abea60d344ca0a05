// Safe writing of files named from outside the program, over the file port.
#include "platform/safe_write.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/device_output.h"

namespace qz {
namespace {

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes bytes in place into a target that is not a regular file.  The
// name was seen as such by lstat; the port's no-follow open and the check
// after opening keep a name swapped meanwhile for a link or a regular file
// from being written through.  *regular: it turned out to be a regular
// file after all (nothing was written).
Status WriteInPlace(const std::string& path, std::string_view bytes, bool* regular) {
  *regular = false;
  // A FIFO without a reader, or a reader that takes nothing, is given up
  // after the device wait limit instead of holding the program for ever.
  File out;
  Status s = OpenDeviceOutput(path, DeviceOutputOptions{}, &out, regular);
  if (s.ok() && *regular) return Status::OK();
  if (s.ok()) s = WriteWithinLimit(out, bytes);
  Status closed = out.is_open() ? out.Close() : Status::OK();
  if (s.ok()) s = closed;
  return s.WithFile(path);
}

Status Replace(const std::string& path, std::string_view bytes, mode_t mode, bool sync) {
  WholeFileOptions o;
  o.sync = sync;
  o.mode = mode;
  return WriteWholeFile(path, bytes, o).WithFile(path);
}

}  // namespace

Status WriteAll(int fd, std::string_view bytes) { return File::Borrow(fd).Write(bytes); }

Status WriteFileSafely(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Status::FromErrno(ENOENT, path, "open");
  struct stat st {};
  Status named = StatName(path, &st);
  if (named.ok()) {
    if (S_ISDIR(st.st_mode)) return Status::FromErrno(EISDIR, path, "open");
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      bool regular = false;
      Status written = WriteInPlace(path, bytes, &regular);
      if (!regular) return written;
      named = StatName(path, &st);
      if (!named.ok()) return named.WithFile(path);
    }
    // A regular file keeps its permissions; a link is replaced by a new file.
    mode_t mode = S_ISREG(st.st_mode) ? (st.st_mode & 0777) : NewFileMode();
    return Replace(path, bytes, mode, true);
  }
  if (!named.IsNotFound()) return named.WithFile(path);
  return Replace(path, bytes, NewFileMode(), true);
}

Status ReplaceFileWhole(const std::string& path, std::string_view bytes, bool sync) {
  if (path.empty()) return Status::FromErrno(ENOENT, path, "open");
  return Replace(path, bytes, NewFileMode(), sync);
}

Status OpenForAppendSafely(const std::string& path, File* file) {
  if (path.empty()) return Status::FromErrno(ENOENT, path, "open");
  OpenOptions o;
  o.write = o.write_only = o.create = o.append = o.special_ok = true;
  Status s = OpenFile(path, o, file);
  if (s.error_number() == ELOOP) {
    return Status::Failure(Status::kIoError, path, "open", "is a symbolic link (not followed)");
  }
  return s.WithFile(path);
}

Status AppendToFileSafely(const std::string& path, std::string_view bytes) {
  File f;
  Status s = OpenForAppendSafely(path, &f);
  if (!s.ok()) return s;
  s = f.Write(bytes);
  Status c = f.Close();
  if (s.ok()) s = c;
  return s.WithFile(path);
}

}  // namespace qz
