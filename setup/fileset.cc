// The screens of the file initialization program (see fileset.h).
#include "setup/fileset.h"

#include <string>
#include <vector>

#include "frame/startup.h"
#include "platform/decimal.h"
#include "platform/text.h"
#include "screen/fields.h"
#include "screen/primitives.h"

namespace qz {

namespace {

// Puts the erase warning, the menu of files and the workstation dialog on the screen, and turns
// the operator's answers into calls on StoreFiles. RunFileset starts with Confirm, and just a Y
// leads on to DrawMenu and SelectionLoop; either way the run ends by chaining to the menu program.
// SelectionLoop passes each accepted number to RunChoice, which opens StationDialog or calls
// files_.Initialize. Initialize calls back into the same Fileset object through the CreationHooks
// methods, for the erase question and the workstation total, and station_count_ carries that total
// from the dialog to the callback.
constexpr int kMenuTop = 2;
constexpr int kMenuBottom = 21;
constexpr int kDividerColumn = 40;
constexpr int kLastFileChoice = 20;
constexpr int kStationChoice = 26;

struct MenuLine {
  int row;
  int col;
  const char* text;
  bool heading;
};

// These lines are display text; which numbers can be chosen is decided in SelectionLoop and
// RunChoice, so a new entry needs a change there too.
const MenuLine kMenuLines[] = {
    {3, 2, " *** CONTROL FILES *** ", true},
    {3, 42, " *** PROCESSING FILES *** ", true},
    {4, 2, " 1 Company Info", false},
    {4, 42, "14 Ticket Master", false},
    {5, 42, "15 Daily Transactions", false},
    {6, 2, " 3 Operators", false},
    {6, 42, "16 Summary Transactions", false},
    {7, 2, " 4 Retail Control", false},
    {7, 42, "17 Pick-Up Journal", false},
    {8, 2, " 5 A/R Control", false},
    {8, 42, "18 A/R Current Items", false},
    {9, 42, "19 A/R Postings ", false},
    {10, 2, " *** TABLE FILES *** ", true},
    {11, 2, " 6 Tax Table", false},
    {12, 2, " 7 Credit Limit Table", false},
    {13, 2, " 8 Terms Table", false},
    {13, 42, " *** NETWORK STATIONS *** ", true},
    {14, 2, " 9 Message Table", false},
    {14, 42, "26 Set Station Devices", false},
    {16, 2, " *** MASTER FILES *** ", true},
    {17, 2, "10 Customer Master ", false},
    {18, 2, "11 Departments", false},
    {19, 2, "12 Price List", false},
    {20, 2, "13 Sales Master", false},
};

const char* const kWarningLines[] = {
    "     SETTING UP: This program will totally erase ALL DATA ",
    "     within files you select here.  If you are first setting",
    "     up the system then this program must be run.  ALL Files",
    "     are selected for initialization leaving a completely BLANK",
    "     system.  ",
    "",
    "     ERASING TEST DATA:   If You are attempting to Erase Test",
    "     Tickets and Transactions Then READ THE MANUAL To Find Out",
    "     Which Files You Should Initialize.  If The Wrong Files are",
    "     Initialized, Weeks Worth of Data Could Be Permanently Lost.",
    "     For This Reason, Do A BACKUP Before Initializing test data.",
};

// A number as the file-initialization screens show it: a leading blank.
std::string NumberText(int n) { return " " + std::to_string(n); }

SetupEnv EnvOf(Program& p) { return SetupEnv{p.files, p.net, p.idx, p.run.FileTable}; }

}  // namespace

// files_ receives *this while choice_ and station_count_ are still unset, so the StoreFiles
// constructor must not call a hook.
Fileset::Fileset(Program& p) : p_(p), files_(EnvOf(p), *this) {}

void Fileset::ShowTitle() { ShowTitleBar(p_.ui, "File Initialization", "", p_.run.Today); }

bool Fileset::Confirm() {
  Ui& ui = p_.ui;
  ShowTitle();
  WriteConsole(ui, "\r\n");
  WriteConsole(ui, std::string(19, ' ') + "******* WARNING *******\r\n");
  WriteConsole(ui, "\r\n");
  for (const char* line : kWarningLines) WriteConsole(ui, std::string(line) + "\r\n");
  ShowMessage(ui, " Y=Yes / N=No ");
  ShowPrompt(ui, "Proceed? (Y,N)");
  EnterField(ui, 16, 24, "L", 1, 0);
  return UpperText(ui.FieldResult) == "Y";
}

void Fileset::DrawMenu() {
  Ui& ui = p_.ui;
  ShowTitle();
  DrawBox(ui, kMenuTop, 1, kMenuBottom, 80, 0);
  DrawVLine(ui, kMenuTop, kDividerColumn, kMenuBottom - kMenuTop + 1, 7);
  for (const MenuLine& line : kMenuLines) {
    PrintAtColor(ui, line.row, line.col, line.text, line.heading ? 1 : 0);
  }
}

void Fileset::ShowFailure(const std::string& text) {
  // A long reason is shortened between words on the bar; its whole text
  // goes to standard error when the program ends.
  const std::string message = " * " + text + " * ";
  SoundBell(p_.ui);
  ShowMessage(p_.ui, message);
  WaitForEsc(p_.ui);
}

// The question repeats until it gets Y or N in either case, so an empty or mistyped answer erases
// nothing. The message on Y comes before the erase, which the caller does after this returns.
bool Fileset::ConfirmErase(int choice, const std::string& /*dos_name*/) {
  Ui& ui = p_.ui;
  for (;;) {
    ShowPrompt(ui, "File" + NumberText(choice) + " Exists - Erase It ? (Y,N) ");
    EnterField(ui, 36, 24, "L", 1, 0);
    const std::string answer = UpperText(ui.FieldResult);
    if (answer == "Y") {
      ShowMessage(ui, "Initializing " + NumberText(choice));
      return true;
    }
    if (answer == "N") return false;
  }
}

// This runs in the middle of Initialize for the retail control choice, after the old file is
// erased and before the new one is opened. The dialog's station file uses the same channel, so it
// has to be closed again by the time this returns.
int Fileset::StationCountForRetailControl() {
  StationDialog();
  return station_count_;
}

void Fileset::StationDialog() {
  Ui& ui = p_.ui;
  // Values 2 and 3 are not shown; they are read here so that the rewritten record 1 keeps them
  // when the total changes.
  std::string total, value2, value3;
  bool found = false;
  Status s = files_.ReadStationHeader(&total, &value2, &value3, &found);
  if (!s.ok()) {
    // A damaged record 1 is shown as no total; its values are not kept.
    total.clear();
    value2.clear();
    value3.clear();
  }
  ShowMessage(ui, " Total WorkStations Now = " + total);
  // A total of no workstation would leave every program unable to start:
  // the bell, and the question again.
  int entered = 0;
  for (;;) {
    ShowPrompt(ui, "Enter New WorkStation Total:");
    EnterField(ui, 30, 24, "PI", 2, 0);
    entered = TypedNumber(ui.FieldResult);
    if (entered >= 1) break;
    SoundBell(ui);
  }
  s = files_.WriteStationFile(ui.FieldResult, value2, value3, entered);
  station_count_ = entered;
  if (!s.ok()) {
    ShowFailure(std::string(kStationFileName) + ": " + s.message());
    return;
  }
  // The retail control file has a block of lines for each station, so raising the total from 3 to
  // 5 leaves it two blocks short until it is made again.
  if (entered > TypedNumber(total)) {
    ShowMessage(ui, " * You MUST Initialize -RETAIL CONTROL FILE- Next *");
    WaitForEsc(ui);
  }
}

void Fileset::RunChoice(int choice) {
  if (choice == kStationChoice) {
    StationDialog();
    return;
  }
  if (choice == 2 || choice == kLastFileChoice) return;  // numbers without a file
  choice_ = choice;
  CreationResult r = files_.Initialize(choice);
  // A result with shown set is not put up a second time, and a skipped file draws no message.
  if ((r.kind == CreationResult::kRefused || r.kind == CreationResult::kFailed) && !r.shown) {
    ShowFailure(r.message);
  }
}

void Fileset::SelectionLoop() {
  Ui& ui = p_.ui;
  for (;;) {
    ShowMessage(ui, " <Esc> ");
    int choice = 0;
    // Asks until the number is 1 to 20 or 26; 0 or 21 rings the bell. Escape is tested before the
    // text is read as a number.
    for (;;) {
      ShowPrompt(ui, "Select File To Initialize ");
      EnterField(ui, {.col = 28, .row = 24, .type = "PI", .length = 2, .key_select = "1"});
      if (ui.FieldResult == "ESC") return;
      choice = TypedNumber(ui.FieldResult);
      if (choice == kStationChoice || choice == 2 || (choice >= 1 && choice <= kLastFileChoice)) {
        break;
      }
      SoundBell(ui);
    }
    RunChoice(choice);
  }
}

// The promise not to return rests on ChainTo, which is reached after Escape as well as after a
// refusal at the warning.
void RunFileset(Program& p) {
  Fileset fileset(p);
  if (fileset.Confirm()) {
    fileset.DrawMenu();
    fileset.SelectionLoop();
  }
  ChainTo(p, p.run.MenuProgram);
}

}  // namespace qz
