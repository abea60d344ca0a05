// ARMENU, the A/R menu: starts the billing-cycle roll; "Back" and Escape
// return to the main menu.
#include "customer/suite_menu.h"
#include "platform/exit_codes.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::StartMenuProgram(p);
  qz::RunSuiteMenu(p,
                   {"A/R Menu",
                    {{"1   Billing Cycle Roll", "ARROLL"}, {"2   Back To Main Menu", "MAINMENU"}},
                    "MAINMENU"});
  return qz::kExitOk;
}
