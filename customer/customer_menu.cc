// The customer maintenance menu: display, add, change, delete and, when the
// billing-centre builder is installed, its start.  Each option opens the
// customer file and its index, runs, and is tidied up after: the file and
// index closed, every record lock of the station released and the file
// cleared from the station's network log.
#include <string>

#include "customer/customer_steps.h"
#include "customer/maint.h"
#include "frame/startup.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// Fills the menu table; the settings of the run.
MenuSpec FillMenu(CustomerMaint& m) {
  Ui& ui = m.p.ui;
  bool five = m.p.run.BillingBuilderPresent;
  ui.MenuCells.Dim(5, 1);
  ui.MenuCells(0, 1) = "Customer Maintenance       ";
  ui.MenuCells(1, 1) = "1   Display Customer       ";
  ui.MenuCells(2, 1) = "2   Add Customer           ";
  ui.MenuCells(3, 1) = "3   Change Customer        ";
  ui.MenuCells(4, 1) = "4   Delete Customer        ";
  if (five) ui.MenuCells(5, 1) = "5   Build Billing Centers  ";
  MenuSpec menu_spec;
  menu_spec.last_row = 5;
  menu_spec.bottom_shown = five ? 5 : 4;
  menu_spec.left = 25;
  menu_spec.spacing = 2;
  menu_spec.key_select = "1";
  return menu_spec;
}

}  // namespace

CustomerMaint::CustomerMaint(Program& program)
    : p(program),
      customer(program.files, program.net),
      ticket(program.files, program.net),
      posting(program.files),
      current_item(program.files),
      credit_limits(program.files, program.net, program.run.FileTable, kCreditLimitChannel) {}

void DefaultCustomer(CustomerMaint& m) {
  m.customer.CustomerDefaults(m.p.run.Today, m.p.run.branchNumber());
}

void RunCustomerOption(CustomerMaint& m, int option) {
  Program& p = m.p;
  m.MenuOption = option;
  m.have_position = false;
  // What a station that died in the middle of a save left is undone first.
  PlayBackRewrites(p.files, p.idx.kit, p.net, p.run.FileTable, kCustomerChannel);
  if (!m.customer.CustomerOpen(m.p.idx, m.p.run.FileTable).ok()) {
    // Refused (and said): the option does not run without its file.
    CloseCustomerOption(m);
    return;
  }
  ClearToBottom(p.ui, 2, 1);
  switch (option) {
    case kOptionDisplay:
      DisplayCustomers(m);
      break;
    case kOptionAdd:
      AddCustomers(m);
      break;
    case kOptionChange:
      ChangeCustomers(m);
      break;
    case kOptionDelete:
      DeleteCustomers(m);
      break;
    default:
      break;
  }
  CloseCustomerOption(m);
}

void CloseCustomerOption(CustomerMaint& m) {
  Program& p = m.p;
  m.credit_limits.Close();
  p.files.CloseFile(kCustomerChannel);
  p.idx.IdxFileOp("K", kCustomerChannel);
  FileNames names;
  BuildFileNames(p.run.FileTable, kRowCustomer, &names);
  p.net.ClearRecordSet();
  p.net.ClearFile(names.dataFileName);
}

void RunCustomerMenu(CustomerMaint& m) {
  Program& p = m.p;
  Ui& ui = p.ui;
  while (true) {
    ShowTitleBar(ui, "Customer Maintenance", p.run.companyName(), p.run.Today);
    ClearArea(ui, 2, 1, 25, 80);
    const MenuSpec menu_spec = FillMenu(m);
    ShowMessage(ui, "<Esc>");
    ShowPrompt(ui, "Select Option");
    RunMenu(ui, menu_spec);
    int choice = ui.MenuRow;
    if (choice == 0) ChainTo(p, p.run.MenuProgram);
    if (choice == kOptionBillingCenters && p.run.BillingBuilderPresent) ChainTo(p, "BILLCTR");
    if (choice < kOptionDisplay || choice > kOptionDelete) continue;
    RunCustomerOption(m, choice);
  }
}

}  // namespace qz
