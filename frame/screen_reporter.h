// The screen's side of the data layer's reports (data/report.h): what an
// interactive program shows for them.  An error or a stop goes on the
// message bar and waits for Escape; a stop then ends the program.  A
// file-name complaint blanks the screen from row 1, column 1 and writes its
// text on the console.  A program without a screen (a batch tool running
// the start-up headless) diverts the reports to a reporter of its own.
#ifndef QZ_FRAME_SCREEN_REPORTER_H_
#define QZ_FRAME_SCREEN_REPORTER_H_

#include "data/report.h"

namespace qz {

struct Ui;

class ScreenReporter : public DataReporter {
 public:
  explicit ScreenReporter(Ui& ui) : ui_(ui) {}
  void Report(const DataReport& report) override;
  // Reports go to divert instead of the screen (nullptr: the screen again).
  // divert must outlive this object or be taken back.
  void Divert(DataReporter* divert) { divert_ = divert; }

 private:
  Ui& ui_;
  DataReporter* divert_ = nullptr;
};

}  // namespace qz

#endif  // QZ_FRAME_SCREEN_REPORTER_H_
