// MAINMENU, the suite's main menu: starts customer maintenance, file
// recovery, file initialization or the A/R menu; Escape or "Leave" returns
// to the shell.
#include "frame/startup.h"
#include "frame/suite_menu.h"
#include "platform/exit_codes.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "mainmenu",
    .summary = "the suite's main menu",
    .description =
        "Started in the store directory.  Its options start customer maintenance,\n"
        "file recovery, file initialization and the A/R menu; Escape or \"5 Leave\"\n"
        "returns to the shell.",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
  qz::StartMenuProgram(p);
  qz::RunSuiteMenu(p, {"Main Menu",
                       {{"1   Customer Maintenance", "CUSTMNT"},
                        {"2   File Recovery", "FILEFIX"},
                        {"3   File Initialization", "FILESET"},
                        {"4   A/R Menu", "ARMENU"},
                        {"5   Leave", ""}},
                       ""});
  return qz::kExitOk;
}
