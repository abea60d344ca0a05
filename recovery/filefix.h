// FILEFIX's screens: the recovery menu of seven files, the start prompt,
// the ticket and daily sub-menus, and the screen observer that draws a
// recovery engine's progress, questions and messages as the recovery
// program always has (the engines are in recovery/recovery.h; nothing
// here changes a file itself).
//
//   Program p(...);  StartRunOrStop(p, ProgramId::kFileFix);
//   RunFilefix(p);             // ends by handing over to MAINMENU
//
// Soundness beyond the screens (the engines' work, recovery/recovery.h):
//   - Sole use: a recovery makes its data file non-shareable first; while
//     another station has it open the recovery refuses, and while the
//     recovery runs any other station's open of it is refused.
//   - Restartable: before a recovery changes anything its files are kept
//     aside (recovery/keep_aside.h).  A recovery that is cut off is undone
//     by the next start of the program or of that recovery, and then runs as
//     if for the first time; a finished one leaves nothing behind.
//   - Nothing dropped silently: every record a recovery drops as damaged,
//     invalid, past the 32,766 records a keyed file can number, or whose
//     key the index refuses (records already marked deleted are not kept),
//     is appended to the reject file beside the data file
//     (recovery/skeleton.h), and every recovery ends with
//     " * N Records Kept, M Dropped * " and where they went.
//   - A chosen file that does not exist is said so, and nothing changes.
//   - While a billing-cycle roll is unfinished at any station (its roll
//     journal, ar/roll_journal.h), the customers and the current items are
//     not recovered: the roll is finished from record numbers a rebuild
//     would move.  The station is named, and nothing changes.
//   - Fast: the new index is built in memory under one held lock
//     (recovery/bulk_index.h); it is byte for byte the index the inserts
//     sent one by one give.
#ifndef QZ_RECOVERY_FILEFIX_H_
#define QZ_RECOVERY_FILEFIX_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/program.h"
#include "recovery/recovery.h"

namespace qz {

// The screen observer: a recovery's progress, questions and messages on
// the recovery program's screen.
class RecoveryScreen : public RecoveryObserver {
 public:
  explicit RecoveryScreen(Ui& ui, const std::string& today) : ui_(ui), today_(today) {}
  void Title(const std::string& centre);
  void WorkingNotice();
  // The notes and "Press <Tab> To Begin Recovery": false after Escape.
  bool BeginPrompt();

  void Started(RecoveryFile file) override;
  RecoveryAnswer Ask(RecoveryQuestion question) override;
  void Phase(RecoveryPhase phase) override;
  void Progress(int r, int n) override;
  void Message(const RecoveryMessage& message) override;
  void ListingHeader() override;
  void ListingPrinting() override;
  void ListingLine(const std::string& line) override;

 private:
  Ui& ui_;
  const std::string& today_;  // the run date, mm/dd/yy
  RecoveryFile file_ = RecoveryFile::kCustomers;
  // What the progress line last drawn showed (-1: none on the screen).
  int64_t progress_key_ = -1;
  int progress_n_ = 0;
};

// The recovery program: its menus over the engines.
class FileFix {
 public:
  explicit FileFix(Program& p);

  // Undoes every recovery that was cut off (its keep-aside set found),
  // unless another station has its file open.  Run at start.
  void RestoreInterrupted();
  // The recovery menu; returns at Escape.
  void MenuLoop();
  // The recovery of a menu option, as after "Press <Tab> To Begin
  // Recovery".
  void RunRecovery(int option);

  // The recoveries, with their questions and sub-menus on the screen.
  void RecoverCustomers();
  void TicketMenu();
  void RecoverTickets();
  void ListLostTickets();
  void RecoverPriceList();
  void RecoverDaily();
  void RecoverPostings();
  void RecoverCurrentItems();
  void RecoverSummary();

  const RecoveryOutcome& outcome() const { return outcome_; }

  // The exclusive-use check: makes the file non-shareable, or shows that
  // another station is using it and answers false.
  bool ExclusiveUse(const std::string& data_file_name);

  // The reject file of a data file.
  static std::string RejectFileName(const std::string& data_file_name) {
    return qz::RejectFileName(data_file_name);
  }

 private:
  void Run(const RecoveryRequest& request);
  // A sub-menu's first drawing clears what the recovery menu left.
  void SubMenu(const std::string& title, const std::vector<std::string>& cells, bool clear);

  Program& p_;
  RecoveryStore store_;
  RecoveryScreen screen_;
  RecoveryOutcome outcome_;
};

// Runs a menu with the recovery program's settings (top 4, left 2, one row
// per item): heading cells[0] and the items, "<Esc>" on the message bar and
// the prompt; ui.MenuRow is the choice, 0 after Escape.
void RunRecoveryMenu(Ui& ui, const std::vector<std::string>& cells, std::string_view prompt);

// The whole program after start-up: undo cut-off recoveries, the menu,
// then the hand-over to MAINMENU.  Never returns.
[[noreturn]] void RunFilefix(Program& p);

}  // namespace qz

#endif  // QZ_RECOVERY_FILEFIX_H_
