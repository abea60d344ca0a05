// Keeping a recovery's files aside and putting them back (see keep_aside.h).
#include "recovery/keep_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "data/file_names.h"
#include "platform/paths.h"
#include "platform/safe_write.h"

namespace qz {
namespace {

std::string Reason(int err) { return std::strerror(err); }

Status IoFailure(const std::string& name, int err) {
  return Status::Invalid(name + ": " + Reason(err));
}

bool Resolve(const std::string& dos_name, std::string* path, Status* failure) {
  HostPath h = ResolveDosName(dos_name);
  if (!h.ok) {
    *failure = Status::Invalid(dos_name + ": " + h.error);
    return false;
  }
  *path = h.path;
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Writes bytes as the whole content of path (created when absent), in
// place: the file keeps its identity.
Status OverwriteFile(const std::string& name, const std::string& path, const std::string& bytes,
                     bool sync) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return IoFailure(name, errno);
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) &&
            ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && (!sync || fsync(fd) == 0);
  int err = errno;
  close(fd);
  return ok ? Status::OK() : IoFailure(name, err);
}

// Writes bytes to a new file at path, there whole or not at all; a kill
// meanwhile leaves nothing beside it.
Status WriteNewFile(const std::string& name, const std::string& path, const std::string& bytes,
                    bool sync) {
  std::string error;
  if (!ReplaceFileWhole(path, bytes, sync, &error)) return Status::Invalid(name + ": " + error);
  return Status::OK();
}

bool ReadHostFile(const std::string& path, std::string* bytes, int* err) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct ManifestFile {
  bool existed = false;
  int64_t size = 0;
  std::string name, aside;
};

struct ManifestReject {
  int64_t size = -1;
  std::string name;
};

struct Manifest {
  std::vector<ManifestFile> files;
  std::vector<ManifestReject> rejects;
};

std::string FormatManifest(const Manifest& m) {
  std::ostringstream out;
  out << "keep-aside 1\n";
  for (const ManifestFile& f : m.files) {
    out << "file\t" << (f.existed ? 1 : 0) << '\t' << f.size << '\t' << f.name << '\t' << f.aside
        << '\n';
  }
  for (const ManifestReject& r : m.rejects) out << "reject\t" << r.size << '\t' << r.name << '\n';
  return out.str();
}

bool ParseManifest(const std::string& text, Manifest* m) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "keep-aside 1") return false;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    char* end = nullptr;
    if (f[0] == "file" && f.size() == 5) {
      ManifestFile mf;
      mf.existed = f[1] == "1";
      mf.size = std::strtoll(f[2].c_str(), &end, 10);
      mf.name = f[3];
      mf.aside = f[4];
      m->files.push_back(mf);
    } else if (f[0] == "reject" && f.size() == 3) {
      m->rejects.push_back({std::strtoll(f[1].c_str(), &end, 10), f[2]});
    } else {
      return false;
    }
  }
  return !m->files.empty();
}

}  // namespace

Status ReadWholeFile(const std::string& dos_name, std::string* bytes) {
  std::string path;
  Status failure;
  if (!Resolve(dos_name, &path, &failure)) return failure;
  int err = 0;
  if (!ReadHostFile(path, bytes, &err)) {
    return err == ENOENT ? Status::NotFound(dos_name + " does not exist")
                         : IoFailure(dos_name, err);
  }
  return Status::OK();
}

Status AppendToFile(const std::string& dos_name, const std::string& bytes) {
  std::string path;
  Status failure;
  if (!Resolve(dos_name, &path, &failure)) return failure;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return IoFailure(dos_name, errno);
  struct stat st;
  off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && (!SyncWanted() || fsync(fd) == 0);
  int err = errno;
  // A part-written append is taken back, so the file holds whole entries.
  if (!ok && before >= 0 && ftruncate(fd, before) != 0) err = errno;
  close(fd);
  return ok ? Status::OK() : IoFailure(dos_name, err);
}

std::string KeepAside::WithExtension(const std::string& dos_name, const std::string& ext) {
  size_t colon = dos_name.find(':');
  size_t start = colon == std::string::npos ? 0 : colon + 1;
  size_t dot = dos_name.rfind('.');
  std::string stem =
      (dot != std::string::npos && dot >= start) ? dos_name.substr(0, dot) : dos_name;
  return stem + "." + ext;
}

std::string KeepAside::AsideName(const std::string& dos_name, int index) {
  return WithExtension(dos_name, "RK" + std::to_string(index));
}

KeepAside::KeepAside(std::string primary)
    : primary_(std::move(primary)), manifest_(RecoveryListName(primary_)) {}

bool KeepAside::Pending() const {
  HostPath h = ResolveDosName(manifest_);
  return h.ok && Exists(h.path);
}

