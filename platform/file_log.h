// The file port's recording mode: a log of every change a run makes to the
// file system, in order, with the bytes, for the power-cut simulator.
//
// With QZ_FILE_LOG set to a path, every program of the suite appends one
// record to that file for each create, write (through write or a mapping),
// truncate, link, rename, unlink, file sync and directory sync the file port
// makes, from its start to its end.  Several programs run one after the
// other (or at once) may share one log: each record goes in with a single
// append.  A driver may add marks of its own (what a run acknowledged).
//
// Log layout: records one after the other, each
//
//   offset  size  field
//   0       4     record length N, excluding these 4 bytes (LE)
//   4       1     operation: 'C' create, 'W' write, 'T' truncate, 'L' link,
//                 'R' rename, 'U' unlink, 'S' sync, 'D' directory sync,
//                 'M' mark
//   5       4     process id (LE)
//   9       8     offset: write offset, truncate length, sync offset (LE)
//   17      8     length: sync length, all ones for a whole file (LE)
//   25      2     length A of the first name (LE)
//   27      A     first name: the file, the link's or rename's source, the
//                 directory, or a mark's text
//   27+A    2     length B of the second name (LE): the link's or rename's
//                 target, else 0
//   29+A    B     second name
//   29+A+B  rest  the bytes written ('W'), else nothing
//
// Names are absolute, as the kernel names them: a file opened by a
// descriptor by its /proc link (so an unnamed file reads "DIR/#INODE
// (deleted)"), a name by its directory's real path.
#ifndef QZ_PLATFORM_FILE_LOG_H_
#define QZ_PLATFORM_FILE_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct FileLogRecord {
  char op = 0;
  uint32_t pid = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string name;
  std::string name2;
  std::string bytes;
};

// One record in the log's byte form.
std::string EncodeFileLogRecord(const FileLogRecord& r);

// The records of a log; a torn last record (a writer killed mid-append) is
// left out.  False when the log is not of this layout at all.
bool DecodeFileLog(std::string_view log, std::vector<FileLogRecord>* records);

// Appends a mark to the log at path (created when absent); false when it can
// not be written.
bool AppendFileLogMark(const std::string& path, const std::string& text);

// Starts recording into the log at path for the rest of the process (what
// QZ_FILE_LOG does at start-up).  False when the log can not be opened.
bool StartFileLog(const std::string& path);

}  // namespace qz

#endif  // QZ_PLATFORM_FILE_LOG_H_
