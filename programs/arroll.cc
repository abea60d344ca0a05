// ARROLL, the billing-cycle roll: start-up (with the station's printer
// codes), then the roll menu loop (ar/roll.h); ends by handing over to the
// A/R menu.
#include "ar/roll.h"
#include "frame/startup.h"
#include "platform/program_info.h"

namespace {

// Joins the roll's state to the common start-up, then gives control to the roll's menu loop. The
// roll object is built on the program object, and start-up comes before the loop, carrying a hook
// that loads the printer codes into the roll.
const qz::ProgramInfo kInfo = {
    .name = "arroll",
    .summary = "billing-cycle roll of the A/R balances",
    .description =
        "Started in the store directory (or from the A/R menu) at the end of a\n"
        "billing cycle: rolls the balances of every account customer, or of the\n"
        "customers of one billing-cycle code, one period older and retires their\n"
        "current A/R items.  A roll that was interrupted is offered for finishing\n"
        "when the program starts again on the same station.  Escape at its menu\n"
        "returns to the A/R menu.  Unattended, e.g. every customer of cycle 5,\n"
        "ending back in the shell through the A/R and main menus (exit 0):\n"
        "  QZ_KEYS='25{CR}+{ESC}{ESC}{ESC}{ESC}' QZ_SCREEN=roll.txt arroll",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::BillingRoll roll(p);
  qz::StartHooks hooks;
  // The hook holds the roll by reference, so the roll must exist before start-up is called; a
  // device code without a code table leaves the slots unchanged.
  hooks.setup_printer = [&roll](qz::Program&, int printer_device) {
    qz::SetPrinterType(roll.printer, static_cast<int16_t>(printer_device));
  };
  qz::StartRunOrStop(p, qz::ProgramId::kArRoll, hooks);
  qz::RunRollProgram(roll);
}
