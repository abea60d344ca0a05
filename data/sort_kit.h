// The sort kit: selects the records of a fixed-length record file that meet
// a list of byte conditions, orders them by a key of record bytes, and
// writes the record numbers in that order to an output file.  It is driven
// by one parameter text and answers a status and a count, like a kit of
// another firm would be:
//
//   std::string text = "7\\1\\0\\0\\F:QZC1.DAT\\F:TSAC1.1\\0\\248\\N\\N\\0\\"
//                      "2\\10\\A\\A\\0\\N\\R\\1\\1\\A\\E\\O\\0";
//   int16_t status = 0, count = 0;
//   SortKit(text, status, count);   // status 0: count records written
//
// Parameter text.  Fields separated by '\', in this order:
//    1  run mode: a decimal number (the programs send 7)
//    2  work-file tag: 1 to 3 letters or digits (the station number); it
//       names this run's work file, so stations never share one
//    3  a decimal number (0)
//    4  a decimal number (0)
//    5  input file: a DOS name (drive letter optional)
//    6  output file: a DOS name
//    7  a decimal number (0)
//    8  record length of the input file: 1 to 32767
//    9  'Y' or 'N'
//   10  'Y' or 'N'
//   11  a decimal number (0)
//   12  key start: the first key byte, counted from 1
//   13  key length: 1 to 255 bytes; start + length - 1 within the record
//   14  key kind: 'A' (bytes compared unsigned)
//   15  key order: 'A' ascending or 'D' descending
//   16  a decimal number (0)
//   17  'Y' or 'N'
//   then any number of conditions, six fields each:
//       'R', start (from 1), length (1 to 255, within the record), kind 'A',
//       comparison 'E' equal, 'N' not equal, 'L' below, 'G' above (bytes
//       compared unsigned), value (exactly `length` bytes; a shorter value
//       is taken filled with blanks)
//   and the closing field "0", which must be the last.
// Numbers are decimal digits, leading blanks allowed.  A record is kept when
// it meets every condition.  Kept records are ordered by their key bytes;
// records with equal keys keep their record-number order.
//
// Input.  Read as it stands, without locks: records of the given length,
// record n at byte (n - 1) * length, a short last record left out.
//
// Output file: the kept records' numbers, one 2-byte record each, in sort
// order: a 16-bit integer, two's complement, low byte first (the record
// encoding of the record files; numbers above 32767 come out negative).  It
// is written complete as a file without a name in the output's directory
// (or, where the file system has none, a locked temporary of the file
// port's one pattern), forced to the disk and then renamed over the output,
// so an earlier output of the same tag is replaced whole, a link at the
// output's name is replaced and never followed, and a run that fails or is
// killed leaves no half-written output and no work file.
//
// Statuses:
//   0 success; count = records written (taken as unsigned by the caller)
//   1 the parameter text can not be read (a field missing, left over or
//     out of range, a bad letter or number, a range beyond the record)
//   2 the input file can not be read (refused name, missing, read error)
//   3 the output file can not be written
//   4 more than 65535 records are kept (the count would not fit)
// When a read or a write of a file failed (status 2 or 3), errno holds its
// cause (ENOSPC, EFBIG, EIO, ENOENT...); after any other outcome it is 0.
#ifndef QZ_DATA_SORT_KIT_H_
#define QZ_DATA_SORT_KIT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

constexpr int16_t kSortOk = 0;
constexpr int16_t kSortBadParameters = 1;
constexpr int16_t kSortInputError = 2;
constexpr int16_t kSortOutputError = 3;
constexpr int16_t kSortTooMany = 4;

// The entry point: runs the sort the parameter text describes.  count is
// 0 unless the status is 0.
void SortKit(std::string& parameter_text, int16_t& status, int16_t& count);

// The parameter text read into its parts (for the entry point and tests).
struct SortCondition {
  int start = 0;   // first byte, from 1
  int length = 0;  // bytes
  char compare = 'E';
  std::string value;  // exactly length bytes
};
struct SortRequest {
  std::string tag;
  std::string input;
  std::string output;
  int record_length = 0;
  int key_start = 0;
  int key_length = 0;
  bool descending = false;
  std::vector<SortCondition> conditions;
};
// False when the text can not be read (the status-1 cases).
bool ParseSortParameters(const std::string& text, SortRequest* request);

// Whether a record meets one condition / every condition of the request.
bool MeetsCondition(const SortCondition& c, const std::string& record);

}  // namespace qz

#endif  // QZ_DATA_SORT_KIT_H_
