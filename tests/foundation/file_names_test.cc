// Names and sizes from a file-table row.
#include "data/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/record_file.h"
#include "platform/paths.h"

namespace qz {
namespace {

// Fills row 1 only and leaves the other rows as FileTable makes them. From the cases below, cell 1
// is the data drive, cell 2 the index and map drive, cell 4 the record length, cell 5 the file
// name and cell 6 the key length text.
FileTable TableWithRow1(const char* name, const char* key_length) {
  FileTable t;
  t.cell[1] = {"Customers", "F", "G", "", "256", name, key_length};
  return t;
}

// The key length decides whether a row has an index: "0" and empty text both leave the index, map
// and key text empty, while " 8" counts as a length and keeps its blank. The index and map names
// replace what follows the dot, so CUST.DAT gives G:CUST.IDX, but CUST, having no dot, loses its
// whole name and gives G:IDX.
TEST(FileNamesTest, RowGivesDataIndexAndMapNames) {
  struct Case {
    const char *name, *key_length, *index, *map, *key_text;
  } cases[] = {
      {"CUST.DAT", "20", "G:CUST.IDX", "G:CUST.MAP", "20"},
      {"CUST.DAT", "0", "", "", ""},
      {"CUST.DAT", "", "", "", ""},
      {"CUST.DAT", " 8", "G:CUST.IDX", "G:CUST.MAP", " 8"},  // key length text as written
      {"CUST", "10", "G:IDX", "G:MAP", "10"},                // no dot
  };
  for (const Case& c : cases) {
    FileNames n;
    // A leftover value shows that BuildFileNames overwrites the name and does not append to it.
    n.dataFileName = "stale";
    BuildFileNames(TableWithRow1(c.name, c.key_length), 1, &n);
    EXPECT_EQ(n.dataFileName, std::string("F:") + c.name);
    EXPECT_EQ(n.indexFileName, c.index) << c.name << " " << c.key_length;
    EXPECT_EQ(n.mapFileName, c.map);
    EXPECT_EQ(n.keyLengthText, c.key_text);
    EXPECT_EQ(n.recordLength, 256);
  }
}

// The T goes between the drive's colon and the name, so F:CUST.DAT becomes F:TCUST.DAT. The
// ordinary names still come back through n without the T.
TEST(FileNamesTest, TempNamesPutTAfterTheDrive) {
  FileNames n;
  std::string data, index, map;
  BuildTempFileNames(TableWithRow1("CUST.DAT", "20"), 1, &n, &data, &index, &map);
  EXPECT_EQ(data, "F:TCUST.DAT");
  EXPECT_EQ(index, "G:TCUST.IDX");
  EXPECT_EQ(map, "G:TCUST.MAP");
  EXPECT_EQ(n.dataFileName, "F:CUST.DAT");
  // The same strings are passed again, so the names from the first call must be replaced. With no
  // key length there is no index name to put the T into, and the result is a bare "T", not an
  // empty string: callers can't test for empty to learn that there is no index.
  BuildTempFileNames(TableWithRow1("CUST.DAT", ""), 1, &n, &data, &index, &map);
  EXPECT_EQ(index, "T");
  EXPECT_EQ(map, "T");
}

TEST(FileNamesTest, RowsOutsideTheTableAndOddLengthsGiveNoFile) {
  FileTable t = TableWithRow1("CUST.DAT", "20");
  FileNames n;
  // Row 21 is one past the last row. It reads as empty cells, so the data name is just the colon
  // that joins an empty drive to an empty name.
  BuildFileNames(t, 21, &n);
  EXPECT_EQ(n.recordLength, 0);
  EXPECT_EQ(n.dataFileName, ":");
  EXPECT_EQ(n.indexFileName, "");
  t.cell[1][4] = "";
  BuildFileNames(t, 1, &n);
  EXPECT_EQ(n.recordLength, 0);
  // A length too large is turned into 0, the same answer as an empty one, and is not cut down:
  // keeping the low 16 bits of 99999 would have left 34463.
  t.cell[1][4] = "99999";
  BuildFileNames(t, 1, &n);
  EXPECT_EQ(n.recordLength, 0);
}

TEST(FileNamesTest, InstallationTemplateDescribesEveryRow) {
  // The template is read the way start-up reads it, from its own directory.
  std::string cwd = std::filesystem::current_path();
  // QZ1.MAS is opened without a drive, so it is looked for in the current directory.
  std::filesystem::current_path(std::string(QZ_SOURCE_DIR) + "/install");
  FileLayer layer;
  FileTable t;
  Status s = layer.OpenTextInput(1, "QZ1.MAS");
  ASSERT_TRUE(s.ok()) << s.message();
  for (int row = 1; row <= FileTable::kRows; row++) {
    auto& c = t.cell[row];
    // Seven values per row, in cell order. Reading goes on from where the last call ended, so one
    // value too many or too few in a row would shift every row after it.
    s = layer.ReadText(1, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]});
    ASSERT_TRUE(s.ok()) << row << ": " << s.message();
  }
  std::string extra;
  // The loop has taken 20 x 7 = 140 values, so asking for one more must run into the end of the
  // file.
  EXPECT_TRUE(layer.ReadText(1, {&extra}).IsDamaged());  // exactly 20 rows
  std::filesystem::current_path(cwd);

