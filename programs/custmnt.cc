// CUSTMNT, customer maintenance: start-up, then the customer menu, which
// ends the program by handing over to the main menu or the billing-centre
// builder.
#include "customer/maint.h"
#include "frame/startup.h"
#include "platform/program_info.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "custmnt",
    .summary = "customer maintenance",
    .description =
        "Started in the store directory (or from the main menu): display, add,\n"
        "change and delete customers, with lookup by phone code or by name.  A\n"
        "changed code is carried into the customer's tickets, postings and current\n"
        "items.  Escape at its menu returns to the main menu.",
};

}  // namespace

int main(int argc, char** argv) {
  qz::TakeNoArguments(argc, argv, kInfo);
  qz::Program p(qz::UiOptions::FromEnvironment(), qz::NetStateFromEnvironmentOrStop());
  qz::StartRunOrStop(p, qz::ProgramId::kCustMnt);
  qz::CustomerMaint m(p);
  qz::RunCustomerMenu(m);
}
