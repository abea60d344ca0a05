// What every program and tool of the suite says about itself on the command
// line: --help (what it is, how it is started, the environment it reads, its
// exit statuses; exit 0), --version (exit 0), and the usage on standard
// error with exit kExitUsage for an argument it does not take.  All of this
// happens before the program opens a file or touches the terminal.
//
// First of all the program takes the store's file modes (UseStoreFileModes):
// several logins of one group share a store, so whatever the suite creates
// is readable and writable by the group and by nobody else, whatever the
// login's umask.
//
// A program without arguments:
//   const qz::ProgramInfo kInfo = {"custmnt", "customer maintenance ..."};
//   int main(int argc, char** argv) {
//     qz::TakeNoArguments(argc, argv, kInfo);
//     ...
//
// A tool with its own arguments:
//   qz::AnswerHelpAndVersion(argc, argv, kInfo);
//   ... parse; on a bad argument:  return qz::UsageError(kInfo, "--demo takes a number");
#ifndef QZ_PLATFORM_PROGRAM_INFO_H_
#define QZ_PLATFORM_PROGRAM_INFO_H_

#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The environment every program of the suite reads, and its exit statuses,
// as help texts (one "NAME  meaning" line each, indented by two).
extern const std::string_view kProgramEnvironment;
extern const std::string_view kProgramExitStatuses;
// The exit statuses of a tool: 0, 1 (the tool's answer is "no"), 64.
extern const std::string_view kToolExitStatuses;

// The version of the suite, e.g. "1.0.0".
std::string_view SuiteVersion();

// Sets the process's file-creation mask to 007: new files are 0660 and new
// directories 0770 (a set-group-ID store directory gives them its group).
void UseStoreFileModes();

struct ProgramInfo {
  std::string_view name;     // as typed: "custmnt"
  std::string_view summary;  // what it is, one line
  // How it is started: one form a line, each starting with the name;
  // empty = the name alone.
  std::string_view usage = {};
  // More on what it does and how it is started (lines; may be empty).
  std::string_view description = {};
  std::string_view environment = kProgramEnvironment;
  std::string_view exit_statuses = kProgramExitStatuses;
};

// The texts shown.
std::string HelpText(const ProgramInfo& info);
std::string UsageText(const ProgramInfo& info);
std::string VersionText(const ProgramInfo& info);

// With "--help" (or "-h") or "--version" among the arguments: the help or
// the version on standard output, exit 0.  Otherwise returns at once.
void AnswerHelpAndVersion(int argc, char** argv, const ProgramInfo& info);

// The arguments after the program's name, each "--opt=value" split into
// "--opt" and "value", so that a tool takes both forms.
std::vector<std::string> CommandArguments(int argc, char** argv);

// For a program that takes no arguments: AnswerHelpAndVersion, then any
// other argument is refused (UsageError, exit kExitUsage).
void TakeNoArguments(int argc, char** argv, const ProgramInfo& info);

// The usage on standard error, after "name: problem" when a problem is
// given.  Returns kExitUsage, for `return UsageError(...)` in main.
int UsageError(const ProgramInfo& info, std::string_view problem = {});

}  // namespace qz

#endif  // QZ_PLATFORM_PROGRAM_INFO_H_
