// Helpers shared by the screen library tests: a headless Ui with the
// installation's key tables, and reading text back from the image.
#ifndef QZ_TESTS_SCREEN_SCREEN_TEST_UTIL_H_
#define QZ_TESTS_SCREEN_SCREEN_TEST_UTIL_H_

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "screen/keys.h"
#include "screen/ui.h"
#include "tests/support/test_io.h"

namespace qz::testing {

inline std::string ReadFileText(const std::string& path) { return ReadFileBytes(path); }

inline std::string InstallKeyTablePath() { return std::string(QZ_SOURCE_DIR) + "/install/QZ3.MAS"; }

// A headless Ui with the given key script and the installation's key tables.
inline std::unique_ptr<Ui> MakeUi(const std::string& keys = "") {
  auto ui = std::make_unique<Ui>(UiOptions::Headless(keys));
  Status st = ParseKeyTables(ReadFileText(InstallKeyTablePath()), &ui->KeyTables);
  if (!st.ok()) ui->KeyTables.clear();
  return ui;
}

// The character bytes of len cells from (row, col).
inline std::string Cells(const Ui& ui, int row, int col, int len) {
  std::string s;
  for (int c = col; c < col + len && c <= kScreenCols; ++c) {
    s.push_back(static_cast<char>(ui.screen.ch(row, c)));
  }
  return s;
}

inline std::string Box(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace qz::testing

#endif  // QZ_TESTS_SCREEN_SCREEN_TEST_UTIL_H_
