// The data layer's reports on the screen, their details on standard error
// when the program ends.
#include "frame/screen_reporter.h"

#include <cstdio>

#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "screen/fields.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace qz {

ScreenReporter::~ScreenReporter() {
  RemoveCleanup(WriteDetailsAtStop, this);
  WriteDetails();
}

void ScreenReporter::WriteDetailsAtStop(void* self) {
  static_cast<ScreenReporter*>(self)->WriteDetails();
}

void ScreenReporter::WriteDetails() {
  if (details_.empty()) return;
  // The screen goes first, so the text is not drawn over or cleared away.
  // Shutting it down again later (the ui's own cleanup) does nothing more.
  if (ui_.front) ui_.front->Shutdown(ui_.screen);
  for (const std::string& d : details_) std::fprintf(stderr, "%s\n", d.c_str());
  std::fflush(stderr);
  details_.clear();
}

void ScreenReporter::Report(const DataReport& report) {
  if (divert_ != nullptr) {
    divert_->Report(report);
    return;
  }
  if (!report.detail.empty()) {
    details_.push_back(report.detail);
    // The stops run the cleanups newest first: this one comes before the
    // ui's, and so shuts the screen down itself before writing.
    AddCleanup(WriteDetailsAtStop, this);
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
    case ReportKind::kIoError:
      // Nothing more is asked of a store that refuses its writes: the
      // screen is restored and the failure told on standard error.
      FatalStop(report.text, kExitIoError);
  }
}

}  // namespace qz
