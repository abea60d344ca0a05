// The suite's one signal policy.
//
// - While a step writes the store (an index command, a record and its keys,
//   a journal's play-back), the signals that end a program wait: interrupt,
//   terminate, hang-up, quit, alarm, the user signals, the file size limit
//   and a broken pipe are held by a WriteSignalHold for its lifetime and
//   act when it ends, between steps.  A handler put in front of them notes
//   one that comes during a hold (so a hold costs no system call); outside
//   a hold it does what the signal did before.  A kill (SIGKILL)
//   can not wait; the journal makes a step whole across it.
// - Outside a step, the signals that stop a program (StopSignals) restore
//   the terminal and end it as they would have (the terminal front end
//   installs that); a hang-up is noted and ends the program the next time
//   it waits for a key.
#ifndef QZ_PLATFORM_SIGNALS_H_
#define QZ_PLATFORM_SIGNALS_H_

#include <signal.h>

#include <span>

namespace qz {

// The signals a step holds off while it writes.
const sigset_t& SignalsHeldWhileWriting();

// The signals after which the terminal is restored before the program ends
// as the signal would end it.
std::span<const int> StopSignals();

// Sets what a signal does outside a write hold.  For a held signal the
// hold's handler stays in front of the action (a signal that comes during a
// hold then waits for its end); use this, not sigaction, for them.
void SetSignalAction(int sig, const struct sigaction& action);

// Holds SignalsHeldWhileWriting off for its lifetime; nests: only the
// outermost hold of a thread changes the mask (a step's index commands
// inside a transaction that holds them already cost nothing), and the mask
// is given back when the last hold of the thread ends, in whatever order
// they end.
class WriteSignalHold {
 public:
  WriteSignalHold();
  ~WriteSignalHold();
  WriteSignalHold(const WriteSignalHold&) = delete;
  WriteSignalHold& operator=(const WriteSignalHold&) = delete;
};

}  // namespace qz

#endif  // QZ_PLATFORM_SIGNALS_H_
