// cmake --install of the build tree into a temporary prefix: the programs,
// tools, installation template and manual pages land under it, and the
// installed tree works on its own -- mkstore takes the template installed
// beside it, custmnt adds a customer headless and hands over to the
// installed main menu, qzdump reads the customer back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

TEST(InstallTest, InstalledTreeMakesAStoreAndRunsCustmnt) {
  TempDir temp(TempDir::Current::kNo);
  const std::string templ = temp.path();
  ASSERT_FALSE(templ.empty());
  const fs::path prefix = fs::path(templ) / "prefix";
  const std::string log = (fs::path(templ) / "log").string();
  ASSERT_EQ(Shell(std::string(QZ_CMAKE_COMMAND) + " --install " + QZ_BUILD_DIR + " --prefix " +
                  prefix.string() + " >" + log + " 2>&1"),
            0)
      << ReadFileBytes(log);

  for (const char* program :
       {"mainmenu", "armenu", "custmnt", "fileset", "mkstore", "idxtool", "qzdump", "qzload"}) {
    EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
  }
  // A manual page for every installed program and tool.
  for (const auto& entry : fs::directory_iterator(prefix / "bin")) {
    const std::string page = entry.path().filename().string();
    const fs::path installed = prefix / "share/man/man1" / (page + ".1");
    EXPECT_TRUE(fs::exists(installed)) << page;
    // The page is sound roff: groff (when there) formats it without a warning.
    if (fs::exists(installed) && Shell("command -v groff >/dev/null") == 0) {
      EXPECT_EQ(Shell("groff -man -Tutf8 -ww -z " + installed.string() + " >" + log + " 2>&1"), 0);
      EXPECT_EQ(ReadFileBytes(log), "") << page;
    }
  }
  const fs::path template_table = prefix / "share/qzstore/install/Qz1.Mas";
  ASSERT_TRUE(fs::exists(template_table));
  ASSERT_TRUE(fs::exists(prefix / "share/qzstore/install/QZ3.MAS"));

  // Mark the installed template, so that the store shows where it came from.
  std::string table = ReadFileBytes(template_table.string());
  const size_t label = table.find("Customer Master");
  ASSERT_NE(label, std::string::npos);
  table.replace(label, 15, "Installed Table");
  std::ofstream(template_table, std::ios::binary | std::ios::trunc) << table;

  const fs::path store = fs::path(templ) / "store";
  const std::string bin = (prefix / "bin").string();
  ASSERT_EQ(Shell("cd " + templ + " && env -u QZ_INSTALL_DIR -u QZ_DRIVES " + bin + "/mkstore " +
                  store.string() + " --demo 3 >" + log + " 2>&1"),
            0)
      << ReadFileBytes(log);
  EXPECT_NE(ReadFileBytes((store / "Qz1.Mas").string()).find("Installed Table"), std::string::npos);

  const std::string keys =
      "26667777{CR}GREEN{CR}GARY{CR}{CR}{CR}{CR}{CR}{CR}C{CR}{CR}{CR}{CR}{CR}{CR}{CR}S"
      "{ESC}{ESC}{ESC}";
  EXPECT_EQ(Shell("cd " + store.string() +
                  " && env -u QZ_STATION -u QZ_DRIVES QZ_DATE=07-04-1998 QZ_KEYS='" + keys +
                  "' QZ_SCREEN=screen.txt " + bin + "/custmnt >" + log + " 2>&1"),
            0)
      << ReadFileBytes(log) << ReadFileBytes((store / "screen.txt").string());
  EXPECT_NE(ReadFileBytes((store / "screen.txt").string()).find("Main Menu"), std::string::npos)
      << ReadFileBytes((store / "screen.txt").string());
  EXPECT_EQ(Shell("cd " + store.string() + " && " + bin + "/qzdump customers >" + log), 0);
  EXPECT_NE(ReadFileBytes(log).find(",6667777,GREEN,GARY,"), std::string::npos)
      << ReadFileBytes(log);
  if (HasFailure()) temp.Keep();
}

}  // namespace
}  // namespace qz
