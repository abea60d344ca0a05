// Several logins on one store: two Unix users of one group work on a store
// that mkstore --group made, whatever their umask; every file stays the
// group's to read and write and nobody else's; a user outside the group can
// not read customer data and is refused with the file named.
//
// Makes its users and group as root and removes them; skips otherwise.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LoginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make Unix users and a group";
    if (Shell("command -v useradd groupadd su >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "useradd, groupadd or su is missing";
    tag_ = "qzl" + std::to_string(getpid() % 100000);
    group_ = tag_ + "g";
    made_ = Shell("groupadd " + group_) == 0 &&
            Shell("useradd -M -N -s /bin/sh -g " + group_ + " " + tag_ + "a") == 0 &&
            Shell("useradd -M -N -s /bin/sh -g " + group_ + " " + tag_ + "b") == 0 &&
            Shell("useradd -M -N -s /bin/sh -g nogroup " + tag_ + "c") == 0;
    ASSERT_TRUE(made_) << "could not make the test's users";
    chmod(dir_.path().c_str(), 0755);
    screens_ = dir_.path() + "/screens";
    std::filesystem::create_directory(screens_);
    chmod(screens_.c_str(), 01777);
    store_ = dir_.path() + "/store";
  }
  void TearDown() override {
    for (const char* u : {"a", "b", "c"}) Shell("userdel " + tag_ + u + " >/dev/null 2>&1");
    Shell("groupdel " + group_ + " >/dev/null 2>&1");
  }

  // Runs customer maintenance headless as user (a, b or c) with umask 022.
  RunResult RunAs(const std::string& user, const std::string& keys) {
    const std::string screen = screens_ + "/" + user + ".txt";
    const std::string cmd = "cd " + store_ +
                            " && umask 022 && ASAN_OPTIONS=detect_leaks=0 QZ_DATE=07-04-1988 "
                            "QZ_STATION=auto QZ_KEYS='" +
                            keys + "' QZ_SCREEN=" + screen + " " QZ_BIN_DIR "/custmnt";
    RunResult r;
    const std::string out =
        ShellOutput("su -s /bin/sh " + tag_ + user + " -c \"" + cmd + "\" 2>&1; echo rc=$?");
    r.errors = out;
    size_t rc = out.rfind("rc=");
    r.exit_code = rc == std::string::npos ? -1 : std::atoi(out.c_str() + rc + 3);
    r.screen = ReadFileBytes(screen);
    return r;
  }

  TempDir dir_{TempDir::Current::kNo};
  std::string tag_, group_, screens_, store_;
  bool made_ = false;
};

TEST_F(LoginsTest, TwoLoginsOfTheGroupShareTheStoreAndAThirdIsRefused) {
  ASSERT_EQ(
      Shell(QZ_BIN_DIR "/mkstore " + store_ + " --stations 2 --group " + group_ + " >/dev/null"),
      0);
  struct stat st;
  ASSERT_EQ(stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  const gid_t gid = getgrnam(group_.c_str())->gr_gid;
  EXPECT_EQ(st.st_gid, gid);

  // Login a adds a customer, login b changes its first name.
  const char* kAdd =
      "26667777{CR}GREEN{CR}GARY{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}"
      "{CR}1{CR}{CR}{CR}{CR}{CR}{CR}S";
  RunResult a = RunAs("a", kAdd);
  EXPECT_TRUE(Has(a.screen, "Enter Phone #")) << a.errors << a.screen;
  RunResult b = RunAs("b", "36667777{CR}{TAB}3{CR}GUS{CR}{ESC}Y");
  EXPECT_TRUE(Has(b.screen, "Enter Phone #")) << b.errors << b.screen;

  // Every file, those the programs made included (the station register),
  // is the group's to read and write and nobody else's.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(store_)) {
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 0660, 0660u);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    ++files;
  }
  EXPECT_TRUE(std::filesystem::exists(store_ + "/QzStn.Reg"));
  EXPECT_GT(files, 30);
  RunResult shown = RunProgram("custmnt", store_, "16667777{CR}");
  EXPECT_TRUE(Has(shown.screen, "GREEN")) << shown.screen;
  EXPECT_TRUE(Has(shown.screen, "GUS")) << shown.screen;
  EXPECT_TRUE(
      Has(ShellOutput("cd " + store_ + " && " QZ_BIN_DIR "/idxtool verify; echo rc=$?"), "rc=0"));
  std::filesystem::remove(store_ + "/screen.txt");

  // Login c, outside the group, can not read customer data, and with the
  // directory opened for it by mistake the program stops naming the file.
  EXPECT_NE(Shell("su -s /bin/sh " + tag_ + "c -c 'cat " + store_ + "/QzC1.Dat' >/dev/null 2>&1"),
            0);
  const std::string before = ReadFileBytes(store_ + "/QzC1.Dat");
  chmod(store_.c_str(), 02771);
  RunResult c = RunAs("c", "16667777{CR}");
  chmod(store_.c_str(), 02770);
  EXPECT_EQ(c.exit_code, 3) << c.errors;
  EXPECT_TRUE(Has(c.errors, "Qz1.Mas: permission denied")) << c.errors;
  EXPECT_EQ(ReadFileBytes(store_ + "/QzC1.Dat"), before);
}

}  // namespace
}  // namespace qz
