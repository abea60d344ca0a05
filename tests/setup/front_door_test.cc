// What a newcomer meets first.  Every program and tool of the build on the
// command line: --help and --version answer on standard output with exit 0,
// any other argument gives the usage on standard error with exit 64, and
// none of them opens a file, writes a screen or reads a key first.  A
// program started outside a store says which file is missing and how to
// make a store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/program_info.h"
#include "tests/setup/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) { return testing::ReadBytes(path.string()); }

TEST(CommandLineTest, EveryBinaryAnswersHelpVersionAndRefusesUnknownArguments) {
  std::set<std::string> binaries;
  for (const auto& e : fs::directory_iterator(QZ_BIN_DIR)) {
    if (e.is_regular_file() && access(e.path().c_str(), X_OK) == 0)
      binaries.insert(e.path().filename().string());
  }
  for (const char* must :
       {"mainmenu", "armenu", "custmnt", "fileset", "mkstore", "idxtool", "screendemo"}) {
    EXPECT_TRUE(binaries.count(must)) << must << " is not built";
  }
  TempDir temp(TempDir::Current::kNo);
  ASSERT_FALSE(temp.path().empty());
  const fs::path base = temp.path();
  const fs::path work = base / "work";
  fs::create_directory(work);
  struct Case {
    const char* args;
    int exit_code;
    bool on_stdout;  // the answer is on standard output, else standard error
  } cases[] = {
      {"--help", kExitOk, true},         {"--version", kExitOk, true},
      {"--bogus", kExitUsage, false},    {"-h", kExitOk, true},
      {"--help --bogus", kExitOk, true}, {"--bogus=1", kExitUsage, false},
  };
  for (const std::string& name : binaries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.args);
      // A headless run would write screen.txt, a program at start-up would
      // read the (missing) control files: the directory must stay empty.
      std::string cmd = "cd " + work.string() + " && env QZ_KEYS=Y10 QZ_SCREEN=screen.txt " +
                        QZ_BIN_DIR + "/" + name + " " + c.args + " </dev/null >" +
                        (base / "out").string() + " 2>" + (base / "err").string();
      int rc = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(rc));
      EXPECT_EQ(WEXITSTATUS(rc), c.exit_code);
      std::string out = Slurp(base / "out"), err = Slurp(base / "err");
      const std::string& answer = c.on_stdout ? out : err;
      EXPECT_TRUE((c.on_stdout ? err : out).empty()) << out << err;
      if (std::string(c.args) == "--version") {
        EXPECT_EQ(answer, name + " " + std::string(SuiteVersion()) + "\n");
      } else {
        EXPECT_NE(answer.find("usage: " + name), std::string::npos) << answer;
      }
      if (c.exit_code == kExitUsage) {  // the refused argument is named
        EXPECT_NE(answer.find(name + ": "), std::string::npos) << answer;
        EXPECT_NE(answer.find("--bogus"), std::string::npos) << answer;
      }
      if (c.on_stdout && c.exit_code == kExitOk && answer.find("usage") != std::string::npos) {
        EXPECT_EQ(answer.rfind(name + " - ", 0), 0u) << answer;
        EXPECT_NE(answer.find("Exit status:"), std::string::npos) << answer;
      }
      EXPECT_TRUE(fs::is_empty(work)) << "left files behind";
    }
  }
}

TEST(FrontDoorTest, OutsideAStoreTheProgramsSayHowToMakeOne) {
  TempDir temp(TempDir::Current::kNo);
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path();
  const fs::path install = fs::path(QZ_SOURCE_DIR) / "install";
  struct Case {
    const char* program;
    bool with_table;  // the file table there, the key tables not
    const char* missing;
  } cases[] = {{"custmnt", false, "Qz1.Mas"},  {"fileset", false, "Qz1.Mas"},
               {"mainmenu", false, "Qz1.Mas"}, {"armenu", false, "Qz1.Mas"},
               {"fileset", true, "QZ3.MAS"},   {"mainmenu", true, "QZ3.MAS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.missing);
    fs::remove(dir / "Qz1.Mas");
    if (c.with_table) fs::copy_file(install / "Qz1.Mas", dir / "Qz1.Mas");
    std::string cmd = "cd " + dir.string() + " && env QZ_KEYS=Y QZ_SCREEN=screen.txt " +
                      QZ_BIN_DIR + "/" + c.program + " </dev/null >/dev/null 2>err.txt";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), kExitStopped);
    std::string screen = Slurp(dir / "screen.txt"), err = Slurp(dir / "err.txt");
    const std::string shown = std::string("File ") + c.missing + " Not Found";
    EXPECT_EQ(screen.find(std::string(9, ' ') + shown), 9 * 81u) << screen;  // row 10, column 10
    EXPECT_EQ(err.rfind(shown + "\n", 0), 0u) << err;
    EXPECT_NE(err.find(dir.string()), std::string::npos) << err;
    EXPECT_NE(err.find("mkstore DIR --demo 500"), std::string::npos) << err;
    EXPECT_NE(err.find("scripts/demo"), std::string::npos) << err;
  }
}

