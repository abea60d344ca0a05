// screendemo: a small program that shows the screen library at work -- a
// title bar, a boxed menu, boxed fields and the message and prompt lines.
// It reads the key tables from QZ3.MAS in the current directory (or the DOS
// name given as its argument) and runs on the terminal, or headless with
// QZ_KEYS and QZ_SCREEN like every program of the suite.
#include <string>

#include "platform/decimal.h"
#include "platform/exit_codes.h"
#include "platform/fatal.h"
#include "platform/program_info.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace {

const qz::ProgramInfo kInfo = {
    .name = "screendemo",
    .summary = "a small demo of the screen library",
    .usage = "screendemo [KEYTABLES]",
    .description =
        "A title bar, a boxed menu, boxed fields and the message and prompt lines.\n"
        "KEYTABLES is the DOS name of the key-table file (default QZ3.MAS in the\n"
        "current directory).",
    .environment =
        "QZ_KEYS    run headless: keys from this script\n"
        "QZ_SCREEN  headless runs: the file that receives the screen\n"
        "QZ_MONO    1: the monochrome look\n"
        "TERM       the terminal type",
};

qz::MenuSpec SetUpMenu(qz::Ui& ui) {
  ui.MenuCells.Dim(3, 1);
  ui.MenuCells(0, 1) = "Screen Demo         ";
  ui.MenuCells(1, 1) = "1  Enter A Name     ";
  ui.MenuCells(2, 1) = "2  Enter A Number   ";
  ui.MenuCells(3, 1) = "3  Enter A Date     ";
  qz::MenuSpec menu_spec;
  menu_spec.last_row = 3;
  menu_spec.left = 30;
  menu_spec.spacing = 2;
  menu_spec.key_select = "1";
  return menu_spec;
}

void RunField(qz::Ui& ui, int option) {
  qz::ClearToBottom(ui, 2, 1);
  qz::ShowMessage(ui, "<Esc>");
  qz::ShowPrompt(ui, "Enter The Value");
  std::string shown;
  if (option == 1) {
    qz::BoxedField(ui, "Name",
                   {.col = 10, .row = 10, .type = "A", .length = 20, .key_select = "1"});
    shown = ui.FieldResult;
  } else if (option == 2) {
    qz::BoxedField(ui, "Pieces",
                   {.col = 10, .row = 10, .type = "PI", .length = 5, .key_select = "1"});
    // Shown as an amount of two decimals, the way the ledgers show money.
    qz::Decimal v = qz::Decimal::FromText(ui.FieldResult);
    int width = 7;
    if (ui.FieldResult != "ESC") qz::FormatDecimal(shown, width, 2, v);
  } else {
    qz::BoxedField(ui, "Date", {.col = 10, .row = 10, .type = "D", .length = 6, .key_select = "1"});
    shown = ui.FieldResult;
    if (shown != "ESC") {
      qz::FormatDateText(ui, shown);
      shown = ui.DateText;
    }
  }
  if (ui.FieldResult == "ESC") return;
  qz::PrintAtColor(ui, 14, 10, "You entered: " + shown, 1);
  qz::ShowMessageWait(ui, "Entry Accepted");
}

}  // namespace

int main(int argc, char** argv) {
  qz::AnswerHelpAndVersion(argc, argv, kInfo);
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    return qz::UsageError(kInfo, std::string("unknown argument \"") + argv[argc - 1] + "\"");
  }
  qz::Ui ui(qz::UiOptions::FromEnvironment());
  if (!ui.start_status.ok()) qz::FatalStop(ui.start_status.message(), qz::kExitUsage);
  ui.on_fault = [](const qz::Status& failure) {
    qz::FatalStop(failure.message(), qz::kExitStopped);
  };
  const qz::Status keys = qz::LoadKeyTables(ui, argc > 1 ? argv[1] : "QZ3.MAS", 1);
  if (!keys.ok()) {
    qz::FatalStop(keys.IsIoError() ? "Input/output error on " + keys.message() : keys.message(),
                  keys.IsIoError() ? qz::kExitIoError : qz::kExitStopped);
  }
  ui.companyName = "DEMO CLEANERS";
  ui.Today = "07/04/88";
  for (;;) {
    qz::ShowTitleBar(ui, "Screen Demo", ui.companyName, ui.Today);
    qz::ClearArea(ui, 2, 1, 25, 80);
    const qz::MenuSpec menu_spec = SetUpMenu(ui);
    qz::ShowMessage(ui, "<Esc>");
    qz::ShowPrompt(ui, "Select Option");
    qz::RunMenu(ui, menu_spec);
    if (ui.MenuRow == 0) break;
    RunField(ui, ui.MenuRow);
  }
  qz::ShowMessage(ui, "Please Stand By...");
  return 0;
}
