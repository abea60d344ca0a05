// A fresh temporary directory for one test, removed with all it holds when
// the test ends (kept when asked, to look at after a failure).  By default
// it is the current directory meanwhile, so that unmapped drive letters
// ("F:QZC1.DAT") name files in it.  The settings that would send a program
// elsewhere (drive map, current drive, station, run date, printer, sync)
// are cleared.
//
//   TempDir dir;                              // cwd = dir.path()
//   TempDir drive(TempDir::Current::kNo);     // e.g. mapped as drive G
#ifndef QZ_TESTS_SUPPORT_TEMP_DIR_H_
#define QZ_TESTS_SUPPORT_TEMP_DIR_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_io.h"

namespace qz {

class TempDir {
 public:
  enum class Current { kYes, kNo };

  explicit TempDir(Current current = Current::kYes) {
    for (const char* name :
         {"QZ_DRIVES", "QZ_CURRENT_DRIVE", "QZ_STATION", "QZ_DATE", "QZ_PRINTER", "QZ_SYNC"}) {
      unsetenv(name);
    }
    char tmpl[] = "/tmp/qz_test_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    if (current == Current::kYes && !path_.empty()) {
      old_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!old_.empty()) std::filesystem::current_path(old_, ec);
    if (!keep_ && !path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of a file in the directory.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // The bytes of a file in the directory ("" when absent).
  std::string Bytes(const std::string& name) const { return Read(Path(name)); }
  // Leaves the directory in place at the end.
  void Keep() { keep_ = true; }

  static void Write(const std::string& host, const std::string& bytes) {
    WriteFileBytes(host, bytes);
  }
  static std::string Read(const std::string& host) { return ReadFileBytes(host); }

 private:
  std::string path_;
  std::filesystem::path old_;
  bool keep_ = false;
};

}  // namespace qz

#endif  // QZ_TESTS_SUPPORT_TEMP_DIR_H_
