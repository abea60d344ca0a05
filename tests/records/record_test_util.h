// A scratch store for the record module tests: a fresh current directory
// (drive letters unmapped, so "F:" names lie in it), a file layer and a
// station without network wired to it.
#ifndef QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_
#define QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "data/locking.h"
#include "data/record_file.h"

namespace qz {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qz_records_XXXXXX";
    path_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    unsetenv("QZ_DRIVES");
    unsetenv("QZ_CURRENT_DRIVE");
    unsetenv("QZ_STATION");
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

  // Bytes of a file in the directory ("" when absent).
  std::string Bytes(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};

// Wires a station's lock layer to a file layer's channels.
inline void Wire(NetState& net, FileLayer& files) {
  net.SetChannelLookup([&files](int ch, ChannelFile* f) { return files.LookupChannel(ch, f); });
}

class RecordTest : public ::testing::Test {
 protected:
  RecordTest() { Wire(net_, files_); }

  ScratchDir dir_;
  FileLayer files_;
  NetState net_{0};
};

}  // namespace qz

#endif  // QZ_TESTS_RECORDS_RECORD_TEST_UTIL_H_
