// Fuzz target: text control files.  The input is read as a file table
// (with its damage check and the names of every row) and value by value
// with every kind of variable; any bytes must be taken or refused, never
// crash.
#include <memory>
#include <string>

#include "data/file_names.h"
#include "data/record_file.h"
#include "platform/decimal.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<std::string> FuzzSeeds() {
  return {
      "\"Customer Master\",\"F\",\"G\",\"\",248,\"QzC1.Dat\",\"10\"\r\n"
      "\"Ticket Master\",\"F\",\"G\",\"\",256,\"QzR1.Dat\",\"17\"\r\n",
      "a,b,c\n1,2,3\n\"x,y\",-7,8.5\r\n\x1a",
      "\"unterminated,1\n,,,,,,,\n",
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21\n",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::EnterWorkDir();
  qz::fuzz::WriteFile("Qz1.Mas", data, size);
  qz::FileLayer files;
  // On the heap: clang 14 crashes building the fuzzer binary with the
  // table on the stack.
  auto table = std::make_unique<qz::FileTable>();
  qz::ReadFileTable(files, table.get());
  qz::CheckFileTable(*table);
  for (int row = 1; row <= qz::FileTable::kRows; ++row) {
    qz::FileNames names;
    qz::BuildFileNames(*table, row, &names);
  }
  if (!files.OpenTextInput(2, "Qz1.Mas").ok()) return 0;
  std::string text;
  int16_t number = 0;
  qz::Decimal decimal;
  const std::vector<qz::ValueRef> kinds = {qz::ValueRef(&text), qz::ValueRef(&number),
                                           qz::ValueRef(&decimal)};
  for (int n = 0; n < 200; ++n) {
    std::vector<qz::ValueRef> one(1, kinds[static_cast<size_t>(n % 3)]);
    if (!files.ReadText(2, one).ok()) break;
  }
  return 0;
}
