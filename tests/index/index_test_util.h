// Helpers of the index tests: a scratch store directory mapped to drive G
// and a one-line way to send a kit command and read its result.
#ifndef QZ_TESTS_INDEX_INDEX_TEST_UTIL_H_
#define QZ_TESTS_INDEX_INDEX_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/index_kit.h"
#include "tests/support/temp_dir.h"

namespace qz {

struct KitResult {
  int16_t status = -1;
  int16_t record = 0;
  std::string key;  // key bytes of the concerned entry, zero bytes dropped
};

inline KitResult Send(IndexKit& kit, const std::string& command) {
  KitResult r;
  int16_t offset = 0;
  kit.Command(command, r.status, r.record, offset);
  int16_t segment = 0;
  kit.Storage(segment);
  const uint8_t* work = kit.WorkingStorage(segment);
  for (int i = 0; i < 120 && offset + i < kIdxWorkSize; ++i) {
    if (work[offset + i] != 0) r.key.push_back(static_cast<char>(work[offset + i]));
  }
  return r;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory as drive G for each test, and the current directory
// (where the station journals of the store live) meanwhile.
class StoreDir : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>(TempDir::Current::kYes);
    dir_ = temp_->path();
    setenv("QZ_DRIVES", ("G=" + dir_).c_str(), 1);
  }
  void TearDown() override { temp_.reset(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::unique_ptr<TempDir> temp_;
  std::string dir_;
};

}  // namespace qz

#endif  // QZ_TESTS_INDEX_INDEX_TEST_UTIL_H_
