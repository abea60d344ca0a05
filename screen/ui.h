// Ui: the one object that holds all state of the screen and keyboard library
// for a program: the 80x25 text image with its cursor and the current
// attribute, the box-character table, the front end (terminal or headless),
// the field-entry state (FieldResult, KeySelect, AutoFinish, StandardLook),
// the menu table and its settings, the loaded key tables and the clock texts.
// The program owns one Ui and passes it by reference to every screen
// operation (screen/primitives.h, fields.h, menus.h, keys.h, clock.h).
//
//   Ui ui(UiOptions::FromEnvironment());   // a program: terminal or QZ_KEYS
//   Ui ui(UiOptions::Headless("12{CR}"));  // a test: scripted keys, no terminal
#ifndef QZ_SCREEN_UI_H_
#define QZ_SCREEN_UI_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/status.h"

namespace qz {

struct UiOptions {
  bool headless = true;
  // Headless: the key script (QZ_KEYS syntax, see platform/headless.h).
  std::string keys;
  // Headless: where the screen dump is written ("" = no dump).
  std::string screen_file;
  // Headless: true ends the program (dump, kExitScriptEnd) when a key is
  // needed and the script is used up; false (tests) answers Escape instead,
  // sets Ui::ScriptEnded, and stops the program after 1000 such answers.
  bool exit_at_script_end = true;
  // Headless without a screen file: say on standard error at the end that
  // the screen went nowhere (the program's own options, not a test's).
  bool say_where_screen_went = false;
  // Start with the installation's key tables (a program loads its own at
  // start-up; test Uis keep these).
  bool standard_keys = false;
  // Monochrome adapter: changes how attributes are shown, not what is stored.
  bool mono = false;
  // A fixed system date and time for the clock ("mm-dd-yyyy", "hh:mm:ss");
  // empty = the real clock.
  std::string fixed_date;
  std::string fixed_time;
  // FromEnvironment: not OK when the environment gives a value the program
  // cannot run on (QZ_TIME not a clock time); the Ui then starts nothing
  // and holds the failure in start_status.
  Status status;

  // The program's options: QZ_KEYS set (even empty) -> headless with that
  // script and QZ_SCREEN; otherwise the terminal.  QZ_MONO=1 -> monochrome.
  // QZ_TIME ("hh:mm:ss") fixes the clock of the prompt line (the date comes
  // from platform/system_clock.h, QZ_DATE).
  static UiOptions FromEnvironment();
  // A test's options: headless, no dump, Escape once the script is used up,
  // the clock fixed at 07-04-1988 09:05:00, the installation's key tables.
  static UiOptions Headless(const std::string& keys);
};

// One entry of a key table: key code text and key name ("27", "ESC").
struct KeyEntry {
  std::string code;
  std::string name;
};
using KeyTable = std::vector<KeyEntry>;

// The menu table: rows from 0 (headings) and columns from 0 (row labels).
// Reading a cell outside the table gives an empty text; writing one grows
// the table.
class MenuTable {
 public:
  void Dim(int last_row, int last_col);  // rows 0..last_row, cols 0..last_col, all empty
  std::string& operator()(int row, int col);
  const std::string& operator()(int row, int col) const;
  int LastRow() const { return static_cast<int>(cells_.size()) - 1; }
  int LastCol() const { return cells_.empty() ? -1 : static_cast<int>(cells_[0].size()) - 1; }

 private:
  std::vector<std::vector<std::string>> cells_;
  std::string scratch_;
  static const std::string kEmpty;
};

struct Ui {
  // A Ui whose options cannot be used (options.status not OK, a key script
  // that does not parse) sets up no front end, draws nothing and holds the
  // failure in start_status: its owner reports it and must not use the Ui.
  explicit Ui(const UiOptions& options);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // Screen (primitives.h).  Current attribute starts at 02h; the box table
  // (index 1..11; 0 unused) starts with the double-line set.
  ScreenImage screen;
  uint8_t CurrentAttr = 0x02;
  uint8_t BoxChars[12] = {};
  bool mono = false;
  int bell_count = 0;  // bells sounded (tests read it)

  // Values the program sets from its run context: shown on the prompt line
  // ("Stn:" + stationNumber) and used by the title bar (companyName).
  std::string stationNumber = " 1";
  std::string companyName;
  std::string Today;

  // Field-entry state (fields.h).
  std::string FieldResult;
  std::string KeySelect;
  bool AutoFinish = true;
  bool StandardLook = true;

  // Menu table and settings (menus.h).
  MenuTable MenuCells;
  int MenuFirstRow = 1, MenuLastRow = 1;
  int MenuTopShown = 1, MenuBottomShown = 1;
  int MenuFirstCol = 1, MenuLastCol = 1;
  int MenuLeftShown = 1, MenuRightShown = 1;
  int MenuTop = 6;
  int MenuLeft = 25;
  int MenuSpacing = 1;
  int MenuStyle = 0;
  int MenuHeading = 1;
  bool MenuScroll = false;
  bool MenuPickOnMatch = true;
  int MenuRow = 1, MenuCol = 1;

  // Key tables (keys.h), numbered from 1: KeyTables[0] is table 1.
  std::vector<KeyTable> KeyTables;

  // Clock texts (clock.h).
  std::string DateTimeStamp;
  std::string ClockText;
  std::string DateText;
  std::string fixed_date;  // from UiOptions
  std::string fixed_time;

  // Messages the message bar showed shortened, whole, oldest first: written
  // to standard error when the program ends or hands over (once the
  // terminal is back), then forgotten.
  std::vector<std::string> shortened_messages;
  void WriteShortenedMessages();

  // Headless tests: true once the script ran out (exit_at_script_end false).
  bool ScriptEnded = false;
  int script_end_answers = 0;
  bool exit_at_script_end = true;

  // Why the Ui could not start (see the constructor); OK when it did.
  Status start_status;

  // A failure the screen library cannot go on from (a key-table selector
  // naming a table that is not loaded).  The program's reporter decides:
  // on_fault is called with it (the program's start-up stops there).
  // Unset (a test's Ui), the failure is kept in fault and the entry goes on
  // as if the key were not named.
  std::function<void(const Status&)> on_fault;
  Status fault;
  void Fault(const Status& failure) {
    fault = failure;
    if (on_fault) on_fault(failure);
  }

  std::unique_ptr<FrontEnd> front;
  // Called just before every key is read (tests look at the screen there).
  std::function<void(const Ui&)> before_key;

  // The front end is told that the image changed (throttled on a terminal).
  void Changed() {
    if (front) front->Show(screen, false);
  }
};

// Text of row `row` as UTF-8 (80 characters, code page 437 mapped as on the
// terminal), and the whole screen as 25 such lines joined by "\n" -- the
// form of the QZ_SCREEN dump.
std::string ScreenRowText(const Ui& ui, int row);
std::string ScreenText(const Ui& ui);

// Just before the program is replaced by another one: the terminal is
// restored, or in a headless run the screen dump is written and QZ_KEYS is
// set to the rest of the script for the next program.
void PrepareHandOver(Ui& ui);

// Reads one key from the front end as a key code text (the screen is
// brought up to date first).
std::string ReadKeyCode(Ui& ui);

}  // namespace qz

#endif  // QZ_SCREEN_UI_H_
