// The signal policy: the signals held while a step writes, and those that
// stop a program after the terminal is restored.
#include "platform/signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace qz {

namespace {
constexpr int kHeld[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,
                         SIGUSR1, SIGUSR2, SIGXFSZ, SIGPIPE};

bool IsHeld(int sig) {
  for (int s : kHeld)
    if (s == sig) return true;
  return false;
}
}  // namespace

const sigset_t& SignalsHeldWhileWriting() {
  static const sigset_t held = [] {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kHeld) sigaddset(&set, s);
    return set;
  }();
  return held;
}

std::span<const int> StopSignals() {
  static constexpr int kStop[] = {SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
  return kStop;
}

namespace {

// The holds alive in this thread.  The count is what the signal handler
// looks at, so no system call is made to begin or end a hold.
thread_local volatile sig_atomic_t t_holds = 0;
// Signals that came to this thread while it held them, delivered when its
// last hold ends.
thread_local volatile sig_atomic_t t_waiting[_NSIG] = {};
thread_local volatile sig_atomic_t t_any_waiting = 0;

// What each held signal did before the hold's handler took its place.
struct sigaction g_before[_NSIG];
std::once_flag g_installed;

inline void CompilerBarrier() { asm volatile("" ::: "memory"); }

// Does what the signal would have done without the hold's handler: the
// handler that was there, nothing for an ignored signal, or the default
// action (the signal raised again with its default disposition, which ends
// the program as the signal would have).
void PassOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& before = g_before[sig];
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction != nullptr) before.sa_sigaction(sig, info, context);
    return;
  }
  if (before.sa_handler == SIG_IGN) return;
  if (before.sa_handler != SIG_DFL) {
    before.sa_handler(sig);
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours;
  sigaction(sig, &dfl, &ours);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &one, nullptr, _NSIG / 8);
  raise(sig);
  sigaction(sig, &ours, nullptr);  // a default that does not end the program
}

void OnHeldSignal(int sig, siginfo_t* info, void* context) {
  if (t_holds > 0) {
    t_waiting[sig] = 1;
    t_any_waiting = 1;
    return;
  }
  PassOn(sig, info, context);
}

// Puts the hold's handler in front of every held signal, once, keeping
// what was there to pass the signal on to.  A disposition set later
// replaces it (that signal is then not held: it acts at once, as a kill
// would, which the journal makes whole).
void InstallOnce() {
  std::call_once(g_installed, [] {
    for (int sig : kHeld) {
      struct sigaction sa {};
      sa.sa_sigaction = OnHeldSignal;
      sa.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, &g_before[sig]);
    }
  });
}

void DeliverWaiting() {
  t_any_waiting = 0;
  for (int sig : kHeld) {
    if (!t_waiting[sig]) continue;
    t_waiting[sig] = 0;
    PassOn(sig, nullptr, nullptr);
  }
}

}  // namespace

void SetSignalAction(int sig, const struct sigaction& action) {
  if (IsHeld(sig)) {
    InstallOnce();
    // The hold's handler stays in front and passes the signal on to it,
    // interrupting a waiting system call as the action asks.
    g_before[sig] = action;
    struct sigaction sa {};
    sa.sa_sigaction = OnHeldSignal;
    sa.sa_flags = SA_SIGINFO | (action.sa_flags & SA_RESTART);
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    return;
  }
  sigaction(sig, &action, nullptr);
}

// The signals are held by the handler, which notes a signal that comes
// during a hold and lets it act when the last hold of the thread ends:
// beginning and ending a hold costs no system call.  The handler is put in
// place by the first hold of the program.
WriteSignalHold::WriteSignalHold() {
  if (t_holds == 0) InstallOnce();
  t_holds = t_holds + 1;
  CompilerBarrier();
}

WriteSignalHold::~WriteSignalHold() {
  CompilerBarrier();
  t_holds = t_holds - 1;
  if (t_holds == 0 && t_any_waiting) DeliverWaiting();
}

}  // namespace qz
