// MAINMENU, the suite's main menu: starts customer maintenance, file
// recovery, file initialization or the A/R menu; Escape or "Leave" returns
// to the shell.
#include "customer/suite_menu.h"
#include "platform/exit_codes.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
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
