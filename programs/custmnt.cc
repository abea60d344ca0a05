// CUSTMNT, customer maintenance: start-up, then the customer menu, which
// ends the program by handing over to the main menu or the billing-centre
// builder.
#include "customer/maint.h"
#include "frame/startup.h"

int main() {
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetState::FromEnvironment());
  qz::StartRunOrStop(p, qz::ProgramId::kCustMnt);
  qz::CustomerMaint m(p);
  qz::RunCustomerMenu(m);
}
