// The menu programs of the suite: start-up, menu drawing and the start of
// the chosen program.
#include "frame/suite_menu.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "data/record_file.h"
#include "frame/startup.h"
#include "platform/exec.h"
#include "platform/text.h"
#include "screen/fields.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {

bool ProgramInstalled(const std::string& name) {
  std::string path;
  return ProgramPath(name, &path).ok() && access(path.c_str(), X_OK) == 0;
}

void StartMenuProgram(Program& p) {
  // The date is checked as every program of the suite checks it.
  if (Status s = CheckRunDate(p, kLowestRunYear); !s.ok()) StopProgram(p, s.message());
  // Outside a store the menu stops at once, saying how to make one.
  RequireStoreFileOrStop(p, "Qz1.Mas");
  RequireStoreFileOrStop(p, "QZ3.MAS");
  const Status keys = LoadKeyTables(p.ui, "QZ3.MAS", 1);
  if (!keys.ok()) {
    const std::string text = KeyTableFailureText(keys);
    if (keys.IsIoError()) p.reporter.Report(DataReport(ReportKind::kIoError, 0, text));
    StopProgram(p, text);
  }
  if (p.files.OpenTextInput(1, "QzB1.Mas").ok()) {
    std::string branch, company;
    if (p.files.ReadText(1, {&branch, &company}).ok()) {
      p.run.branchNumber() = branch;
      p.run.companyName() = company;
    }
    p.files.CloseFile(1);
  }
  p.ui.companyName = p.run.companyName();
  // The prompt line shows this station's number as the other programs do:
  // connection numbers 1 to 20 are stations, anything else (and a store
  // with the one-station marker) runs as station 1.
  p.run.stationNumber() = " 1";
  HoldStationNumberOrStop(p);
  if (!FileExists("Qz5.Mas")) {
    std::string connection;
    p.net.GetStationNumber(connection);
    int n = (connection[0] - '0') * 10 + (connection[1] - '0');
    if (n >= 1 && n <= 20)
      p.run.stationNumber() = n < 10 ? " " + std::to_string(n) : std::to_string(n);
  }
  p.ui.stationNumber = p.run.stationNumber();
  // A station above the workstation total is refused here as in the
  // programs, before any option is offered.
  if (Status s = CheckStationWithinTotal(p); !s.ok()) StopProgram(p, s.message());
}

void RunSuiteMenu(Program& p, const SuiteMenu& menu) {
  Ui& ui = p.ui;
  size_t width = menu.heading.size();
  for (const auto& item : menu.items) width = std::max(width, item.text.size());
  int n = static_cast<int>(menu.items.size());
  while (true) {
    ShowTitleBar(ui, menu.heading, p.run.companyName(), p.run.Today);
    ClearArea(ui, 2, 1, 25, 80);
    ui.MenuCells.Dim(n, 1);
    ui.MenuCells(0, 1) = PaddedText(menu.heading, width);
    for (int i = 0; i < n; ++i) ui.MenuCells(i + 1, 1) = PaddedText(menu.items[i].text, width);
    MenuSpec menu_spec;
    menu_spec.last_row = n;
    menu_spec.left = 40 - static_cast<int>(width) / 2;
    menu_spec.spacing = 2;
    menu_spec.key_select = "1";
    ShowMessage(ui, "<Esc>");
    ShowPrompt(ui, "Select Option");
    RunMenu(ui, menu_spec);
    std::string program = ui.MenuRow == 0 ? menu.on_escape : menu.items[ui.MenuRow - 1].program;
    if (program.empty()) return;
    if (!ProgramInstalled(program)) {
      SoundBell(ui);
      ShowMessageWait(ui, " * " + program + " Is Not Installed * ");
      continue;
    }
    ChainTo(p, program);
  }
}

}  // namespace qz
