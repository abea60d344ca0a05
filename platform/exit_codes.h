// Exit statuses of every program of the suite.  Scripts that run a program
// unattended (QZ_KEYS) rely on these numbers; they never change meaning.
#ifndef QZ_PLATFORM_EXIT_CODES_H_
#define QZ_PLATFORM_EXIT_CODES_H_

namespace qz {

constexpr int kExitOk = 0;         // normal end (left to the shell)
constexpr int kExitStopped = 2;    // a fatal condition of the program (StopProgram)
constexpr int kExitIoError = 3;    // an input/output error, reported with the file
constexpr int kExitScriptEnd = 4;  // headless run: the key script is used up
constexpr int kExitNoProgram = 5;  // hand-over: the named program is not there
constexpr int kExitUsage = 64;     // a tool was called with bad arguments

}  // namespace qz

#endif  // QZ_PLATFORM_EXIT_CODES_H_
