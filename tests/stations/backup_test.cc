// qzbackup of a live store: taken while four stations add and change
// customers and a roll runs, the restored store passes the index and data
// checks and holds every customer whose add had finished when the backup
// began; and the restore's refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/index_check.h"
#include "platform/exit_codes.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Qzbackup(const std::string& args) {
  return ShellOutput(std::string(QZ_BIN_DIR) + "/qzbackup " + args + " 2>&1; echo rc=$?");
}

class BackupTest : public StoreTest {
 protected:
  int stations() const override { return 6; }
  int demo_customers() const override { return 150; }
  std::string Beside(const std::string& name) { return dir_ + "-" + name; }
  void TearDown() override {
    std::error_code ec;
    for (const char* n : {"restored", "again", "archive.tar", "bad.tar"})
      std::filesystem::remove_all(Beside(n), ec);
    StoreTest::TearDown();
  }
};

TEST_F(BackupTest, ACopyTakenWhileStationsWorkIsAStoreTheStoreWasIn) {
  std::mutex mu;
  std::set<std::string> finished;  // codes whose add has ended
  std::atomic<bool> stop{false};
  std::atomic<int> adds{0};
  std::vector<std::thread> stations;
  for (int st = 1; st <= 4; ++st) {
    stations.emplace_back([&, st] {
      for (int i = 0; !stop && i < 200; ++i) {
        const std::string code = std::to_string(st + 1) + std::to_string(100000 + i);
        std::string last;  // a name of its own: a name in use is asked again
        for (char c : code) last += static_cast<char>('A' + (c - '0'));
        RunResult add =
            RunProgram("custmnt", dir_,
                       "2" + code + "{CR}" + last +
                           "{CR}UP{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}"
                           "{CR}S",
                       st);
        if (add.exit_code == kExitScriptEnd && Has(add.Row(25), "Enter Phone #")) {
          std::lock_guard<std::mutex> lock(mu);
          finished.insert(code);
          ++adds;
        }
        // And a change of a customer added before.
        RunProgram("custmnt", dir_, "3" + code + "{CR}{TAB}4{CR}2 MAIN ST{CR}{ESC}Y", st);
      }
    });
  }
  std::thread roll([&] {
    const std::string cmd = "cd " + dir_ +
                            " && QZ_DATE=07-04-1988 QZ_STATION=5 " QZ_BIN_DIR
                            "/arroll --everyone --again >/dev/null 2>&1";
    while (!stop) Shell(cmd);
  });
  while (adds < 8) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::set<std::string> before;
  {
    std::lock_guard<std::mutex> lock(mu);
    before = finished;
  }
  const std::string out = Qzbackup(dir_ + " " + Beside("archive.tar"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (std::thread& t : stations) t.join();
  roll.join();
  ASSERT_TRUE(Has(out, "rc=0")) << out;

  const std::string restore =
      Qzbackup("--restore " + Beside("archive.tar") + " " + Beside("restored"));
  ASSERT_TRUE(Has(restore, "rc=0")) << restore;
  const std::string verify = ShellOutput("cd " + Beside("restored") +
                                         " && " QZ_BIN_DIR "/idxtool verify 2>&1; echo rc=$?");
  EXPECT_TRUE(Has(verify, "rc=0")) << verify;
  std::set<std::string> codes;
  for (const IndexEntryText& e :
       ListIndexPair(Beside("restored") + "/QzC1.IDX", Beside("restored") + "/QzC1.MAP")) {
    if (e.keyno == 1) codes.insert(e.key);
  }
  EXPECT_FALSE(before.empty());
  for (const std::string& code : before) {
    std::string key = code;
    key.resize(10, ' ');
    EXPECT_TRUE(codes.count(key) || codes.count(code)) << code << " is missing";
  }
  std::cout << before.size() << " adds finished before the backup, " << adds << " in all\n";
}

TEST_F(BackupTest, TheRestoreRefusesWhatWouldLeaveOrReplaceItsDirectory) {
  ASSERT_TRUE(Has(Qzbackup(dir_ + " " + Beside("archive.tar")), "rc=0"));
  // A directory that holds anything, or a link, is never restored into.
  ASSERT_EQ(Shell("mkdir " + Beside("again") + " && touch " + Beside("again") + "/x"), 0);
  EXPECT_TRUE(Has(Qzbackup("--restore " + Beside("archive.tar") + " " + Beside("again")),
                  "is not an empty directory"));
  EXPECT_TRUE(Has(Qzbackup("--restore " + Beside("archive.tar") + " " + dir_),
                  "is not an empty directory"));
  ASSERT_EQ(Shell("rm -rf " + Beside("again") + " && ln -s /tmp " + Beside("again")), 0);
  EXPECT_TRUE(Has(Qzbackup("--restore " + Beside("archive.tar") + " " + Beside("again")),
                  "is not an empty directory"));
  std::filesystem::remove(Beside("again"));
  // Archives whose names would leave the directory, or that are not plain
  // files, make nothing.
  for (const char* member : {"../evil", "/etc/evil", "sub/evil"}) {
    SCOPED_TRACE(member);
    ASSERT_EQ(Shell("python3 -c \"import tarfile,io\nt=tarfile.open('" + Beside("bad.tar") +
                    "','w',format=tarfile.USTAR_FORMAT)\ni=tarfile.TarInfo('" + member +
                    "');i.size=2\nt.addfile(i,io.BytesIO(b'hi'))\""),
              0);
    EXPECT_TRUE(Has(Qzbackup("--restore " + Beside("bad.tar") + " " + Beside("again")),
                    "would leave the store directory"));
    EXPECT_FALSE(std::filesystem::exists(Beside("again")));
  }
  ASSERT_EQ(Shell("python3 -c \"import tarfile\nt=tarfile.open('" + Beside("bad.tar") +
                  "','w',format=tarfile.USTAR_FORMAT)\ni=tarfile.TarInfo('QzC1.Dat');"
                  "i.type=tarfile.SYMTYPE;i.linkname='/etc/passwd'\nt.addfile(i)\""),
            0);
  EXPECT_TRUE(
      Has(Qzbackup("--restore " + Beside("bad.tar") + " " + Beside("again")), "not a plain file"));
  EXPECT_FALSE(std::filesystem::exists(Beside("again")));
  // A good one makes a store whose checks pass.
  ASSERT_TRUE(Has(Qzbackup("--restore " + Beside("archive.tar") + " " + Beside("again")), "rc=0"));
  EXPECT_TRUE(
      Has(ShellOutput("cd " + Beside("again") + " && " QZ_BIN_DIR "/idxtool verify; echo rc=$?"),
          "rc=0"));
}

}  // namespace
}  // namespace qz
