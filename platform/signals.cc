// The signal policy: the signals held while a step writes, and those that
// stop a program after the terminal is restored.
#include "platform/signals.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qz {

const sigset_t& SignalsHeldWhileWriting() {
  static const sigset_t held = [] {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGPIPE})
      sigaddset(&set, s);
    return set;
  }();
  return held;
}

std::span<const int> StopSignals() {
  static constexpr int kStop[] = {SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
  return kStop;
}

namespace {
// The holds alive in this thread, and the mask before the first of them.
thread_local int t_holds = 0;
thread_local sigset_t t_saved;
}  // namespace

// The mask is changed by the system call itself: the C library's wrappers
// may be intercepted (sanitizers) or keep signals of their own out of it.
WriteSignalHold::WriteSignalHold() {
  if (t_holds++ == 0)
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &SignalsHeldWhileWriting(), &t_saved, _NSIG / 8);
}

WriteSignalHold::~WriteSignalHold() {
  if (--t_holds == 0) syscall(SYS_rt_sigprocmask, SIG_SETMASK, &t_saved, nullptr, _NSIG / 8);
}

}  // namespace qz
