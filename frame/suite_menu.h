// The suite's menu programs (MAINMENU, ARMENU): a boxed menu drawn like the
// programs' own menus, whose options start other programs by name.  A
// program that is not installed next to the running one is reported on the
// screen and the menu is shown again.
#ifndef QZ_FRAME_SUITE_MENU_H_
#define QZ_FRAME_SUITE_MENU_H_

#include <string>
#include <vector>

#include "frame/program.h"

namespace qz {

struct SuiteMenuItem {
  std::string text;     // the option as shown, e.g. "1   Customer Maintenance"
  std::string program;  // the program it starts ("CUSTMNT"); "" = leave the menu
};

struct SuiteMenu {
  std::string heading;  // e.g. "Main Menu"
  std::vector<SuiteMenuItem> items;
  // Escape at the menu: start this program, or leave the menu when empty.
  std::string on_escape;
};

// The start-up of a menu program: the run date, checked as the programs
// check it, the key tables and the company name (when the company file is
// there).  A missing or damaged key
// table file stops the program with its message.
void StartMenuProgram(Program& p);

// True when the named program is installed beside the running one.
bool ProgramInstalled(const std::string& name);

// Runs the menu until an option leaves it (returns) or starts another
// program (does not return).
void RunSuiteMenu(Program& p, const SuiteMenu& menu);

}  // namespace qz

#endif  // QZ_FRAME_SUITE_MENU_H_
