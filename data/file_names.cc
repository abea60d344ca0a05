// Names from the file table.
#include "data/file_names.h"

#include "platform/decimal.h"

namespace qz {

const std::string& FileTable::at(int row, int col) const {
  static const std::string kEmpty;
  if (row < 1 || row > kRows || col < 0 || col > 6) return kEmpty;
  return cell[row][col];
}

void BuildFileNames(const FileTable& table, int row, FileNames* names) {
  *names = FileNames();
  int16_t len = 0;
  if (!Decimal::FromText(table.at(row, 4)).ToInt16(&len)) len = 0;
  names->recordLength = len;
  const std::string& name = table.at(row, 5);
  names->dataFileName = table.at(row, 1) + ":" + name;
  if (Decimal::FromText(table.at(row, 6)) < Decimal::FromInt(1)) return;
  names->keyLengthText = table.at(row, 6);
  size_t dot = name.find('.');
  std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
  names->indexFileName = table.at(row, 2) + ":" + stem + "IDX";
  names->mapFileName = table.at(row, 2) + ":" + stem + "MAP";
}

namespace {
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

}  // namespace qz
