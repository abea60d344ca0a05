// Whole reads and writes of the index kit's files at an offset, answering
// the kit's statuses: a read that fails or comes up short is 27, a write
// that finds the disk full (or the quota used up) 24, any other write
// failure 25.  Interrupted calls are repeated.
#ifndef QZ_DATA_INDEX_IO_H_
#define QZ_DATA_INDEX_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qz {

// The status of a failed write or sync with errno err: 24 or 25.
int16_t IndexWriteStatus(int err);
// Writes all len bytes of buf at offset at; 0 or 24 / 25.
int16_t IndexWriteAll(int fd, const uint8_t* buf, size_t len, off_t at);
// Reads all len bytes into buf from offset at; 0 or 27.
int16_t IndexReadAll(int fd, uint8_t* buf, size_t len, off_t at);

}  // namespace qz

#endif  // QZ_DATA_INDEX_IO_H_
