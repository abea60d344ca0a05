// Program: the state objects of one running program, built together and
// wired to one another: the screen library's Ui, the reporter that shows the
// data layer's errors on it, the file layer, the station's network state,
// the index layer and the run context.  A program's
// main builds one and passes it by reference; a test builds a fresh one in
// one line:
//   Program p;                                   // headless, no network
//   Program p(UiOptions::Headless("1{CR}"), NetState(3));
#ifndef QZ_FRAME_PROGRAM_H_
#define QZ_FRAME_PROGRAM_H_

#include "data/index.h"
#include "data/locking.h"
#include "data/record_file.h"
#include "frame/run_context.h"
#include "frame/screen_reporter.h"
#include "platform/fatal.h"
#include "screen/ui.h"

namespace qz {

struct Program {
  explicit Program(const UiOptions& ui_options = UiOptions::Headless(""),
                   NetState net_state = NetState(0));
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // First of all, before the screen writes anything: a file size limit is a
  // write error with its message, not a silent SIGXFSZ.
  struct SizeLimitAsWriteError {
    SizeLimitAsWriteError() { TreatSizeLimitAsWriteError(); }
  } size_limit;
  Ui ui;
  ScreenReporter reporter{ui};
  FileLayer files;
  NetState net;
  IdxState idx;
  RunContext run;
};

}  // namespace qz

#endif  // QZ_FRAME_PROGRAM_H_
