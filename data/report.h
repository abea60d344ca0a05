// What the data layer tells the program: an index error, a condition the
// program cannot go on from, an input/output error, a file name it had to
// complain about.  The data layer only reports, and hands the failure back
// to its caller as well (a Status, an index status); it never stops the
// program.  The program installs one reporter that decides what the user
// sees and whether the program goes on (frame/ shows it on the screen and
// stops, a batch job may log it and end with its own exit status).  A
// report's detail is for standard error or a log, never for the screen.
//
//   IdxState idx(reporter, files, net);   // index errors and stops
//   files.SetReporter(&reporter);         // input/output errors
//   net.SetReporter(&reporter);           // file-name complaints, lock failures
#ifndef QZ_DATA_REPORT_H_
#define QZ_DATA_REPORT_H_

#include <string>
#include <utility>

#include "platform/status.h"

namespace qz {

enum class ReportKind {
  // An error the operation has already answered with its status; the
  // caller goes on and decides from the status.
  kError,
  // The program cannot go on (a full disk, an index that can not be
  // created, a record number above the file limit).  Should the reporter
  // return, the operation fails with its status and the caller goes on
  // from there.
  kFatal,
  // The system refused an operation on a file (disk full, permission, a
  // read or write error): text is IoErrorText of the failure.  Should the
  // reporter return, the operation fails with a Status of kind kIoError.
  kIoError,
  // A file name the locking layer had to complain about; processing goes on.
  kComplaint,
};

struct DataReport {
  DataReport() = default;
  DataReport(ReportKind kind_, int status_, std::string text_, std::string detail_ = "")
      : kind(kind_), status(status_), text(std::move(text_)), detail(std::move(detail_)) {}

  ReportKind kind = ReportKind::kError;
  int status = 0;    // the index status, 0 when there is none
  std::string text;  // the message as the user sees it
  // What lies behind it, for standard error or a log, never the screen: the
  // file and the fault when the index kit refused a damaged or misnamed
  // pair ("QZC1.MAP: the node count 3 needs 3072 bytes of index file, ...");
  // empty when there is nothing more to say.
  std::string detail;
};

// "Input/output error on FILE: REASON" ("Input/output error on F:QZC1.DAT:
// disk full"), the words every program stops with on such a failure.
inline std::string IoErrorText(const Status& failure) {
  if (failure.file().empty()) return "Input/output error: " + failure.reason();
  return "Input/output error on " + failure.file() + ": " + failure.reason();
}
inline DataReport IoErrorReport(const Status& failure) {
  return DataReport(ReportKind::kIoError, 0, IoErrorText(failure));
}

class DataReporter {
 public:
  virtual ~DataReporter() = default;
  virtual void Report(const DataReport& report) = 0;
};

}  // namespace qz

#endif  // QZ_DATA_REPORT_H_
