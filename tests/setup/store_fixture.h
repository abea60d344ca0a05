// Test stores for the file initialization tests: a fresh temporary
// directory made the current one, a file table, the key tables of the
// installation template, and a headless program state reading them.
#ifndef QZ_TESTS_SETUP_STORE_FIXTURE_H_
#define QZ_TESTS_SETUP_STORE_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/program.h"
#include "setup/store_maker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz::testing {

namespace fs = std::filesystem;

// One row of a test file table: label, data drive, index drive, unused,
// record length, file name, key length.
struct TableRow {
  std::string label, data_drive, index_drive, unused, length, name, key_length;
};

// A small file table in the form of the installation's, every file on
// drive F (the current directory when QZ_DRIVES maps nothing).
inline std::vector<TableRow> TestTableRows() {
  return {
      {"CUSTOMERS", "F", "F", "", "248", "QzC1.Dat", "10"},
      {"TICKETS", "F", "F", "", "256", "QzR1.Dat", "17"},
      {"PRICES", "F", "F", "", "128", "QzP1.Dat", ""},
      {"DAILY", "F", "F", "", "128", "QzR2.Trn", "8"},
      {"SUMMARY", "F", "F", "", "96", "QzR3.Trn", ""},
      {"PICKUP", "F", "F", "", "50", "QzJ1.Dat", ""},
      {"UNUSED", "", "", "", "0", "", ""},
      {"AR ITEMS", "F", "F", "", "128", "QzA1.Dat", "20"},
      {"AR POSTINGS", "F", "F", "", "128", "QzA3.Dat", "20"},
      {"UNUSED", "", "", "", "0", "", ""},
      {"OPERATORS", "F", "F", "", "1", "QzO1.Mas", ""},
      {"RETAIL CTL", "F", "F", "", "1", "QzRC.Mas", ""},
      {"DEPARTMENTS", "F", "F", "", "128", "QzD1.Dat", ""},
      {"TAX", "F", "F", "", "64", "QzA4.Dat", ""},
      {"CREDIT", "F", "F", "", "64", "QzA5.Dat", ""},
      {"TERMS", "F", "F", "", "64", "QzA2.Dat", ""},
      {"MESSAGES", "F", "F", "", "128", "QzM1.Dat", ""},
      {"SALES", "F", "F", "", "64", "QzS1.Dat", ""},
      {"AR CONTROL", "F", "F", "", "1", "QzA0.Mas", ""},
      {"SALES 2", "F", "F", "", "64", "QzS2.Dat", ""},
  };
}

inline void WriteTable(const std::string& path, const std::vector<TableRow>& rows) {
  std::ofstream out(path, std::ios::binary);
  for (const TableRow& r : rows) {
    out << '"' << r.label << "\",\"" << r.data_drive << "\",\"" << r.index_drive << "\",\""
        << r.unused << "\"," << (r.length.empty() ? "0" : r.length) << ",\"" << r.name << "\",\""
        << r.key_length << "\"\r\n";
  }
}

inline std::string ReadBytes(const std::string& path) { return ReadFileBytes(path); }
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

inline int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// Every regular file of a directory: name -> bytes.  The index kit's
// journals (NAME.JNL beside each index pair) and the station journals
// (QZSTEP.*) are left out: they are working files, whose bytes tell how
// many commands ran and at which stations.
inline std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() != ".JNL" &&
        e.path().filename().string().rfind("QZSTEP.", 0) != 0)
      out[e.path().filename().string()] = ReadBytes(e.path().string());
  }
  return out;
}

inline std::string InstallDir() { return std::string(QZ_SOURCE_DIR) + "/install"; }

// A fresh store directory, made the current directory for the test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>();
    dir_ = temp_->path();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    program_.reset();
    temp_.reset();
  }

  // The test file table and the template's key tables in the store.
  void InstallTestTable(const std::vector<TableRow>& rows = TestTableRows()) {
    WriteTable("Qz1.Mas", rows);
    fs::copy_file(InstallDir() + "/QZ3.MAS", "QZ3.MAS", fs::copy_options::overwrite_existing);
  }

  // A headless program with the key script, its file table read.
  Program& NewProgram(const std::string& keys) {
    program_.reset();
    program_ = std::make_unique<Program>(UiOptions::Headless(keys));
    Status s = ReadFileTable(program_->files, &program_->run.FileTable, check_file_table_);
    EXPECT_TRUE(s.ok()) << s.message();
    program_->run.Today = "07/04/88";
    program_->ui.Today = "07/04/88";
    return *program_;
  }

  // False: the table is read without its damage check, so that a test sees
  // what a program does with a damaged row on its own.
  bool check_file_table_ = true;
  std::unique_ptr<TempDir> temp_;
  std::string dir_;
  std::unique_ptr<Program> program_;
};

}  // namespace qz::testing

#endif  // QZ_TESTS_SETUP_STORE_FIXTURE_H_
