// The roll's screens, text by text at their rows and columns, and the sort
// kit's parameter text and work file name as the extract builds them.
#include <string>

#include "platform/exit_codes.h"
#include "print/sorted_extract.h"
#include "tests/support/store_fixture.h"

namespace qz {
namespace {

class RollScreenTest : public StoreTest {};

// No key string here contains a plus, so each run stops at a prompt before a roll begins, and all
// cases can share one store.
TEST_F(RollScreenTest, MenuWarningCycleBoxAndPromptStandWhereTheyBelong) {
  // The two frames and the three blanks between them fill 80 columns, so the warning box starts at
  // column 37. The cycle code box is 34 wide, and its row 12 therefore has two blanks to keep the
  // warning box at 37.
  const std::string frame33(33, '#'), frame44(44, '#');
  struct Case {
    const char* keys;
    int row, col;
    std::string text;
  } cases[] = {
      {"", 1, 2, "Roll Billing Cycle"},
      {"", 4, 1, frame33 + "   " + frame44},
      {"", 5, 1, "#Roll Billing Cycle             #   #           ** WARNING **             "},
      {"", 6, 1, frame33 + "   #"},
      {"", 7, 1, "#1  Roll Everyone    (1 Cycle)  #   # Perform a Roll ONLY after Printing"},
      {"", 8, 1, "#                               #   # All Statements in the Billing Cycle."},
      {"", 9, 1, "#2  Roll for Billing Cycle Code #   #"},
      {"", 10, 1, frame33 + "   # Never combine these two roll methods"},
      {"", 11, 37, "# together.  Perform one or the other.     #"},
      {"", 12, 37, frame44},
      {"", 22, 38, "<Esc>"},
      {"", 25, 1, "Select Option"},
      {"2", 12, 1, std::string(34, '#') + "  " + frame44},
      {"2", 13, 1, "# Enter Billing Cycle Code   __  #"},
      {"2", 14, 1, std::string(34, '#') + " "},
      {"25{CR}", 25, 1, "Press <+> To Begin Update   _ "},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram("arroll", dir_, c.keys);
    EXPECT_EQ(r.exit_code, kExitScriptEnd) << c.keys;
    // Columns count from 1 and string offsets from 0, so column 38 is read from offset 37. Only as
    // many characters as the expected text are compared: trailing blanks in a case count, and
    // whatever stands to its right is not checked.
    EXPECT_EQ(r.Columns(c.row).substr(static_cast<size_t>(c.col - 1), c.text.size()), c.text)
        << "keys '" << c.keys << "' row " << c.row << "\n"
        << r.screen;
  }
}

TEST(SortParameterTextTest, IsBuiltFieldByField) {
  // The one-cycle texts carry a second R group that the all-accounts text lacks. A cycle of "5"
  // goes in as blank and 5 while "05" stays as typed, so the two select different customers.
  struct Case {
    int16_t selection;
    const char* cycle;
    const char* tag;
    std::string text;
  } cases[] = {
      {kExtractAllAccounts, "  ", "1",
       "7\\1\\0\\0\\F:QZC1.DAT\\F:TSAC1.1\\0\\248\\N\\N\\0\\2\\10\\A\\A\\0\\N\\R\\1\\1\\A\\E\\O\\"
       "R\\134\\2\\A\\E\\A \\0"},
      {kExtractOneCycle, "5", "12",
       "7\\12\\0\\0\\F:QZC1.DAT\\F:TSAC1.12\\0\\248\\N\\N\\0\\2\\10\\A\\A\\0\\N\\R\\1\\1\\A\\E\\O\\"
       "R\\134\\2\\A\\E\\A \\R\\138\\2\\A\\E\\ 5\\0"},
      {kExtractOneCycle, "05", "3",
       "7\\3\\0\\0\\F:QZC1.DAT\\F:TSAC1.3\\0\\248\\N\\N\\0\\2\\10\\A\\A\\0\\N\\R\\1\\1\\A\\E\\O\\"
       "R\\134\\2\\A\\E\\A \\R\\138\\2\\A\\E\\05\\0"},
  };
  for (const Case& c : cases) {
    // The station tag becomes the work file's extension, so stations sharing a drive get separate
    // extracts.
    const std::string work = ExtractFileName("F:QZC1.DAT", c.tag);
    EXPECT_EQ(work, std::string("F:TSAC1.") + c.tag);
    EXPECT_EQ(SortParameterText("F:QZC1.DAT", 248, c.tag, work, c.selection, c.cycle), c.text)
        << c.cycle;
  }
}

}  // namespace
}  // namespace qz
