// Whole reads and writes of the index kit's files.
#include "data/index_io.h"

#include <unistd.h>

#include <cerrno>

#include "data/index_kit.h"

namespace qz {

// Both loops move buffer, offset and remaining length on by what each call transferred, so a
// partial transfer resumes where it stopped.
int16_t IndexWriteStatus(int err) {
  return (err == ENOSPC || err == EDQUOT) ? kIdxDiskFull : kIdxWriteError;
}

int16_t IndexWriteAll(int fd, const uint8_t* buf, size_t len, off_t at) {
  while (len > 0) {
    ssize_t n = pwrite(fd, buf, len, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IndexWriteStatus(errno);
    }
    // Zero leaves errno unset and no progress made, so repeating could loop forever.
    if (n == 0) return kIdxDiskFull;
    buf += n;
    len -= static_cast<size_t>(n);
    at += n;
  }
  return kIdxOk;
}

int16_t IndexReadAll(int fd, uint8_t* buf, size_t len, off_t at) {
  while (len > 0) {
    ssize_t n = pread(fd, buf, len, at);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file; buf may already be partly filled by then.
    if (n <= 0) return kIdxReadError;
    buf += n;
    len -= static_cast<size_t>(n);
    at += n;
  }
  return kIdxOk;
}

}  // namespace qz
