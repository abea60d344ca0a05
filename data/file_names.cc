// Names from the file table.
#include "data/file_names.h"

#include "data/keyed_files.h"
#include "data/record_file.h"
#include "data/records/customer.h"
#include "data/records/ticket.h"
#include "platform/decimal.h"
#include "platform/text.h"

#include <cctype>

namespace qz {

// The reference for a cell outside the table is to one static empty string, so it stays valid like
// a reference to a cell. Row 0 counts as outside although the array has it.
const std::string& FileTable::at(int row, int col) const {
  static const std::string kEmpty;
  if (row < 1 || row > kRows || col < 0 || col > 6) return kEmpty;
  return cell[row][col];
}

void BuildFileNames(const FileTable& table, int row, FileNames* names) {
  *names = FileNames();
  // A length that does not convert to 16 bits becomes 0, the same value a row outside the table
  // gives.
  int16_t len = 0;
  if (!Decimal::FromText(table.at(row, 4)).ToInt16(&len)) len = 0;
  names->recordLength = len;
  const std::string& name = table.at(row, 5);
  names->dataFileName = table.at(row, 1) + ":" + name;
  // Without a key length of at least 1 the index, map and key length texts keep the empty values
  // set by the reset above.
  if (Decimal::FromText(table.at(row, 6)) < Decimal::FromInt(1)) return;
  names->keyLengthText = table.at(row, 6);
  size_t dot = name.find('.');
  // The stem keeps its first dot, so "QzC1.Dat" gives "QzC1." and, on drive G, "G:QzC1.IDX";
  // "A.B.Dat" gives "G:A.IDX".
  std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
  names->indexFileName = table.at(row, 2) + ":" + stem + "IDX";
  names->mapFileName = table.at(row, 2) + ":" + stem + "MAP";
}

namespace {
// The length test keeps substr(2) within the text; a text of one character or none just gets the
// "T" at its end.
std::string WithT(const std::string& x) {
  if (x.size() < 2) return x + "T";
  return x.substr(0, 2) + "T" + x.substr(2);
}
}  // namespace

void BuildTempFileNames(const FileTable& table, int row, FileNames* names, std::string* data,
                        std::string* index, std::string* map) {
  BuildFileNames(table, row, names);
  *data = WithT(names->dataFileName);
  *index = WithT(names->indexFileName);
  *map = WithT(names->mapFileName);
}

namespace {

// The record length a row's record module lays its fields over (0: the
// row's files take any length that holds their values).
int LayoutLength(int row) {
  switch (row) {
    case kRowCustomer:
      return kCustomerRecordLength;
    case kRowTicket:
      return kTicketRecordLength;
    default:
      return 0;
  }
}

// Text that does not convert counts as 0, as in BuildFileNames, so the check judges the same
// record length the names will carry.
int16_t ColumnValue(const FileTable& table, int row, int col) {
  int16_t v = 0;
  if (!Decimal::FromText(table.at(row, col)).ToInt16(&v)) v = 0;
  return v;
}

}  // namespace

Status CheckFileTableRow(const FileTable& table, int row) {
  const int length = ColumnValue(table, row, 4);
  if (length <= 0) return Status::OK();
  const std::string& name = table.at(row, 5);
  const std::string where = "File table row " + std::to_string(row) + " (" + name + "): ";
  auto refuse = [&](const std::string& fault) { return Status::Damaged(where + fault); };
  const std::string quoted = "the name";
  // This test comes before the look at name[0] further down, which needs a name that is not empty.
  if (TrimmedText(name).empty())
    return refuse("record length " + table.at(row, 4) + " but no file name");
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos) {
    return refuse(quoted + " leaves its drive's directory");
  }
  for (char c : name) {
    // Where char is signed, bytes above 127 would be negative and be refused as control characters
    // without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return refuse(quoted + " holds a control character");
    // BuildFileNames puts the drive and colon in front itself, so a colon here would make a second
    // one.
    if (c == ':') return refuse(quoted + " holds a drive of its own");
  }
  if (name[0] == '.') return refuse(quoted + " has nothing before its dot");
  const bool keyed = ColumnValue(table, row, 6) >= 1;
  for (int col : {1, 2}) {
    // Column 2 goes only into the index and map names, so a row without a key length may leave it
    // blank.
    if (col == 2 && !keyed) break;
    const std::string& drive = table.at(row, col);
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) {
      return refuse(std::string(col == 1 ? "the data drive" : "the index drive") + " \"" + drive +
                    "\" is not one letter");
    }
  }
  const int layout = LayoutLength(row);
  if (layout > 0 && length != layout) {
    return refuse("record length " + table.at(row, 4) + ", but its records are " +
                  std::to_string(layout) + " bytes");
  }
  // A row that belongs to a keyed file must give its exact key length: a blank column 6 reads as 0
  // and is refused here, though BuildFileNames would take it as a file without index.
  if (const KeyedFileInfo* keyed_file = KeyedFileOfRow(row)) {
    if (ColumnValue(table, row, 6) != keyed_file->key_length) {
      return refuse("key length \"" + table.at(row, 6) + "\", but the " + keyed_file->name +
                    " are keyed by " + std::to_string(keyed_file->key_length) + "-byte keys");
    }
  }
  return Status::OK();
}

Status CheckFileTable(const FileTable& table) {
  for (int row = 1; row <= FileTable::kRows; ++row) {
    Status s = CheckFileTableRow(table, row);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status ReadFileTable(FileLayer& files, FileTable* table, bool check) {
  constexpr int kChannel = 1;
  Status s = files.OpenTextInput(kChannel, "Qz1.Mas");
  if (!s.ok()) return s;
  // The loop ends at the first failed read; rows read before it stay in *table.
  for (int row = 1; row <= FileTable::kRows && s.ok(); ++row) {
    std::array<std::string, 7>& c = table->cell[row];
    s = files.ReadText(kChannel, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]});
  }
  // The channel is closed after a failed read too, and before the rows are checked. When the check
  // refuses a row, *table is already filled.
  files.CloseFile(kChannel);
  if (!s.ok() || !check) return s;
  return CheckFileTable(*table);
}

std::string QuickLoadFileName(const std::string& price_list_data_name) {
  return price_list_data_name.substr(0, 2) + "QzP0.Trn";
}

std::string RecoveryListName(std::string_view data_file_name) {
  const size_t colon = data_file_name.find(':');
  const size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  const size_t dot = data_file_name.rfind('.');
  // Only a dot after the colon starts an extension, and it is the last one that counts:
  // "F:A.B.Dat" gives "F:A.B.RKJ", while the index name is cut at the first dot. A name without a
  // dot gets ".RKJ" added.
  const std::string_view stem = dot != std::string_view::npos && dot >= start
                                    ? data_file_name.substr(0, dot)
                                    : data_file_name;
  return std::string(stem) + ".RKJ";
}

}  // namespace qz
