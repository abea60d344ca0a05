// Stopping a program cleanly.  Whatever has to be undone before the process
// ends (the terminal restored, the headless screen dump written) registers a
// cleanup here; FatalStop runs them once, newest first, then exits.
#ifndef QZ_PLATFORM_FATAL_H_
#define QZ_PLATFORM_FATAL_H_

#include <string>

namespace qz {

using CleanupFn = void (*)(void* arg);

// Registers fn(arg) to run on every stop through this module (FatalStop,
// FatalIoError, RunCleanups).  The same pair is registered once only.
void AddCleanup(CleanupFn fn, void* arg);
void RemoveCleanup(CleanupFn fn, void* arg);

// Runs and forgets every registered cleanup, newest first.  Safe to call
// more than once; used before exec and at a normal exit.
void RunCleanups();

// Runs the cleanups, writes message (when not empty) to standard error and
// exits with the given status.
[[noreturn]] void FatalStop(const std::string& message, int exit_code);

// An input/output error that the program cannot go on from: reports the
// file and the reason ("disk full", strerror text) and exits kExitIoError.
[[noreturn]] void FatalIoError(const std::string& file, const std::string& reason);

// The same, taking an errno value for the reason.
[[noreturn]] void FatalIoErrno(const std::string& file, int err);

// A file size limit (ulimit -f) would kill the process with SIGXFSZ in the
// middle of a write, without a word.  Ignoring the signal turns it into a
// write error (EFBIG) that the file layer and the index kit report and take
// back like any other.  Called by the file layer and the tools; idempotent.
void TreatSizeLimitAsWriteError();

}  // namespace qz

#endif  // QZ_PLATFORM_FATAL_H_
