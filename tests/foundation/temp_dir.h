// A fresh scratch directory that is the current directory for one test,
// with the drive settings cleared.
#ifndef QZ_TESTS_FOUNDATION_TEMP_DIR_H_
#define QZ_TESTS_FOUNDATION_TEMP_DIR_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qz {

// Makes a new directory under /tmp the current directory of the whole process for the object's
// lifetime, then returns to the old one and deletes the tree, so files a test names without a path
// stay inside it.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp puts the chosen name over the X characters.
    char tmpl[] = "/tmp/qzfoundXXXXXX";
    path_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    unsetenv("QZ_DRIVES");
    unsetenv("QZ_DATE");
    unsetenv("QZ_CURRENT_DRIVE");
  }
  ~TempDir() {
    // Step out first, so the process is not left in a deleted directory.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

  static void Write(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};

}  // namespace qz

#endif  // QZ_TESTS_FOUNDATION_TEMP_DIR_H_
