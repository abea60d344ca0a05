// Output to a place the user named outside the store: a station's printer
// (QZ_PRINTER) and the headless screen (QZ_SCREEN).  Such a name may be a
// device, a FIFO or a terminal, written in place; here nothing waits for
// ever on it:
//
// - Opening a FIFO that has no reader, or a device that is busy, is tried
//   again until the wait limit has passed, then given up ("no reader came
//   within 5 s").
// - Writing gives up when the reader has taken nothing for the wait limit
//   ("took nothing for 5 s"), or when it has gone away.
// - The wait limit is 5 seconds; QZ_DEVICE_WAIT_MS (1 to 600000) sets
//   another.
//
// This is part of the file port for such names: the store's own files go
// through platform/file_port.h, whose rules (no links followed, regular
// files only) a printer that is a link to a device could not meet.
//
//   File out;
//   bool regular = false;
//   Status s = OpenDeviceOutput(path, {.follow_links = true}, &out, &regular);
//   if (s.ok()) s = WriteWithinLimit(out, text);
#ifndef QZ_PLATFORM_DEVICE_OUTPUT_H_
#define QZ_PLATFORM_DEVICE_OUTPUT_H_

#include <string>
#include <string_view>

#include "platform/file_port.h"
#include "platform/status.h"

namespace qz {

// The wait limit in milliseconds (5000 unless QZ_DEVICE_WAIT_MS says).
int DeviceWaitMs();

struct DeviceOutputOptions {
  bool follow_links = false;   // a link is the user's own setting (a printer)
  bool append_create = false;  // a regular file: appended to, created when absent
};

// Opens path for writing.  A FIFO without a reader is waited for up to the
// wait limit; a symbolic link is refused unless follow_links.  *regular
// tells whether the file opened is a regular file.  The descriptor is left
// non-blocking; write it with WriteWithinLimit.
Status OpenDeviceOutput(const std::string& path, const DeviceOutputOptions& options, File* out,
                        bool* regular);

// Writes all of bytes to an open (non-blocking) descriptor, giving up when
// the reader takes nothing for the wait limit or has gone away.
Status WriteWithinLimit(File& file, std::string_view bytes);

}  // namespace qz

#endif  // QZ_PLATFORM_DEVICE_OUTPUT_H_
