// The screen's side of the data layer's reports (data/report.h): what an
// interactive program shows for them.  An error or a stop goes on the
// message bar and waits for Escape; a stop then ends the program.  An
// input/output error ends the program at once, "Input/output error on FILE:
// REASON" on standard error with exit status kExitIoError.  A
// file-name complaint blanks the screen from row 1, column 1 and writes its
// text on the console.  A program without a screen (a batch tool running
// the start-up headless) diverts the reports to a reporter of its own.
//
// A report's detail (the file and fault behind an index error) never goes on
// the screen: the reporter keeps it and writes it to standard error when the
// program ends, after the terminal is restored (or the headless screen dump
// written), however it ends: a stop, a hand-over to another program or the
// end of main.
#ifndef QZ_FRAME_SCREEN_REPORTER_H_
#define QZ_FRAME_SCREEN_REPORTER_H_

#include <string>
#include <vector>

#include "data/report.h"

namespace qz {

struct Ui;

class ScreenReporter : public DataReporter {
 public:
  explicit ScreenReporter(Ui& ui) : ui_(ui) {}
  ~ScreenReporter() override;
  ScreenReporter(const ScreenReporter&) = delete;
  ScreenReporter& operator=(const ScreenReporter&) = delete;

  void Report(const DataReport& report) override;
  // Reports go to divert instead of the screen (nullptr: the screen again).
  // divert must outlive this object or be taken back.
  void Divert(DataReporter* divert) { divert_ = divert; }

  // The details kept so far, oldest first.
  const std::vector<std::string>& details() const { return details_; }
  // Shuts the screen down (terminal restored, headless dump written) when
  // details are kept, writes them to standard error and forgets them.  The
  // program is ending; called on every way out.
  void WriteDetails();

 private:
  static void WriteDetailsAtStop(void* self);

  Ui& ui_;
  DataReporter* divert_ = nullptr;
  std::vector<std::string> details_;
};

}  // namespace qz

#endif  // QZ_FRAME_SCREEN_REPORTER_H_
