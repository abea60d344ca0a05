// The error model's rule, kept true by reading the sources: nothing in
// data/, ar/, recovery/, print/, setup/ or screen/ exits or stops the
// program.  Their failures come back as a Status and the program's reporter
// decides.  platform/ is not read: it holds the program-level machinery the
// reporters stop through (fatal.cc's stops and cleanups), the terminal's own
// ends (a hang-up, no terminal to draw on, a closed input), the headless
// run's end of script and the --help/--version answers, each of which ends
// the program whatever library is running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace qz {
namespace {

namespace fs = std::filesystem;

// The text with its comments blanked and its string and character
// literals emptied, so that only code is looked at.
std::string CodeOnly(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
    } else if (c == '"' || c == '\'') {
      out += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(NoStopsBelowTheReporter, NoLibraryBelowFrameExitsOrStops) {
  // The one stop allowed: the printer's child, after fork, when the shell
  // cannot be started (it must not run the parent's cleanups).
  const std::set<std::string> allowed = {"recovery/printer.cc: _exit"};
  const std::regex stop(
      R"(\b(FatalStop|FatalIoError|FatalIoErrno|StopProgram|exit|_exit|_Exit|quick_exit|abort|terminate)\s*\()");
  std::set<std::string> found;
  int files = 0;
  for (const char* dir : {"data", "ar", "recovery", "print", "setup", "screen"}) {
    const fs::path root = fs::path(QZ_SOURCE_DIR) / dir;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h")) continue;
      ++files;
      std::ifstream in(entry.path());
      const std::string code = CodeOnly(
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      const std::string name = fs::relative(entry.path(), QZ_SOURCE_DIR).string();
      for (auto it = std::sregex_iterator(code.begin(), code.end(), stop);
           it != std::sregex_iterator(); ++it) {
        found.insert(name + ": " + (*it)[1].str());
      }
    }
  }
  EXPECT_GT(files, 50) << "the sources were not found under " << QZ_SOURCE_DIR;
  for (const std::string& hit : found) {
    EXPECT_TRUE(allowed.count(hit) != 0) << hit << " stops the program below frame/";
  }
  // The allowed one is still seen: the rule reads the sources it thinks.
  EXPECT_EQ(found.count("recovery/printer.cc: _exit"), 1u);
}

}  // namespace
}  // namespace qz