  struct Expect {
    int row;
    const char* name;
    const char* key_length;
  } keyed[] = {{1, "QzC1.Dat", "10"},
               {2, "QzR1.Dat", "17"},
               {4, "QzR2.Trn", "8"},
               {8, "QzA1.Dat", "20"},
               {9, "QzA3.Trn", "20"}};
  for (const Expect& e : keyed) {
    FileNames n;
    BuildFileNames(t, e.row, &n);
    EXPECT_EQ(t.at(e.row, 5), e.name);
    EXPECT_EQ(n.keyLengthText, e.key_length);
  }
  FileNames customers;
  BuildFileNames(t, 1, &customers);
  // 248 is the record size that the refusal cases below give for row 1.
  EXPECT_GE(customers.recordLength, 248);
  for (int row = 1; row <= FileTable::kRows; row++) {
    FileNames n;
    BuildFileNames(t, row, &n);
    if (row == 7 || row == 10) {
      EXPECT_EQ(n.recordLength, 0) << row;  // rows not used by the suite
      continue;
    }
    EXPECT_GT(n.recordLength, 0) << row;
    EXPECT_TRUE(IsSafeDosName(n.dataFileName)) << row << " " << n.dataFileName;
  }
}

// A damaged file table is refused with its row and its fault.
TEST(FileNamesTest, DamagedFileTableIsRefused) {
  // Length, name and key length replace those cells of the given row in a sound table. The fault
  // is the text expected straight after "File table "; it is searched for within the message, so
  // it may stop before the message does.
  struct Case {
    int row;
    const char *length, *name, *key_length, *fault;
  } cases[] = {
      {1, "249", "QzC1.Dat", "10", "row 1 (QzC1.Dat): record length 249, but its records are 248"},
      {2, "255", "QzR1.Dat", "17", "row 2 (QzR1.Dat): record length 255, but its records are 256"},
      {1, "248", "QzC1.Dat", "11", "row 1 (QzC1.Dat): key length \"11\", but the customers"},
      {4, "384", "QzR2.Trn", "", "row 4 (QzR2.Trn): key length \"\""},
      {13, "320", ".Dat", "", "row 13 (.Dat): the name has nothing before its dot"},
      {9, "128", "../QzA2.Dat", "20", "row 9 (../QzA2.Dat): the name leaves its drive's directory"},
      {9, "128", "sub\\QzA2.Dat", "20",
       "row 9 (sub\\QzA2.Dat): the name leaves its drive's directory"},
      {9, "128", "X:QzA2.Dat", "20", "row 9 (X:QzA2.Dat): the name holds a drive of its own"},
      {17, "128", "", "", "row 17 (): record length 128 but no file name"},
      {17, "128", "   ", "", "row 17 (   ): record length 128 but no file name"},
      {17, "128", "Qz\tM1.Dat", "", "row 17 (Qz\tM1.Dat): the name holds a control character"},
  };
  // The base for each case must pass on its own, or a refusal below could come from some other
  // row. Rows not set here stay empty and are accepted.
  FileTable sound;
  sound.cell[1] = {"Customers", "F", "G", "", "248", "QzC1.Dat", "10"};
  sound.cell[2] = {"Tickets", "F", "G", "", "256", "QzR1.Dat", "17"};
  sound.cell[4] = {"Daily", "F", "G", "", "384", "QzR2.Trn", "8"};
  sound.cell[7] = {"Not Used", "F", "G", "", "0", "", ""};  // no file: no name needed
  sound.cell[13] = {"Departments", "F", "G", "", "320", "QzD1.Dat", ""};
  sound.cell[9] = {"A/R Postings", "F", "G", "", "128", "QzA3.Trn", "20"};
  sound.cell[17] = {"Messages", "F", "G", "", "128", "QzM1.Dat", ""};
  EXPECT_TRUE(CheckFileTable(sound).ok()) << CheckFileTable(sound).message();
  // A name without a dot is a name: its index is the drive, a colon and IDX.
  FileTable dotless = sound;
  dotless.cell[2][5] = "QzR1";
  EXPECT_TRUE(CheckFileTable(dotless).ok()) << CheckFileTable(dotless).message();
  // Each fault belongs to its row alone.
  FileTable odd = sound;
  odd.cell[13][5] = "../QzD1.Dat";
  EXPECT_TRUE(CheckFileTableRow(odd, 1).ok());
  EXPECT_TRUE(CheckFileTableRow(odd, 13).IsDamaged());
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's fault out of the next; row 9 alone is damaged in
    // three different ways.
    FileTable t = sound;
    t.cell[c.row][4] = c.length;
    t.cell[c.row][5] = c.name;
    t.cell[c.row][6] = c.key_length;
    Status s = CheckFileTable(t);
    EXPECT_TRUE(s.IsDamaged()) << c.name;
    EXPECT_NE(s.message().find(std::string("File table ") + c.fault), std::string::npos)
        << s.message();
  }
}

}  // namespace
}  // namespace qz
