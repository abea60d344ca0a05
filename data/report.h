// What the data layer tells the program: an index error, a stop, a file
// name it had to complain about.  The data layer only reports; the program
// installs one reporter that decides what the user sees (frame/ shows it on
// the screen, a batch job may log it and carry on).  A report's detail is
// for standard error or a log, never for the screen.
//
//   IdxState idx(reporter, files, net);   // index errors and stops
//   net.SetReporter(&reporter);           // file-name complaints
#ifndef QZ_DATA_REPORT_H_
#define QZ_DATA_REPORT_H_

#include <string>
#include <utility>

namespace qz {

enum class ReportKind {
  // An error the operation has already answered with its status; the
  // caller goes on and decides from the status.
  kError,
  // The program cannot go on (a full disk, an index that can not be
  // created, a record number above the file limit).  Should the reporter
  // return, the data layer stops the program itself with the text.
  kFatal,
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

class DataReporter {
 public:
  virtual ~DataReporter() = default;
  virtual void Report(const DataReport& report) = 0;
};

}  // namespace qz

#endif  // QZ_DATA_REPORT_H_