Status KeepAside::Keep(const std::vector<std::string>& files,
                       const std::vector<std::string>& reject_files) {
  const bool sync = SyncWanted();
  Manifest m;
  std::vector<std::string> made;
  auto undo = [&](Status s) {
    for (const std::string& p : made) unlink(p.c_str());
    return s;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    ManifestFile f;
    f.name = files[i];
    f.aside = AsideName(files[i], static_cast<int>(i));
    std::string path, aside_path;
    Status failure;
    if (!Resolve(f.name, &path, &failure) || !Resolve(f.aside, &aside_path, &failure))
      return undo(failure);
    std::string bytes;
    int err = 0;
    if (ReadHostFile(path, &bytes, &err)) {
      f.existed = true;
      f.size = static_cast<int64_t>(bytes.size());
      Status s = WriteNewFile(f.aside, aside_path, bytes, sync);
      if (!s.ok()) return undo(s);
      made.push_back(aside_path);
    } else if (err != ENOENT) {
      return undo(IoFailure(f.name, err));
    } else {
      unlink(aside_path.c_str());  // a left-over of an earlier set
    }
    m.files.push_back(f);
  }
  Status failure;
  for (const std::string& reject : reject_files) {
    std::string reject_path;
    if (!Resolve(reject, &reject_path, &failure)) return undo(failure);
    struct stat st;
    m.rejects.push_back(
        {stat(reject_path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1, reject});
  }
  std::string manifest_path;
  if (!Resolve(manifest_, &manifest_path, &failure)) return undo(failure);
  Status s = WriteNewFile(manifest_, manifest_path, FormatManifest(m), sync);
  if (!s.ok()) return undo(s);
  return Status::OK();
}

Status KeepAside::Restore() {
  std::string manifest_path;
  Status failure;
  if (!Resolve(manifest_, &manifest_path, &failure)) return failure;
  std::string text;
  int err = 0;
  if (!ReadHostFile(manifest_path, &text, &err)) {
    return err == ENOENT ? Status::OK() : IoFailure(manifest_, err);
  }
  Manifest m;
  if (!ParseManifest(text, &m)) {
    return Status::Damaged(manifest_ + ": not a keep-aside manifest; the files it keeps are left " +
                           "as they are");
  }
  const bool sync = SyncWanted();
  for (const ManifestFile& f : m.files) {
    std::string path, aside_path;
    if (!Resolve(f.name, &path, &failure) || !Resolve(f.aside, &aside_path, &failure))
      return failure;
    if (!f.existed) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return IoFailure(f.name, errno);
      continue;
    }
    std::string bytes;
    if (!ReadHostFile(aside_path, &bytes, &err)) return IoFailure(f.aside, err);
    if (static_cast<int64_t>(bytes.size()) != f.size) {
      return Status::Damaged(f.aside + " is not the whole copy of " + f.name);
    }
    Status s = OverwriteFile(f.name, path, bytes, sync);
    if (!s.ok()) return s;
  }
  for (const ManifestReject& r : m.rejects) {
    std::string reject_path;
    if (!Resolve(r.name, &reject_path, &failure)) return failure;
    if (r.size < 0) {
      if (unlink(reject_path.c_str()) != 0 && errno != ENOENT) return IoFailure(r.name, errno);
    } else if (Exists(reject_path) && truncate(reject_path.c_str(), r.size) != 0) {
      return IoFailure(r.name, errno);
    }
  }
  if (unlink(manifest_path.c_str()) != 0 && errno != ENOENT) return IoFailure(manifest_, errno);
  if (sync) SyncDirectoryOf(manifest_path);
  for (const ManifestFile& f : m.files) {
    HostPath h = ResolveDosName(f.aside);
    if (h.ok) unlink(h.path.c_str());
  }
  return Status::OK();
}

void KeepAside::Drop() {
  std::string manifest_path;
  Status failure;
  if (!Resolve(manifest_, &manifest_path, &failure)) return;
  std::string text;
  int err = 0;
  Manifest m;
  bool have = ReadHostFile(manifest_path, &text, &err) && ParseManifest(text, &m);
  if (have && SyncWanted()) {
    // The new state reaches the disk before the old one is let go.
    std::vector<std::string> names;
    for (const ManifestReject& r : m.rejects) names.push_back(r.name);
    for (const ManifestFile& f : m.files) names.push_back(f.name);
    for (const std::string& name : names) {
      HostPath h = ResolveDosName(name);
      int fd = h.ok ? open(h.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (fd >= 0) {
        fsync(fd);
        close(fd);
      }
    }
  }
  unlink(manifest_path.c_str());
  if (SyncWanted()) SyncDirectoryOf(manifest_path);
  if (!have) return;
  for (const ManifestFile& f : m.files) {
    HostPath h = ResolveDosName(f.aside);
    if (h.ok) unlink(h.path.c_str());
  }
}

}  // namespace qz
