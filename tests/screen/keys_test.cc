// Key tables: the file, the lookup, the undefined-table stop, and the
// installation's key-table file.
#include "screen/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/exit_codes.h"
#include "tests/screen/screen_test_util.h"

namespace qz {
namespace {

using testing::MakeUi;

// Follows key tables from their text form to the name found for a key code. ParseKeyTables or
// LoadKeyTables fills the Ui's KeyTables, and FindKeyName then searches the tables that KeySelect
// turns on. The helper here sets KeySelect on every call, so lookups do not depend on each other,
// and gives "-" when no name was found. Small tables written in the tests cover the selector, the
// search and the refusals; the last test checks the installation's own tables against the
// selectors used with them.
std::string Find(Ui& ui, const std::string& select, const std::string& code) {
  ui.KeySelect = select;
  std::string name;
  bool found = false;
  FindKeyName(ui, code, name, found);
  return found ? name : "-";
}

TEST(KeyTableTest, FindsNamesInTheSelectedTablesInOrder) {
  auto ui = MakeUi();
  // Three tables, their entry counts 2, 1 and 2, then the code and name pairs. Codes are padded to
  // three characters with blanks, so "  9" sorts before "072".
  ASSERT_TRUE(ParseKeyTables("3\n2,1,2\n\"13\",\"CR\",\"27\",\"ESC\"\n\"27\",\"OTHER\"\n"
                             "\"  9\",\"TAB\",\"072\",\"UP\"\n",
                             &ui->KeyTables)
                  .ok());
  EXPECT_EQ(Find(*ui, "1", "27"), "ESC");
  EXPECT_EQ(Find(*ui, "0", "27"), "-");
  // Tables 1 and 2 both hold 27; the earlier one wins.
  EXPECT_EQ(Find(*ui, "12", "27"), "ESC");
  // A 0 skips the table at its position, so only table 2 is searched here.
  EXPECT_EQ(Find(*ui, "02", "27"), "OTHER");
  EXPECT_EQ(Find(*ui, "003", "9"), "TAB");  // stored as '  9'
  EXPECT_EQ(Find(*ui, "3", "27"), "ESC");   // the position chooses the table
  EXPECT_EQ(Find(*ui, "103", "072"), "UP");
  EXPECT_EQ(Find(*ui, "1", "072"), "-");
  EXPECT_EQ(Find(*ui, "", "27"), "-");
  std::string code = "13", name = "x";
  bool found = false;
  // Table 2 holds only 27, so this is a miss: the code comes back padded in the caller's own
  // variable, and the old name "x" is cleared.
  SearchKeyTable(*ui, code, name, 2, found);
  EXPECT_EQ(code, " 13");
  EXPECT_EQ(name, "");
  EXPECT_FALSE(found);
}

TEST(KeyTableTest, BisectionFindsEveryEntryOfALongTable) {
  auto ui = MakeUi();
  std::string text = "1\n40\n";
  // The codes run 100, 103 up to 217, all of three digits, so their order as text is their order
  // as numbers.
  for (int i = 0; i < 40; ++i)
    text += "\"" + std::to_string(100 + i * 3) + "\",\"K" + std::to_string(i) + "\"\n";
  ASSERT_TRUE(ParseKeyTables(text, &ui->KeyTables).ok());
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Find(*ui, "1", std::to_string(100 + i * 3)), "K" + std::to_string(i));
    // Falls in the gap after each entry; the last one, 218, lies past the end of the table.
    EXPECT_EQ(Find(*ui, "1", std::to_string(101 + i * 3)), "-");
  }
}

TEST(KeyTableTest, BadFilesAreRefusedWithAReason) {
  // Each text breaks at a different point: a missing count, fewer entries than promised, or a bad
  // number. The repeated 27 shows that codes must rise strictly, since equal neighbours count as
  // unsorted.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "ends before the number of tables"},
      {"2\n1\n", "ends before the entry count of table 2"},
      {"1\n2\n\"27\",\"ESC\"\n", "ends inside table 1"},
      {"1\n2\n\"27\",\"ESC\",\"13\",\"CR\"\n", "table 1 is not sorted"},
      {"1\n2\n\"27\",\"ESC\",\"27\",\"ESC\"\n", "table 1 is not sorted"},
      {"x\n", "not a whole number"},
      {"1\n-1\n", "not a whole number"},
      {"100\n", "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<KeyTable> tables = {KeyTable{{"27", "ESC"}}};
    Status st = ParseKeyTables(c.text, &tables);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(c.reason), std::string::npos) << st.message();
    EXPECT_EQ(tables.size(), 1u);  // left unchanged
  }
}

TEST(KeyTableTest, BinaryValueIsShownShortAndPrintable) {
  std::string text = "\x1b[2J\x07";
  text += std::string(200, 'z');
  std::vector<KeyTable> tables;
  Status st = ParseKeyTables(text, &tables);
  EXPECT_FALSE(st.ok());
  // The value is cut after 20 bytes, the 5 leading ones and 15 of the z, and control bytes are
  // written as hex escapes.
  EXPECT_NE(st.message().find("\"\\x1B[2J\\x07zzzzzzzzzzzzzzz...\""), std::string::npos)
      << st.message();
  // A raw Escape [2J in a message would clear the terminal it is printed on, so the whole message
  // must stay within 32 to 126.
  for (char c : st.message()) EXPECT_TRUE(c >= 32 && c < 127) << st.message();
}

