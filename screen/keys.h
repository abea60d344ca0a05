// Key tables: loading them from the key-table file and finding the name of a
// key code text in the tables that Ui::KeySelect chooses.
#ifndef QZ_SCREEN_KEYS_H_
#define QZ_SCREEN_KEYS_H_

#include <string>
#include <string_view>

#include "screen/ui.h"

namespace qz {

// Reads the key-table file (a DOS name, resolved with ResolveDosName) into
// ui.KeyTables.  A missing, short, malformed or unsorted file is refused
// (Status::Invalid, naming the file and what is wrong) and the tables are
// left unchanged; a read the system refused is a kIoError failure of the
// host path ("PATH: REASON").  channel is the caller's channel number (kept
// for the record; the file is read and closed here).
Status LoadKeyTables(Ui& ui, std::string_view file_name, int channel);
// Parses the text of a key-table file (as LoadKeyTables does after reading);
// *tables is left unchanged on a refusal.
Status ParseKeyTables(std::string_view text, std::vector<KeyTable>* tables);

// The key tables of the installation template (install/QZ3.MAS): the text
// of that file and its tables.  Headless test Uis start with them.
//   1 ESC   2 PLUS   3 TAB   4 UP PGUP LFT RHT DOWN PGDN   7 TAB CR SPCBR
//   8 PGUP PGDN   10 STAR PLUS HYPHEN   (5, 6 and 9 empty)
const std::string& StandardKeyTableText();
std::vector<KeyTable> StandardKeyTables();

// found must be false on entry; true and name set when a selected table
// holds the code.  A selector naming a table that is not loaded fails as
// SearchKeyTable does.
Status FindKeyName(Ui& ui, const std::string& code, std::string& name, bool& found);
// One table (1-based).  A table number beyond the loaded tables writes
// " TABLE STRING REFERS TO UNDEFINED TABLE" on the console and fails with
// that text (Status::Invalid): the program cannot go on, and its reporter
// stops it.  code becomes the code right-justified to three characters.
Status SearchKeyTable(Ui& ui, std::string& code, std::string& name, int table, bool& found);

}  // namespace qz

#endif  // QZ_SCREEN_KEYS_H_
