// The data layer's reports on the screen.
#include "frame/screen_reporter.h"

#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "screen/fields.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace qz {

void ScreenReporter::Report(const DataReport& report) {
  if (divert_ != nullptr) {
    divert_->Report(report);
    return;
  }
  switch (report.kind) {
    case ReportKind::kComplaint:
      ClearToBottom(ui_, 1, 1);
      WriteConsole(ui_, report.text);
      return;
    case ReportKind::kError:
      ShowMessage(ui_, report.text);
      WaitForEsc(ui_);
      return;
    case ReportKind::kFatal:
      ShowMessage(ui_, report.text);
      WaitForEsc(ui_);
      FatalStop(report.text, kExitStopped);
  }
}

}  // namespace qz
