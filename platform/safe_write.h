// Writing a file whose name comes from outside the program (an environment
// setting such as QZ_SCREEN or QZ_PRINTER), so that the name can not be
// turned against the machine:
//
// - A target that is not a regular file (a device such as /dev/null, a FIFO,
//   a terminal) is written in place and never replaced.
// - A regular file, or a name where nothing is yet, is replaced whole: the
//   text goes to a file of its own in the same directory, is flushed to
//   disk, and is renamed over the target.  That file has no name while it
//   is written (O_TMPFILE) and is given a fresh one beside the target just
//   before the rename; where the file system can not do that, it is a
//   locked temporary of the file port's one pattern, created exclusively.  A reader sees the old
//   text or the new one, never half of it; a process killed midway leaves
//   the old file as it was, and (O_TMPFILE) no temporary behind.
// - A symbolic link at the name is never followed: it is replaced like a
//   regular file (the file it points at is left alone), and a file opened
//   for append must not be a link.
//
// Each comes back as a Status of the file named (file, operation, reason):
//
//   Status s = WriteFileSafely(path, text);
//   if (!s.ok()) return s;                    // the caller's reporter decides
//
//   File out;
//   Status s = OpenForAppendSafely(path, &out);   // printer output
#ifndef QZ_PLATFORM_SAFE_WRITE_H_
#define QZ_PLATFORM_SAFE_WRITE_H_

#include <string>
#include <string_view>

#include "platform/file_port.h"

namespace qz {

// Writes bytes as the whole content of path by the rules above.  A failure
// names path and its reason (as ErrnoReason gives it, or in words); a
// regular target is then left as it was and no temporary file remains.
Status WriteFileSafely(const std::string& path, std::string_view bytes);

// Writes bytes as the whole content of the program's own file path (a new
// file, 0666 less the umask, replacing whatever is there, a link included)
// the way a regular file is replaced above: path holds the new text whole
// or is as it was, and a process killed meanwhile leaves nothing beside it.
// sync: the text, and then the directory, are flushed to disk.
Status ReplaceFileWhole(const std::string& path, std::string_view bytes, bool sync);

// Opens path for appending: created (mode 0666 less the umask) when absent;
// a device, FIFO or terminal opened in place; a symbolic link refused
// ("is a symbolic link (not followed)").  On success *file is open
// (close-on-exec), the caller's to write and close.
Status OpenForAppendSafely(const std::string& path, File* file);

// Appends bytes to path through OpenForAppendSafely, then closes it.
Status AppendToFileSafely(const std::string& path, std::string_view bytes);

// Writes all of bytes to fd, retrying short writes and interruptions
// (ENOSPC reads "disk full").
Status WriteAll(int fd, std::string_view bytes);

}  // namespace qz

#endif  // QZ_PLATFORM_SAFE_WRITE_H_
