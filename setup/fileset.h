// FILESET, the file initialization program: the warning and confirmation,
// the menu of files drawn once, the selection loop, the erase question and
// the station dialog.  The files themselves are made by StoreFiles
// (setup/store_files.h); this module is the program's screens around it.
//
//   Program p(...);  StartRunOrStop(p, ProgramId::kFileSet);
//   RunFileset(p);   // ends by handing over to MAINMENU
//
// Tests drive the pieces one by one on a headless Program: Confirm,
// DrawMenu, SelectionLoop (returns at Escape), StationDialog.
#ifndef QZ_SETUP_FILESET_H_
#define QZ_SETUP_FILESET_H_

#include <string>

#include "frame/program.h"
#include "setup/store_files.h"

namespace qz {

class Fileset : public CreationHooks {
 public:
  explicit Fileset(Program& p);

  // The warning and "Proceed? (Y,N)": true when the answer is Y.
  bool Confirm();
  // The menu screen: title, box with the divider, headings and items.
  void DrawMenu();
  // The selection loop; returns when the user presses Escape at the prompt.
  void SelectionLoop();
  // Runs one choice as the selection loop does (1 to 20, 26), showing what
  // went wrong when a choice is refused.
  void RunChoice(int choice);
  // Choice 26 (and inside choice 4): the workstation total.
  void StationDialog();

  // The workstation total entered last in this run (0 before any).
  int stationCount() const { return station_count_; }
  // The file names of the last row built.
  const FileNames& names() const { return files_.names(); }

  // CreationHooks: the erase question, and the station dialog before the
  // retail control file is written.
  bool ConfirmErase(int choice, const std::string& dos_name) override;
  int StationCountForRetailControl() override;

 private:
  void ShowTitle();
  void ShowFailure(const std::string& text);

  Program& p_;
  StoreFiles files_;
  int choice_ = 0;
  int station_count_ = 0;
};

// The whole program after start-up: Confirm, DrawMenu, SelectionLoop, then
// the hand-over to MAINMENU (also after N at the warning).  Never returns.
[[noreturn]] void RunFileset(Program& p);

}  // namespace qz

#endif  // QZ_SETUP_FILESET_H_
