// Help, version and usage texts of the programs and tools.
#include "platform/program_info.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exit_codes.h"

#ifndef QZ_VERSION
// A build that defines QZ_VERSION itself must give a quoted string, since SuiteVersion returns it
// as text.
#define QZ_VERSION "0.0.0"
#endif

namespace qz {
namespace {

// Each line of text, indented by `indent` blanks, ended by a newline.
std::string Indented(std::string_view text, int indent) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text and still gets its newline; start
    // then lies past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Blank lines get no indent, so the output has no trailing blanks.
    if (!line.empty()) out += std::string(indent, ' ');
    out += line;
    out += '\n';
    start = end + 1;
  }
  return out;
}

void Write(FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

// Initialized from a literal at compile time, so a ProgramInfo set up during static initialization
// of another source file already finds its default filled in. HelpText adds the indent of two; the
// continuation lines here carry only the blanks that align them with the meanings.
const std::string_view kProgramEnvironment =
    "QZ_DRIVES         drive letters to directories: F=/srv/store/data;G=/srv/store/index\n"
    "                  (an unmapped drive is the current directory)\n"
    "QZ_CURRENT_DRIVE  the current drive letter (default C)\n"
    "QZ_STATION        this station's network connection number (1 to 20 are stations),\n"
    "                  or auto: the lowest number no running program of the store holds\n"
    "QZ_DATE           the run date, mm-dd-yyyy, instead of the system clock\n"
    "QZ_TIME           a fixed clock, hh:mm:ss, on the prompt line\n"
    "QZ_MONO           1: the monochrome look\n"
    "QZ_KEYS           run headless: keys from this script ({CR}, {ESC}, {PGDN}, ...)\n"
    "QZ_SCREEN         headless runs: the file that receives the screen\n"
    "QZ_DEVICE_WAIT_MS how long a QZ_SCREEN FIFO or a printer that takes nothing is\n"
    "                  waited for, in milliseconds (default 5000)\n"
    "TERM              the terminal type (80 columns and 25 lines are needed)";

const std::string_view kProgramExitStatuses =
    "0   normal end\n"
    "2   stopped on a fatal condition (message on standard error)\n"
    "3   input/output error (file and reason on standard error)\n"
    "4   headless run: the key script is used up (screen written to QZ_SCREEN)\n"
    "5   hand-over to a program that is not installed\n"
    "64  used wrongly (an unknown argument, a bad key script or setting)";

// ProgramInfo defaults to the program statuses, so a tool has to set exit_statuses to this text
// itself.
const std::string_view kToolExitStatuses =
    "0   done\n"
    "1   the answer is no (a fault found, a file that can not be read)\n"
    "2   the work could not be done (reason on standard error)\n"
    "64  used wrongly (usage on standard error)";

std::string_view SuiteVersion() { return QZ_VERSION; }

std::string UsageText(const ProgramInfo& info) {
  std::string out;
  // With no usage given, the name alone is the one form: "usage: custmnt", followed by the help
  // and version line.
  std::string_view forms = info.usage.empty() ? info.name : info.usage;
  bool first = true;
  size_t start = 0;
  while (start < forms.size()) {
    size_t end = forms.find('\n', start);
    if (end == std::string_view::npos) end = forms.size();
    // The seven blanks are as wide as "usage: ", which lines up the later forms under the first.
    out += first ? "usage: " : "       ";
    out += forms.substr(start, end - start);
    out += '\n';
    first = false;
    start = end + 1;
  }
  out += "       " + std::string(info.name) + " --help | --version\n";
  return out;
}

std::string HelpText(const ProgramInfo& info) {
  std::string out = std::string(info.name) + " - " + std::string(info.summary) + "\n\n";
  out += UsageText(info);
  // An indent of 0 changes no line, but the pass still makes sure that the description ends in a
  // newline before the next section. An empty section is left out together with its heading.
  if (!info.description.empty()) out += "\n" + Indented(info.description, 0);
  if (!info.environment.empty()) out += "\nEnvironment:\n" + Indented(info.environment, 2);
  if (!info.exit_statuses.empty()) out += "\nExit status:\n" + Indented(info.exit_statuses, 2);
  return out;
}

std::string VersionText(const ProgramInfo& info) {
  return std::string(info.name) + " " + std::string(SuiteVersion()) + "\n";
}

// The mask belongs to the whole process and acts only when something is created, so it has to be
// set before the first file is made; files already there keep their modes.
void UseStoreFileModes() { umask(007); }

void AnswerHelpAndVersion(int argc, char** argv, const ProgramInfo& info) {
  // Setting the mask here gives it to both kinds of caller, since TakeNoArguments also comes
  // through this function.
  UseStoreFileModes();
  // Every position is searched, so "--help" counts even after an unknown argument or where a value
  // of another option would stand. When both requests are present the earlier one decides:
  // "--version --help" prints the version.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Write(stdout, HelpText(info));
      std::exit(kExitOk);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      Write(stdout, VersionText(info));
      std::exit(kExitOk);
    }
  }
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const size_t eq = a.find('=');
    // Only the first '=' splits: "--map=F=/a" becomes "--map" and "F=/a", and "--opt=" yields
    // "--opt" and an empty value. "--=x" has its '=' at position 2, so no option name, and stays
    // whole, as do "-x=1" and "a=b".
    if (a.size() > 2 && a.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
    } else {
      out.push_back(std::move(a));
    }
  }
  return out;
}

void TakeNoArguments(int argc, char** argv, const ProgramInfo& info) {
  AnswerHelpAndVersion(argc, argv, info);
  // Help and version requests have already ended the process by now, so whatever is left is
  // refused; the message names just the first argument.
  if (argc > 1) {
    std::exit(UsageError(info, std::string("unknown argument \"") + argv[1] + "\""));
  }
}

int UsageError(const ProgramInfo& info, std::string_view problem) {
  std::string out;
  // Without a problem text the "name: problem" line is dropped and the usage stands alone.
  if (!problem.empty()) out = std::string(info.name) + ": " + std::string(problem) + "\n";
  Write(stderr, out + UsageText(info));
  return kExitUsage;
}

}  // namespace qz
