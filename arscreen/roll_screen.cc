// The roll's screens over the engine (see roll_screen.h).
#include "arscreen/roll_screen.h"

#include "frame/startup.h"
#include "platform/fatal.h"
#include "platform/text.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// Puts the roll engine's events and questions on the screen and runs the loop around it. The loop
// first lets the engine finish an interrupted roll, then takes a selection from the menu, asks for
// a start key and runs the roll, with RollScreen passed in to answer the engine's calls. After
// each engine call an I/O failure is dealt with before anything else is shown. Escape is
// recognised by the field result "ESC" or by menu row 0.
constexpr const char* kRollingMessage = " Rolling A/R Totals ";

void ShowRollScreen(Program& p) {
  ShowTitleBar(p.ui, "Roll Billing Cycle", p.run.companyName(), p.run.Today);
  ClearArea(p.ui, 2, 1, 25, 80);
}

// Holds the screen until Escape, so the count is seen before the loop redraws it.
void ShowCount(Program& p, int rolled) {
  ShowMessage(p.ui, " " + std::to_string(rolled) + " Customers Updated");
  WaitForEsc(p.ui);
}

// A read or write that failed under the roll stops the program with the
// file and the reason (after the roll's message has been seen), so that a
// job running the roll unattended does not end as if it had gone through.
void StopOnIoError(const RollOutcome& o) {
  // An empty io_file means that no read or write failed, and the call then does nothing.
  if (!o.io_file.empty()) FatalIoError(o.io_file, o.io_reason);
}

}  // namespace

// A new roll and a resumed one show the same text. A rolled customer draws nothing, so the message
// already on the bar stays.
void RollScreen::Progress(const RollProgress& progress) {
  switch (progress.event) {
    case RollEvent::kRolling:
    case RollEvent::kRollingAgain:
      ShowMessage(p_.ui, kRollingMessage);
      break;
    case RollEvent::kWaiting:
      ShowMessage(p_.ui,
                  " * Customer " + progress.code + " Is In Use At Another Station - Waiting * ");
      break;
    case RollEvent::kCustomerRolled:
      break;
  }
}

// The bell sounds before the text, as the bar branch then waits for Escape. The answer is true
// whichever way the notice was shown.
bool RollScreen::Notice(const RollNotice& notice) {
  if (notice.bell) SoundBell(p_.ui);
  if (notice.on_bar) {
    ShowMessage(p_.ui, notice.text);
    WaitForEsc(p_.ui);
  } else {
    ShowMessageWait(p_.ui, notice.text);
  }
  return true;
}

bool RollScreen::FinishNow(const InterruptedRoll& roll) {
  Ui& ui = p_.ui;
  ShowRollScreen(p_);
  // Wide enough for the longest line, "Started mm/dd/yy, 32766 of 32766
  // customers done", inside its frame.
  DrawBox(ui, 4, 15, 12, 66, 0);
  // The text starts at column 17. The longest line has 47 characters and so ends at column 63,
  // inside the frame's right edge at 66.
  PrintAt(ui, 5, 17, "       ** AN INTERRUPTED ROLL **");
  PrintAt(ui, 7, 17,
          roll.everyone ? "Roll Everyone" : "Roll for Billing Cycle Code " + roll.cycle_code);
  // roll_date must hold mmddyy: "013199" shows as 01/31/99. With fewer than 4 characters the last
  // substr would throw.
  PrintAt(ui, 8, 17,
          "Started " + roll.roll_date.substr(0, 2) + "/" + roll.roll_date.substr(2, 2) + "/" +
              roll.roll_date.substr(4, 2) + ", " + std::to_string(roll.done) + " of " +
              std::to_string(roll.count) + " customers done");
  PrintAt(ui, 10, 17, "Finish it before any other roll.");
  ShowMessage(ui, "<Esc>");
  ShowPrompt(ui, "Press <+> To Finish The Roll");
  EnterField(ui, {.col = 32, .row = 24, .type = "K", .length = 1, .key_select = "12"});
  // Any result but Escape agrees to finish the roll.
  return ui.FieldResult != "ESC";
}

