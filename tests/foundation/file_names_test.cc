// Names and sizes from a file-table row.
#include "data/file_names.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

FileTable TableWithRow1(const char* name, const char* key_length) {
  FileTable t;
  t.cell[1] = {"Customers", "F", "G", "", "256", name, key_length};
  return t;
}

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
    n.dataFileName = "stale";
    BuildFileNames(TableWithRow1(c.name, c.key_length), 1, &n);
    EXPECT_EQ(n.dataFileName, std::string("F:") + c.name);
    EXPECT_EQ(n.indexFileName, c.index) << c.name << " " << c.key_length;
    EXPECT_EQ(n.mapFileName, c.map);
    EXPECT_EQ(n.keyLengthText, c.key_text);
    EXPECT_EQ(n.recordLength, 256);
  }
}

TEST(FileNamesTest, TempNamesPutTAfterTheDrive) {
  FileNames n;
  std::string data, index, map;
  BuildTempFileNames(TableWithRow1("CUST.DAT", "20"), 1, &n, &data, &index, &map);
  EXPECT_EQ(data, "F:TCUST.DAT");
  EXPECT_EQ(index, "G:TCUST.IDX");
  EXPECT_EQ(map, "G:TCUST.MAP");
  EXPECT_EQ(n.dataFileName, "F:CUST.DAT");
  BuildTempFileNames(TableWithRow1("CUST.DAT", ""), 1, &n, &data, &index, &map);
  EXPECT_EQ(index, "T");
  EXPECT_EQ(map, "T");
}

TEST(FileNamesTest, RowsOutsideTheTableAndOddLengthsGiveNoFile) {
  FileTable t = TableWithRow1("CUST.DAT", "20");
  FileNames n;
  BuildFileNames(t, 21, &n);
  EXPECT_EQ(n.recordLength, 0);
  EXPECT_EQ(n.dataFileName, ":");
  EXPECT_EQ(n.indexFileName, "");
  t.cell[1][4] = "";
  BuildFileNames(t, 1, &n);
  EXPECT_EQ(n.recordLength, 0);
  t.cell[1][4] = "99999";
  BuildFileNames(t, 1, &n);
  EXPECT_EQ(n.recordLength, 0);
}

}  // namespace
}  // namespace qz
