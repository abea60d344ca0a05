// ARMENU, the A/R menu: starts the billing-cycle roll; "Back" and Escape
// return to the main menu.
#include "frame/startup.h"
#include "frame/suite_menu.h"
#include "platform/exit_codes.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "armenu",
    .summary = "the A/R menu",
    .description =
        "Started in the store directory (or from the main menu).  Its options start\n"
        "the billing-cycle roll and return to the main menu, as Escape does.",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
  qz::StartMenuProgram(p);
  qz::RunSuiteMenu(p,
                   {"A/R Menu",
                    {{"1   Billing Cycle Roll", "ARROLL"}, {"2   Back To Main Menu", "MAINMENU"}},
                    "MAINMENU"});
  return qz::kExitOk;
}
