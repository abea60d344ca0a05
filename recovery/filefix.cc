// The recovery program's screens over the engines: the menu loop, the
// start prompt, the ticket and daily sub-menus, and the screen observer
// (the notices, the progress line, the questions, the messages that wait
// for Escape, the lost-ticket listing's screen lines).  See filefix.h.
#include "recovery/filefix.h"

#include <string>
#include <vector>

#include "data/record_file.h"
#include "data/records/record_text.h"
#include "frame/startup.h"
#include "platform/decimal.h"
#include "screen/fields.h"
#include "screen/menus.h"
#include "screen/primitives.h"

namespace qz {
namespace {

// The row chosen here is cast straight to RecoveryFile in RunRecovery, so the order of the rows
// has to agree with that enumeration's values. Cell 0 is the heading and is not a choice.
const std::vector<std::string> kMenuCells = {
    "File Recovery        Module Name", "1  Customer Master          QzC1",
    "2  Ticket Master            QzR1", "3  Price List Master            ",
    "4  Daily Transactions       QzR2", "5  A/R Postings             QzA3",
    "6  A/R Current Items        QzA1", "7  Transaction Summary      QzR3",
};

// TicketMenu switches on the row number, so moving a row means moving its case too.
const std::vector<std::string> kTicketCells = {
    "Ticket Master Recovery                ", "1  Ticket Master Recovery ONLY        ",
    "2  Print Lost Tickets  (NO Recovery)  ", "3  Do Both 1 & 2 (Suggested)          "};

const std::vector<std::string> kDailyCells = {"Recover Closed or Open Transactions  ",
                                              "1  Recover Open Transactions         ",
                                              "2  Recover Closed Transactions       "};

// The recovery program's menu settings.
constexpr int kMenuTop = 4;
constexpr int kMenuLeft = 2;
constexpr int kMenuSpacing = 1;

// Adds what the lost-ticket listing did to the outcome of the recovery
// before it.
void AddListing(RecoveryOutcome& into, const RecoveryOutcome& listing) {
  // The listing's own figures replace whatever the recovery left in these fields. The later lines
  // combine instead: a missing file found by either stays reported, and an empty listing message
  // leaves the recovery's message standing.
  into.listed = listing.listed;
  into.lost = listing.lost;
  into.good = listing.good;
  into.listing_lines = listing.listing_lines;
  into.printed_to = listing.printed_to;
  into.missing = into.missing || listing.missing;
  if (!listing.message.empty()) into.message = listing.message;
  into.messages.insert(into.messages.end(), listing.messages.begin(), listing.messages.end());
}

}  // namespace

void RunRecoveryMenu(Ui& ui, const std::vector<std::string>& cells, std::string_view prompt) {
  // The heading takes row 0, so eight cells give items = 7 and the loop fills rows 0 to 7. The
  // caller must pass at least the heading.
  const int items = static_cast<int>(cells.size()) - 1;
  ui.MenuCells.Dim(items, 1);
  for (int i = 0; i <= items; ++i) ui.MenuCells(i, 1) = cells[static_cast<size_t>(i)];
  MenuSpec menu_spec;
  menu_spec.last_row = items;
  menu_spec.top = kMenuTop;
  menu_spec.left = kMenuLeft;
  menu_spec.spacing = kMenuSpacing;
  menu_spec.key_select = "1";
  ShowMessage(ui, "<Esc>");
  ShowPrompt(ui, prompt);
  RunMenu(ui, menu_spec);
}

// --- the screen observer ---

void RecoveryScreen::Title(const std::string& centre) {
  ShowTitleBar(ui_, "File Recovery", centre, today_);
}

void RecoveryScreen::WorkingNotice() {
  ClearToBottom(ui_, 2, 1);
  // Progress never computes a negative key for a record number of 0 or more, so -1 forces the next
  // call to draw the line again even at an unchanged percentage.
  progress_key_ = -1;  // the progress line is gone
  SetColor(ui_, 8);
  ShowMessage(ui_, " <<< Working...Do Not Interrupt >>> ");
  SetColor(ui_, 1);
}

bool RecoveryScreen::BeginPrompt() {
  PrintAtColor(ui_, 4, 40, "READY PRINTER WITH 80 COLUMN PAPER", 8);
  PrintAtColor(ui_, 5, 40, "NETWORKS - Exit other stations to DOS", 8);
  ShowMessage(ui_, "<Esc>");
  ShowPrompt(ui_, "Press <Tab> To Begin Recovery");
  EnterField(ui_, {.col = 32, .row = 24, .type = "K", .length = 1, .key_select = "103"});
  // Only Escape refuses; whatever else ends the field counts as the go-ahead.
  return ui_.FieldResult != "ESC";
}

void RecoveryScreen::Started(RecoveryFile file) {
  // Ask picks its form of the examination question by this field, so Started has to come before
  // that question. Until then the field says kCustomers.
  file_ = file;
  switch (file) {
    case RecoveryFile::kCustomers:
      Title("CUSTOMER RECOVERY");
      ClearToBottom(ui_, 2, 1);
      break;
    case RecoveryFile::kPriceList:
      Title("PRICE LIST RECOVERY");
      break;
    case RecoveryFile::kPostings:
      Title("A/R POSTING RECOVERY");
      ClearToBottom(ui_, 2, 1);
      break;
    case RecoveryFile::kCurrentItems:
      Title("CURRENT ITEM RECOVERY");
      ClearToBottom(ui_, 2, 1);
      break;
    case RecoveryFile::kSummary:
      Title("SUMMARY TRANS. RECOVERY");
      ClearArea(ui_, 2, 1, 25, 80);
      WorkingNotice();
      break;
    case RecoveryFile::kTickets:
    case RecoveryFile::kDaily:
      break;  // their sub-menu drew the title
  }
}

RecoveryAnswer RecoveryScreen::Ask(RecoveryQuestion question) {
  // The start question does not depend on file_, so it is answered before file_ is looked at.
  if (question == RecoveryQuestion::kBegin)
    return BeginPrompt() ? RecoveryAnswer::kYes : RecoveryAnswer::kNo;
  if (file_ != RecoveryFile::kTickets) {
    // Any answer but "Y" means examine.
    ShowPrompt(ui_, "Skip Data Record Examination? (Y,N) ");
    EnterField(ui_, 40, 24, "L", 1, 0);
    return UpperText(ui_.FieldResult) == "Y" ? RecoveryAnswer::kYes : RecoveryAnswer::kNo;
  }
  // The ticket master asks again until the answer is "Y" or "N".
  for (;;) {
    ShowMessage(ui_, "");
    ShowPrompt(ui_, "Skip Data Record Examination? (Y,N) ");
    EnterField(ui_, 40, 24, "L", 1, 0);
    const std::string answer = UpperText(ui_.FieldResult);
    // Tested before the answer: with no more input coming, neither "Y" nor "N" would ever arrive
    // and the loop would not end.
    if (ui_.ScriptEnded) return RecoveryAnswer::kCancel;  // a test's script ran out
    if (answer == "Y") return RecoveryAnswer::kYes;
    if (answer == "N") return RecoveryAnswer::kNo;
  }
}

void RecoveryScreen::Phase(RecoveryPhase phase) {
  switch (phase) {
    case RecoveryPhase::kExamination:
      WorkingNotice();
      PrintAt(ui_, 3, 25, "Phase 1 - Data Record Examination");
      break;
    case RecoveryPhase::kRebuild:
      WorkingNotice();
      PrintAt(ui_, 3, 27, "Phase 2 - Rebuilding Index");
      break;
    case RecoveryPhase::kQuickLoad:
      // Without WorkingNotice the row is not cleared first. This text covers columns 24 to 54,
      // which overwrites the rebuild text in columns 27 to 52 completely.
      PrintAt(ui_, 3, 24, "Phase 2 - Building Quick Load  ");
      break;
  }
}

void RecoveryScreen::Progress(int r, int n) {
  // An empty file has no percentage, and n is the divisor below.
  if (n <= 0) return;
  // The shown percentage depends only on which half of a percent the value
  // lies in (and on whether it is a half exactly): redrawn when that changes.
  const int64_t halves = int64_t{r} * 200;
  // The low bit marks an exact half percent, so a value on the boundary differs from those just
  // above it. With n = 1000, r = 4 gives key 0, r = 5 (0.5%) gives 3, r = 6 to 9 give 2 and r = 10
  // gives 5. The product is taken in 64 bits because r * 200 passes the 32-bit range at about 10.7
  // million records.
  const int64_t key = (halves / n) * 2 + (halves % n == 0 ? 1 : 0);
  if (key == progress_key_ && n == progress_n_) return;
  progress_key_ = key;
  progress_n_ = n;
  Decimal pct = Decimal::FromInt(int64_t{r} * 100) / Decimal::FromInt(n);
  std::string text;
  int width = 3;
  FormatDecimal(text, width, 0, pct);
  PrintAt(ui_, 13, 10, "     Complete:  " + text + "% ");
}

void RecoveryScreen::Message(const RecoveryMessage& message) {
  // The bell marks faults and the end of a recovery; other kinds are shown silently. Either way
  // the call does not return to the engine until the wait for Escape is over.
  if (message.kind == RecoveryMessage::kFault || message.kind == RecoveryMessage::kEnd)
    SoundBell(ui_);
  ShowMessage(ui_, message.text);
  WaitForEsc(ui_);
}

void RecoveryScreen::ListingHeader() {
  SetColor(ui_, 2);
  PrintAt(ui_, 1, 1, "REC #        TICKET#         SEARCH STATUS        ");
  WriteConsole(ui_, "\r\n");
  SetColor(ui_, 1);
  ClearToBottom(ui_, 2, 1);
  // ListingLine writes at the cursor and gives no position, so the cursor has to be left below the
  // heading here. The line end that follows puts the first listing line on row 3.
  SetCursor(ui_, 2, 1);
  WriteConsole(ui_, "\r\n");
}

void RecoveryScreen::ListingPrinting() { PrintAt(ui_, 23, 35, "Printing...  "); }

void RecoveryScreen::ListingLine(const std::string& line) { WriteConsole(ui_, line + "\r\n"); }

// --- the program ---

FileFix::FileFix(Program& p) : p_(p), store_(RecoveryStore::Of(p)), screen_(p.ui, p.run.Today) {}

void FileFix::Run(const RecoveryRequest& request) {
  // Replaces the whole outcome, so nothing from an earlier run survives. The qz:: is needed
  // because the member RunRecovery hides the free function of that name; RestoreInterrupted and
  // ListLostTickets are qualified for the same reason.
  outcome_ = qz::RunRecovery(store_, request, screen_);
}

bool FileFix::ExclusiveUse(const std::string& data_file_name) {
  int status = p_.net.SetFileAttributes("NNNN", data_file_name);
  if (status != 1) return true;
  // The refusal is recorded in outcome_ as well as shown, so a caller can tell it from the
  // outcome; the other fields are left as they were.
  outcome_.in_use = true;
  outcome_.message = " * Another Station is Using this file Now * ";
  screen_.Message({RecoveryMessage::kRefusal, outcome_.message});
  return false;
}

void FileFix::RestoreInterrupted() { qz::RestoreInterrupted(store_, screen_); }

void FileFix::RecoverCustomers() { Run({.file = RecoveryFile::kCustomers}); }
void FileFix::RecoverTickets() { Run({.file = RecoveryFile::kTickets}); }
void FileFix::RecoverPriceList() { Run({.file = RecoveryFile::kPriceList}); }
void FileFix::RecoverPostings() { Run({.file = RecoveryFile::kPostings}); }
void FileFix::RecoverCurrentItems() { Run({.file = RecoveryFile::kCurrentItems}); }
void FileFix::RecoverSummary() { Run({.file = RecoveryFile::kSummary}); }

// This adds to outcome_ and does not reset it, so that a listing after a recovery keeps the
// recovery's results. A listing on its own needs outcome_ cleared first, as option 2 of TicketMenu
// does.
void FileFix::ListLostTickets() { AddListing(outcome_, qz::ListLostTickets(store_, screen_)); }

void FileFix::SubMenu(const std::string& title, const std::vector<std::string>& cells, bool clear) {
  screen_.Title(title);
  if (clear) ClearArea(p_.ui, 2, 1, 25, 80);
  RunRecoveryMenu(p_.ui, cells, "Select Option");
}

void FileFix::TicketMenu() {
  Ui& ui = p_.ui;
  // Only the first pass clears the area under the title; after a listing, option 2 has already
  // cleared and redrawn the screen itself.
  bool clear = true;
  for (;;) {
    SubMenu("TICKET MASTER", kTicketCells, clear);
    clear = false;
    switch (ui.MenuRow) {
      case 1:
        RecoverTickets();
        return;
      case 3:
        RecoverTickets();
        // A refused recovery has said why; the listing would say it again.
        if (!outcome_.in_use && !outcome_.missing && !outcome_.cancelled) ListLostTickets();
        return;
      case 2:
        // Without this a second listing would append its messages to those of the first, and a
        // missing flag once set would stay set.
        outcome_ = RecoveryOutcome();
        ListLostTickets();
        ClearToBottom(ui, 2, 1);
        DrawBox(ui, 4, 1, 6, 80, 0);
        DrawBox(ui, 6, 1, 14, 80, 1);
        // Printing the listing is the one choice that comes back to this menu; the recoveries and
        // Escape leave it.
        continue;
      default:
        return;
    }
  }
}

void FileFix::RecoverDaily() {
  Ui& ui = p_.ui;
  SubMenu("DAILY TRANSACTIONS", kDailyCells, true);
  // Escape runs nothing, and outcome_ stays as RunRecovery cleared it.
  if (ui.MenuRow == 0) return;
  // Row 1 asks for the open transactions and row 2 for the closed ones. FieldResult is passed on
  // as it stands right after the menu, before another field can replace it.
  Run({.file = RecoveryFile::kDaily, .closed = ui.MenuRow == 2, .chosen_by = ui.FieldResult});
}

void FileFix::RunRecovery(int option) {
  // Cleared before the prompt, so backing out with Escape leaves an empty outcome and not that of
  // the previous choice.
  outcome_ = RecoveryOutcome();
  const RecoveryFile file = static_cast<RecoveryFile>(option);
  // Tickets and daily transactions have a sub-menu between the start prompt and the engine, so the
  // prompt is shown here. Their requests leave confirm unset, unlike those of the other files.
  if (file == RecoveryFile::kTickets) {
    if (screen_.BeginPrompt()) TicketMenu();
  } else if (file == RecoveryFile::kDaily) {
    if (screen_.BeginPrompt()) RecoverDaily();
  } else if (option >= 1 && option <= 7) {
    // The start prompt is the engine's first question.
    Run({.file = file, .confirm = true});
  }
  // Reached on every path that returns here, including Escape and an option outside 1 to 7, so the
  // next choice does not start with files still open from this one.
  p_.files.CloseAllFiles();
  p_.net.ClearRecordSet();
}

void FileFix::MenuLoop() {
  Ui& ui = p_.ui;
  for (;;) {
    // The title is drawn again on each pass because the recoveries and sub-menus replace it with
    // their own.
    screen_.Title(p_.run.companyName());
    ClearArea(ui, 2, 1, 25, 80);
    RunRecoveryMenu(ui, kMenuCells, "Select File To Recover");
    const int option = ui.MenuRow;
    if (option == 0) return;
    RunRecovery(option);
  }
}

void RunFilefix(Program& p) {
  FileFix fix(p);
  // Interrupted recoveries are dealt with before the menu, so that no option is chosen while a
  // file that could be restored is still half changed.
  fix.RestoreInterrupted();
  fix.MenuLoop();
  ChainTo(p, "MAINMENU");
}

}  // namespace qz