// Every installed program has a manual page: the usual sections, EXAMPLES,
// and KEYS for the programs that read keys at a screen.
TEST(FrontDoorTest, EveryInstalledProgramHasAManualPage) {
  const std::set<std::string> interactive = {"mainmenu", "armenu",  "custmnt",
                                             "arroll",   "fileset", "filefix"};
  int pages = 0;
  for (const auto& e : fs::directory_iterator(QZ_BIN_DIR)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || access(e.path().c_str(), X_OK) != 0) continue;
    if (name == "screendemo") continue;  // stays in the build tree
    SCOPED_TRACE(name);
    const fs::path page = fs::path(QZ_SOURCE_DIR) / "man" / (name + ".1");
    ASSERT_TRUE(fs::exists(page)) << "no manual page";
    const std::string text = Slurp(page);
    std::vector<std::string> sections = {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION",
                                         ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO"};
    if (interactive.count(name)) sections.push_back(".SH KEYS");
    for (const std::string& section : sections)
      EXPECT_NE(text.find("\n" + section + "\n"), std::string::npos) << section;
    ++pages;
  }
  EXPECT_GE(pages, 11);
}

// The tools say the same outside a store: which file is missing, where
// they looked and how to make a store.
TEST(FrontDoorTest, OutsideAStoreTheToolsSayHowToMakeOne) {
  TempDir temp(TempDir::Current::kNo);
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path();
  std::ofstream(dir / "in.csv") << "lastName\nSMITH\n";
  const struct {
    const char* command;
    int exit_code;
  } cases[] = {{"qzdump customers", 1}, {"qzload customers in.csv", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::string cmd = "cd " + dir.string() + " && " + QZ_BIN_DIR + "/" + c.command +
                      " </dev/null >/dev/null 2>err.txt";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), c.exit_code);
    const std::string err = Slurp(dir / "err.txt");
    EXPECT_NE(
        err.find("File Qz1.Mas Not Found\nQz1.Mas (the file table) is not in " + dir.string()),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("mkstore DIR --demo 500"), std::string::npos) << err;
  }
}

// The scripts where the Debian package query is missing: the packages are
// not checked, the build is tried, and a library it can not find is named.
TEST(FrontDoorTest, ScriptsWithoutTheDebianPackageQuery) {
  TempDir temp(TempDir::Current::kNo);
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path();
  fs::create_directory(dir / "bin");
  for (const char* tool : {"bash", "cmake", "grep"}) {
    std::string found;
    for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
      if (access((std::string(d) + tool).c_str(), X_OK) == 0) {
        found = std::string(d) + tool;
        break;
      }
    }
    ASSERT_FALSE(found.empty()) << tool;
    fs::create_symlink(found, dir / "bin" / tool);
  }
  const std::string source = QZ_SOURCE_DIR;
  std::string cmd = "cd " + source + " && env PATH=" + (dir / "bin").string() +
                    " bash -c '. scripts/deps.sh && qz_install_deps' 2>" + (dir / "err").string();
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  EXPECT_NE(Slurp(dir / "err").find("trying the build"), std::string::npos) << Slurp(dir / "err");
  // A build that can not find ncursesw says so and where it comes from.
  cmd = "cd " + source + " && env PKG_CONFIG_LIBDIR=/nonexistent bash -c '. scripts/deps.sh && " +
        "qz_configure " + (dir / "build").string() + " -DQZ_BENCH=OFF' >/dev/null 2>" +
        (dir / "err").string();
  rc = std::system(cmd.c_str());
  EXPECT_NE(WEXITSTATUS(rc), 0);
  std::string err = Slurp(dir / "err");
  EXPECT_NE(err.find("The build needs the ncursesw library, which was not found"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("libncurses-dev"), std::string::npos) << err;
  fs::remove_all(dir);
}

TEST(CommandLineTest, HelpTextLaysOutTheInfo) {
  ProgramInfo info{.name = "tool",
                   .summary = "does a thing",
                   .usage = "tool FILE\ntool --all",
                   .description = "More about it.",
                   .environment = "QZ_X  a setting",
                   .exit_statuses = "0   done"};
  EXPECT_EQ(UsageText(info),
            "usage: tool FILE\n       tool --all\n       tool --help | --version\n");
  EXPECT_EQ(
      HelpText(info),
      "tool - does a thing\n\n" + UsageText(info) +
          "\nMore about it.\n\nEnvironment:\n  QZ_X  a setting\n\nExit status:\n  0   done\n");
  EXPECT_EQ(UsageText({.name = "prog", .summary = ""}),
            "usage: prog\n       prog --help | --version\n");
}

}  // namespace
}  // namespace qz