bool RollScreen::RollAgain(int rolled_today, const std::string& question) {
  (void)rolled_today;
  Ui& ui = p_.ui;
  SoundBell(ui);
  ShowPrompt(ui, question);
  // The field's column follows from the length of the question: 30 characters put it at column 32.
  EnterField(ui, {.col = static_cast<int>(question.size()) + 2,
                  .row = 24,
                  .type = "L",
                  .length = 1,
                  .key_select = "1"});
  // Only Y or y agrees; Escape or any other entry is a no.
  return UpperText(ui.FieldResult) == "Y";
}

bool RollMenu(Program& p, RollRequest* request) {
  Ui& ui = p.ui;
  while (true) {
    ShowRollScreen(p);
    DrawBox(ui, 4, 37, 12, 80, 0);
    PrintAt(ui, 5, 39, "          ** WARNING **             ");
    PrintAt(ui, 7, 39, "Perform a Roll ONLY after Printing");
    PrintAt(ui, 8, 39, "All Statements in the Billing Cycle.");
    PrintAt(ui, 10, 39, "Never combine these two roll methods");
    PrintAt(ui, 11, 39, "together.  Perform one or the other.");
    // Row 0 holds the menu's title, so the choices are rows 1 and 2 and MenuRow 0 is left to mean
    // Escape.
    ui.MenuCells.Dim(2, 1);
    ui.MenuCells(0, 1) = "Roll Billing Cycle             ";
    ui.MenuCells(1, 1) = "1  Roll Everyone    (1 Cycle)  ";
    ui.MenuCells(2, 1) = "2  Roll for Billing Cycle Code ";
    MenuSpec menu_spec;
    menu_spec.last_row = 2;
    menu_spec.left = 2;
    menu_spec.spacing = 2;
    menu_spec.key_select = "1";
    ShowMessage(ui, "<Esc>");
    ShowPrompt(ui, "Select Option");
    RunMenu(ui, menu_spec);
    // On Escape *request is left as it was.
    if (ui.MenuRow == 0) return false;
    *request = RollRequest{};
    if (ui.MenuRow == 1) {
      request->everyone = true;
      return true;
    }
    ShowMessage(ui, "<Esc>");
    BoxedField(ui, "Enter Billing Cycle Code",
               {.col = 2, .row = 13, .type = "A", .length = 2, .key_select = "1"});
    // Escape in the cycle box goes back to the menu, not out of the program.
    if (ui.FieldResult == "ESC") continue;
    request->cycle_code = CycleCodeOf(ui.FieldResult);
    return true;
  }
}

void RunRollProgram(BillingRoll& r) {
  Program& p = r.p;
  RollScreen screen(p);
  using End = RollOutcome::End;
  while (true) {
    // A roll that stopped before its end (here or in an earlier run) is
    // finished before any new one can start.
    const RollOutcome finished = FinishInterruptedRoll(r, screen);
    StopOnIoError(finished);
    // These ends leave for ARMENU without showing the menu, so no new roll starts while the old
    // one is unsettled. The code below relies on ChainTo not coming back.
    if (finished.end == End::kDeclined || finished.end == End::kRefused ||
        finished.end == End::kFailed)
      ChainTo(p, "ARMENU");
    // kNothing means that there was no roll to finish, so there is no count to show.
    if (finished.end != End::kNothing) ShowCount(p, finished.rolled);
    RollRequest request;
    if (!RollMenu(p, &request)) ChainTo(p, "ARMENU");
    ShowPrompt(p.ui, "Press <+> To Begin Update");
    EnterField(p.ui, {.col = 29, .row = 24, .type = "K", .length = 1, .key_select = "12"});
    // Escape here drops the selection and starts the loop over, including the check for an
    // interrupted roll.
    if (p.ui.FieldResult == "ESC") continue;
    const RollOutcome o = RunRoll(r, request, screen);
    StopOnIoError(o);
    // A roll that was refused or declined shows no count. Any other end does, and the next pass
    // then looks for a roll left unfinished before it offers the menu.
    if (o.end != End::kRefused && o.end != End::kDeclined) ShowCount(p, o.rolled);
  }
}

}  // namespace qz
