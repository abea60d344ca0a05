// ARROLL, the billing-cycle roll: start-up (with the station's printer
// codes), then the roll menu loop (ar/roll.h); ends by handing over to the
// A/R menu.
#include "ar/roll.h"
#include "frame/startup.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::BillingRoll roll(p);
  qz::StartHooks hooks;
  hooks.setup_printer = [&roll](qz::Program&, int printer_device) {
    qz::SetPrinterType(roll.printer, static_cast<int16_t>(printer_device));
  };
  qz::StartRunOrStop(p, qz::ProgramId::kArRoll, hooks);
  qz::RunRollProgram(roll);
}
