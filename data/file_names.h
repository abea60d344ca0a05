// KT(FLPAR: the names and sizes one row of the file table gives.  No data
// file name is written into the programs; every data file is found through
// its row: BuildFileNames(table, 1, &names) then open names.dataFileName with
// names.recordLength, and its index with names.indexFileName.
#ifndef QZ_DATA_FILE_NAMES_H_
#define QZ_DATA_FILE_NAMES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

// The file table "Qz1.Mas": 20 rows (1..20) of columns 0..6; column 0 is
// the row label, kept by the file initialization program only.
//   1 data drive   2 index and map drive   3 unused   4 record length
//   5 file name with extension              6 key length ("" or < 1: no index)
struct FileTable {
  static constexpr int kRows = 20;
  std::array<std::array<std::string, 7>, kRows + 1> cell{};  // cell[row][col]; row 0 unused

  const std::string& at(int row, int col) const;  // "" outside the table
};

// The rows of the file table: which file each row describes.  Row 7 and row
// 10 describe no file of this suite.
constexpr int kRowCustomer = 1;
constexpr int kRowTicket = 2;
constexpr int kRowPriceList = 3;
constexpr int kRowDaily = 4;
constexpr int kRowSummary = 5;
constexpr int kRowPickupJournal = 6;
constexpr int kRowArCurrentItems = 8;
constexpr int kRowArPostings = 9;
constexpr int kRowOperators = 11;
constexpr int kRowRetailControl = 12;
constexpr int kRowDepartments = 13;
constexpr int kRowTaxTable = 14;
constexpr int kRowCreditLimitTable = 15;
constexpr int kRowTermsTable = 16;
constexpr int kRowMessageTable = 17;
constexpr int kRowSalesMaster = 18;
constexpr int kRowArControl = 19;
constexpr int kRowSecondSales = 20;

// The price list's quick-load file: the price list's data file name's first
// two characters (drive and colon) + "QzP0.Trn", records of 48 bytes.
constexpr int kQuickLoadRecordLength = 48;
std::string QuickLoadFileName(const std::string& price_list_data_name);

// The list file recovery writes beside a data file while it has the file's
// old state kept aside (recovery/keep_aside.h): the data file's name with
// the extension "RKJ" ("F:QzC1.Dat" -> "F:QzC1.RKJ").  While it is there the
// file is half recovered, and only the station recovering it may open it
// (FileLayer::CheckRecoveryFinished).
std::string RecoveryListName(std::string_view data_file_name);

// The columns of a file-table line by name, column 0 first.
inline constexpr std::array<const char*, 7> kFileTableColumnNames = {
    "label", "dataDrive", "indexDrive", "column3", "recordLength", "fileName", "keyLength"};

struct FileNames {
  std::string dataFileName;   // column 1 + ":" + column 5
  std::string indexFileName;  // column 2 + ":" + column 5 up to its dot + "IDX"; "" without index
  std::string mapFileName;    // the same with "MAP"
  int16_t recordLength = 0;   // column 4 as an integer
  std::string keyLengthText;  // column 6 as written; "" without index
};

// Fills *names from row `row` (1..20); a row outside the table gives empty
// names and record length 0.
void BuildFileNames(const FileTable& table, int row, FileNames* names);

// BuildFileNames, then the three names each with "T" after their first two
// characters (the closed copies: "F:QZR2.TRN" -> "F:TQZR2.TRN"); an empty
// name gives "T".  *names holds the plain names of the row.
void BuildTempFileNames(const FileTable& table, int row, FileNames* names, std::string* data,
                        std::string* index, std::string* map);

class FileLayer;

// Reads the file table "Qz1.Mas" of the current directory as the programs
// read it: a stream of 140 values, seven for each of the 20 rows in turn
// (label, then columns 1 to 6), wherever the line ends fall.  With `check`
// every row is checked (CheckFileTable), for the tools that act on all
// files; a program checks only the rows it uses (CheckFileTableRow), so one
// odd row stops only the work that needs it.
Status ReadFileTable(FileLayer& files, FileTable* table, bool check = true);

// Refuses, naming the row and the fault, a row whose files could not be
// opened safely: a file name that leaves its drive's directory (a "/" or
// "\\", ".."), holds a control character or is blank, a drive that is not
// one letter, the record length of the customer or ticket row other than
// its layout's, or the key length of a keyed file's row other than the
// length its keys are formed to.  A row with a record length not above 0
// describes no file and is never refused; a name without a dot is a name
// (its index is then "G:IDX").
Status CheckFileTableRow(const FileTable& table, int row);

// CheckFileTableRow for rows 1 to 20: the first fault.
Status CheckFileTable(const FileTable& table);

}  // namespace qz

#endif  // QZ_DATA_FILE_NAMES_H_
