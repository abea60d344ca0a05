// Whole reads and writes of the index kit's files.
#include "data/index_io.h"

#include <cerrno>

#include "data/index_kit.h"
#include "platform/file_port.h"

namespace qz {

// Carries whole transfers over a borrowed descriptor, which the caller still owns afterwards, and
// folds the outcome into a kit status.
int16_t IndexWriteStatus(int err) {
  return (err == ENOSPC || err == EDQUOT) ? kIdxDiskFull : kIdxWriteError;
}

// A negative offset must not come in: the cast would make -1 the largest 64-bit offset.
int16_t IndexWriteAll(int fd, const uint8_t* buf, size_t len, off_t at) {
  Status s = File::Borrow(fd).WriteAt(static_cast<uint64_t>(at), buf, len);
  return s.ok() ? kIdxOk : IndexWriteStatus(s.error_number());
}

// The cause is dropped, so callers cannot tell a short file from a failed read.
int16_t IndexReadAll(int fd, uint8_t* buf, size_t len, off_t at) {
  return File::Borrow(fd).ReadExactAt(static_cast<uint64_t>(at), buf, len).ok() ? kIdxOk
                                                                                : kIdxReadError;
}

}  // namespace qz