TEST(KeyTableTest, LoadsThroughADriveAndReportsAMissingFile) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qz_keys_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Stored in mixed case but opened below as QZ3.MAS: the lookup on a drive must ignore case.
  std::filesystem::copy_file(testing::InstallKeyTablePath(), dir / "Qz3.Mas",
                             std::filesystem::copy_options::overwrite_existing);
  setenv("QZ_DRIVES", ("K=" + dir.string()).c_str(), 1);
  auto ui = MakeUi();
  // MakeUi has already loaded ten tables; without this the size check below would pass even if
  // nothing was loaded.
  ui->KeyTables.clear();
  Status st = LoadKeyTables(*ui, "K:QZ3.MAS", 1);
  EXPECT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(ui->KeyTables.size(), 10u);
  st = LoadKeyTables(*ui, "K:NOPE.MAS", 1);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("NOPE.MAS"), std::string::npos);
  // A failed load keeps the tables already there.
  EXPECT_EQ(ui->KeyTables.size(), 10u);
  st = LoadKeyTables(*ui, "K:../x", 1);
  EXPECT_FALSE(st.ok());
  unsetenv("QZ_DRIVES");
  std::filesystem::remove_all(dir);
}

// A selector beyond the loaded tables fails with the message on the
// console; the program's reporter stops (tests/foundation/startup_test.cc).
TEST(KeyTableTest, SelectorBeyondTheTablesFails) {
  auto ui = MakeUi();
  // The selector turns on positions 1, 4, 7 and 10, so with nine tables its last digit points past
  // the end. Code 65 is in none of the others, so no earlier match can end the search.
  ui->KeyTables.resize(9);
  ui->KeySelect = "1004007001";
  std::string name;
  bool found = false;
  const Status s = FindKeyName(*ui, "65", name, found);
  EXPECT_EQ(s.kind(), Status::kInvalid);
  EXPECT_EQ(s.message(), " TABLE STRING REFERS TO UNDEFINED TABLE");
  EXPECT_FALSE(found);
  EXPECT_NE(ScreenText(*ui).find("TABLE STRING REFERS TO UNDEFINED TABLE"), std::string::npos);
}

// The installation's file: the names every screen relies on, in the tables
// its selector reaches, and nothing that would steal an ordinary character.
TEST(InstallKeyTablesTest, ScreensFindTheirKeys) {
  // The built-in text and the installed file must stay identical byte for byte; a change to one
  // needs the same change to the other.
  EXPECT_EQ(StandardKeyTableText(), testing::ReadFileText(testing::InstallKeyTablePath()));
  // Made without MakeUi, so no file is parsed here and the ten tables come with the Ui itself.
  Ui plain(UiOptions::Headless(""));
  EXPECT_EQ(plain.KeyTables.size(), 10u);
  auto ui = MakeUi();
  // MakeUi empties the tables when the file does not parse, which would make every lookup below
  // fail for the wrong reason.
  ASSERT_EQ(ui->KeyTables.size(), 10u);
  // "12000008" turns on tables 1, 2 and 8, and "12300008" adds table 3, which is where 9 becomes
  // TAB. A "-" row guards a key that must stay unnamed under that selector: 43 is PLUS with table
  // 2 on, but has no name under "1".
  const struct {
    const char* select;
    const char* code;
    const char* name;
  } cases[] = {
      {"1", "27", "ESC"},
      {"1", "13", "-"},
      {"1", "43", "-"},
      {"12", "43", "PLUS"},
      {"12", "073", "-"},
      {"02", "27", "-"},
      {"02", "43", "PLUS"},
      {"12000008", "073", "PGUP"},
      {"12000008", "081", "PGDN"},
      {"12000008", "9", "-"},
      {"12300008", "9", "TAB"},
      {"12300008", "45", "-"},
      {"103", "9", "TAB"},
      {"103", "27", "ESC"},
      {"12300008", "32", "-"},
      {"1004007001", "27", "ESC"},
      {"1004007001", "13", "CR"},
      {"1004007001", "9", "TAB"},
      {"1004007001", "32", "SPCBR"},
      {"1004007001", "43", "PLUS"},
      {"1004007001", "45", "HYPHEN"},
      {"1004007001", "42", "STAR"},
      {"1004007001", "072", "UP"},
      {"1004007001", "080", "DOWN"},
      {"1004007001", "075", "LFT"},
      {"1004007001", "077", "RHT"},
      {"1004007001", "073", "PGUP"},
      {"1004007001", "081", "PGDN"},
      {"1004007001", "65", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(*ui, c.select, c.code), c.name) << c.select << " " << c.code;
  }
}

}  // namespace
}  // namespace qz
