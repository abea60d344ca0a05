// The station register's descriptor and its one-byte station locks.
#include "data/station_register.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_port.h"
#include "platform/paths.h"

namespace qz {
namespace {

// Store files are the store group's: readable and writable by the group
// whatever the login's umask, never by others.
constexpr mode_t kRegisterMode = 0660;

struct Held {
  int fd = -1;
  int station = 0;
  bool handed_out = false;
};
Held held;

std::string Describe(const std::string& path, const std::string& reason) {
  return path + " (the station register): " + reason;
}

std::string Reason(int err) {
  if (err == EACCES || err == EPERM) return "permission denied";
  if (err == ENOSPC) return "disk full";
  return std::strerror(err);
}

std::string RegisterPath() { return ResolveDosName(kStationRegisterName).path; }

// One byte lock without waiting: 0 granted, EAGAIN taken elsewhere, or the
// error number.
int TryLock(int fd, int station, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = station;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  if (fstat(fd, &a) != 0 || stat(path.c_str(), &b) != 0) return false;
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the register through the file port, creating it (exclusively,
// never through a link) when the store has none yet and create is set; *fd
// stays -1 for a register that is not there and is not to be made.
Status OpenRegister(const std::string& path, bool create, int* fd) {
  *fd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    File f;
    Status s = OpenFile(path, OpenOptions::ReadWrite(), &f);
    if (s.IsNotFound()) {
      if (!create) return Status::OK();
      OpenOptions o = OpenOptions::CreateNew();
      o.mode = kRegisterMode;
      s = OpenFile(path, o, &f);
      if (!s.ok() && NameExists(path)) continue;  // made by another station meanwhile
    }
    if (!s.ok()) return s;
    *fd = f.Release();
    return Status::OK();
  }
  return Status::Invalid(Describe(path, "could not be opened"));
}

// The hold the previous program of this station handed over, when it is
// this store's register and the byte can still be had with `type`.
bool Adopt(const std::string& path, int wanted_station, short type) {
  const char* text = std::getenv(kStationHeldVariable);
  if (text == nullptr) return false;
  std::string s(text);
  unsetenv(kStationHeldVariable);  // not for any program after this one
  size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  char* end = nullptr;
  long n = std::strtol(s.c_str(), &end, 10);
  if (end != s.c_str() + comma) return false;
  long fd = std::strtol(s.c_str() + comma + 1, &end, 10);
  if (*end != '\0' || n < 1 || n > kHighestRegisteredStation || fd < 0 || fd > 1 << 20) {
    return false;
  }
  if (wanted_station != 0 && n != wanted_station) return false;
  const int d = static_cast<int>(fd);
  int flags = fcntl(d, F_GETFD);
  if (flags < 0 || !SameFile(d, path)) return false;  // not ours: left alone
  (void)fcntl(d, F_SETFD, flags | FD_CLOEXEC);
  if (TryLock(d, static_cast<int>(n), type) != 0) {
    close(d);
    return false;
  }
  held.fd = d;
  held.station = static_cast<int>(n);
  return true;
}

}  // namespace

Status TakeFreeStation(int highest, StationHold* hold, int total) {
  const std::string path = RegisterPath();
  if (held.fd >= 0 && held.handed_out && SameFile(held.fd, path)) {
    *hold = {held.station, true};
    return Status::OK();
  }
  ReleaseStation();
  if (highest > kHighestRegisteredStation) highest = kHighestRegisteredStation;
  if (Adopt(path, 0, F_WRLCK) && held.station <= highest) {
    held.handed_out = true;
    *hold = {held.station, true};
    return Status::OK();
  }
  ReleaseStation();
  int fd = -1;
  Status s = OpenRegister(path, true, &fd);
  if (!s.ok()) return s;
  for (int n = 1; n <= highest; ++n) {
    int err = TryLock(fd, n, F_WRLCK);
    if (err == EAGAIN) continue;
    if (err != 0) {
      close(fd);
      return Status::Invalid(Describe(path, "lock request failed: " + Reason(err)));
    }
    held = {fd, n, true};
    *hold = {n, true};
    return Status::OK();
  }
  close(fd);
  return Status::Busy("No station number is free: the store's workstation total is " +
                      std::to_string(total >= 0 ? total : highest) +
                      " and every one is in use.  Raise the total with File Initialization"
                      " (fileset), choice 26.");
}

Status TakeNamedStation(int n, StationHold* hold) {
  const std::string path = RegisterPath();
  if (n < 1 || n > kHighestRegisteredStation) {
    return Status::Invalid("Station " + std::to_string(n) + " is outside 1 to " +
                           std::to_string(kHighestRegisteredStation));
  }
  if (held.fd >= 0 && held.station == n && !held.handed_out && SameFile(held.fd, path)) {
    *hold = {n, false};
    return Status::OK();
  }
  ReleaseStation();
  if (Adopt(path, n, F_RDLCK)) {
    *hold = {n, false};
    return Status::OK();
  }
  ReleaseStation();
  // A store where no station was ever handed a number has no register
  // yet: nothing to keep out, and nothing is made for a hand number.
  int fd = -1;
  Status s = OpenRegister(path, false, &fd);
  if (!s.ok() || fd < 0) {
    *hold = {};
    return s;
  }
  int err = TryLock(fd, n, F_RDLCK);
  if (err != 0) {
    close(fd);
    if (err == EAGAIN) {
      return Status::Busy("Station " + std::to_string(n) +
                          " is in use by a program that QZ_STATION=auto numbered");
    }
    return Status::Invalid(Describe(path, "lock request failed: " + Reason(err)));
  }
  held = {fd, n, false};
  *hold = {n, false};
  return Status::OK();
}

int HeldStation() { return held.fd >= 0 ? held.station : 0; }

void PassStationAcrossExec() {
  if (held.fd < 0) return;
  int flags = fcntl(held.fd, F_GETFD);
  if (flags < 0) return;
  if (fcntl(held.fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return;
  const std::string value = std::to_string(held.station) + "," + std::to_string(held.fd);
  setenv(kStationHeldVariable, value.c_str(), 1);
}

void ReleaseStation() {
  if (held.fd >= 0) close(held.fd);  // gives the byte back
  held = Held();
}

}  // namespace qz
