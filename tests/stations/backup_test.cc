// qzbackup of a live store: taken while four stations add and change
// customers and a roll runs, the restored store passes the index and data
// checks and holds every customer whose add had finished when the backup
// began; and the restore's refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "data/journal.h"
#include "platform/exit_codes.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_io.h"

namespace qz {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Error output is folded into the text and the exit status is appended as a last line, so one
// string shows both the message and the outcome: a run that succeeds ends in "rc=0".
std::string Qzbackup(const std::string& args) {
  return ShellOutput(std::string(QZ_BIN_DIR) + "/qzbackup " + args + " 2>&1; echo rc=$?");
}

class BackupTest : public StoreTest {
 protected:
  // The test with working stations uses numbers 1 to 4 for customer maintenance and 5 for the
  // roll, so the store needs at least five.
  int stations() const override { return 6; }
  int demo_customers() const override { return 150; }
  // Archives and restored stores are siblings of the store, not inside it: for a store /tmp/x the
  // name "again" gives /tmp/x-again. Removing dir_ does not remove them, which is why TearDown
  // names them itself.
  std::string Beside(const std::string& name) { return dir_ + "-" + name; }
  void TearDown() override {
    std::error_code ec;
    // A test makes only some of these; the error code overload keeps a removal that fails from
    // throwing.
    for (const char* n : {"restored0", "restored1", "restored2", "again", "archive.tar",
                          "archive0.tar", "archive1.tar", "archive2.tar", "bad.tar"})
      std::filesystem::remove_all(Beside(n), ec);
    StoreTest::TearDown();
  }
};

TEST_F(BackupTest, ACopyTakenWhileStationsWorkIsAStoreTheStoreWasIn) {
  std::mutex mu;
  // Guards finished, which the station threads fill while the main thread copies it; stop and adds
  // are atomic and are read without it.
  std::set<std::string> finished;  // codes whose add has ended
  std::atomic<bool> stop{false};
  std::atomic<int> adds{0};
  std::vector<std::thread> stations;
  for (int st = 1; st <= 4; ++st) {
    stations.emplace_back([&, st] {
      for (int i = 0; !stop && i < 200; ++i) {
        // The first digit keeps the stations apart: station 1 starts at 2100000 and station 4 ends
        // at 5100199 at the latest, so no two threads add the same code.
        const std::string code = std::to_string(st + 1) + std::to_string(100000 + i);
        std::string last;  // a name of its own: a name in use is asked again
        // Each digit becomes a letter, 0 as A up to 9 as J, so code 2100000 gets the last name
        // CBAAAAA.
        for (char c : code) last += static_cast<char>('A' + (c - '0'));
        RunResult add =
            RunProgram("custmnt", dir_,
                       "2" + code + "{CR}" + last +
                           "{CR}UP{CR}1 MAIN ST{CR}{CR}TOWN{CR}NY12345{CR}C{CR}{CR}{CR}{CR}{CR}{CR}"
                           "{CR}S",
                       st);
        // An add counts only if the keys ran out with the program back at its phone prompt. A run
        // that ended elsewhere is not recorded, so the test does not demand a customer that may
        // never have been stored.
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
  // Rolls run back to back as station 5 until stop is set, so that the backups also meet changes
  // other than those of customer maintenance.
  std::thread roll([&] {
    const std::string cmd = "cd " + dir_ +
                            " && QZ_DATE=07-04-1988 QZ_STATION=5 " QZ_BIN_DIR
                            "/arroll --everyone --again >/dev/null 2>&1";
    while (!stop) Shell(cmd);
  });
  // Three backups while the stations work, each checked when they stop.
  std::vector<std::set<std::string>> before(3);
  std::vector<std::string> out(3);
  for (int b = 0; b < 3; ++b) {
    while (adds < 6 * (b + 1)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      std::lock_guard<std::mutex> lock(mu);
      // The copy is taken before the backup starts and is a lower bound: adds that end while it
      // runs may or may not be in the archive, and neither case is a failure.
      before[b] = finished;
    }
    out[b] = Qzbackup(dir_ + " " + Beside("archive" + std::to_string(b) + ".tar"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // This must come before the joins, since the roll loop has no other end.
  stop = true;
  for (std::thread& t : stations) t.join();
  roll.join();

  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE("backup " + std::to_string(b));
    const std::string archive = Beside("archive" + std::to_string(b) + ".tar");
    const std::string restored = Beside("restored" + std::to_string(b));
    ASSERT_TRUE(Has(out[b], "rc=0")) << out[b];
    const std::string restore = Qzbackup("--restore " + archive + " " + restored);
    ASSERT_TRUE(Has(restore, "rc=0")) << restore;
    const std::string verify =
        ShellOutput("cd " + restored + " && " QZ_BIN_DIR "/idxtool verify 2>&1; echo rc=$?");
    EXPECT_TRUE(Has(verify, "rc=0")) << verify;
    std::set<std::string> codes;
    for (const IndexEntryText& e : ListIndexPair(restored + "/QzC1.IDX", restored + "/QzC1.MAP")) {
      // Each customer has two entries in this index, and key number 1 is the one by code.
      if (e.keyno == 1) codes.insert(e.key);
    }
    // Without this an empty set would let the loop below pass with nothing checked.
    EXPECT_FALSE(before[b].empty());
    for (const std::string& code : before[b]) {
      std::string key = code;
      // A seven-digit code is padded with three blanks to the ten-character key; the listing may
      // show either form.
      key.resize(10, ' ');
      EXPECT_TRUE(codes.count(key) || codes.count(code)) << code << " is missing";
    }
  }
  std::cout << before[0].size() << ", " << before[1].size() << " and " << before[2].size()
            << " adds finished before the three backups, " << adds << " in all\n";
}

// A step under way when the backup starts: the backup waits for it and
// copies the store as the step left it, never half of it.
TEST_F(BackupTest, AStepUnderWayIsWaitedForAndCopiedWhole) {
  // The pipe "to" carries the go-ahead to the child, and "from" brings back its reports: H when
  // half the step is written, C after the commit.
  int to[2], from[2];
  ASSERT_EQ(pipe(to), 0);
  ASSERT_EQ(pipe(from), 0);
  pid_t station = fork();
  if (station == 0) {
    close(to[1]);
    close(from[0]);
    // The journal and the data file are both named relative to the current directory, so the child
    // must be running inside the store.
    Journal j(".");
    int fd = open("QzM1.Dat", O_RDWR);
    JournalFile f{fd, "QzM1.Dat"};
    char c = 0;
    // The child leaves by _exit on every path, so it runs none of the test program's exit handlers
    // or destructors, which belong to the parent.
    if (fd < 0 || !j.Begin().ok() || !j.Write(f, 0, "AAAA", 4).ok()) _exit(1);
    (void)!write(from[1], "H", 1);  // half of the step is written
    if (read(to[0], &c, 1) != 1) _exit(1);
    if (!j.Write(f, 100, "BBBB", 4).ok() || !j.Commit().ok()) _exit(1);
    (void)!write(from[1], "C", 1);
    _exit(0);
  }
  close(to[0]);
  // With the parent's copy of the write end closed, a child that fails early gives the read below
  // an end of file instead of blocking it forever.
  close(from[1]);
  char c = 0;
  ASSERT_EQ(read(from[0], &c, 1), 1);
  std::atomic<bool> done{false};
  std::string out;
  // The backup needs a thread of its own: it should block until the step commits, and the main
  // thread must be free to send the go-ahead.
  std::thread backup([&] {
    out = Qzbackup(dir_ + " " + Beside("archive.tar"));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(done) << "the backup did not wait for the step under way";
  (void)!write(to[1], "g", 1);
  EXPECT_EQ(read(from[0], &c, 1), 1);
  // The join also makes out readable here, as it is a plain string that the thread writes.
  backup.join();
  int status = 0;
  waitpid(station, &status, 0);
  close(to[1]);
  close(from[0]);
  ASSERT_TRUE(Has(out, "rc=0")) << out;
  ASSERT_TRUE(
      Has(Qzbackup("--restore " + Beside("archive.tar") + " " + Beside("restored")), "rc=0"));
  const std::string bytes = ReadFileBytes(Beside("restored") + "/QzM1.Dat");
  // The second write covers bytes 100 to 103, so a whole step needs 104 bytes; a much shorter file
  // would make substr throw.
  ASSERT_GE(bytes.size(), 104u);
  EXPECT_EQ(bytes.substr(0, 4), "AAAA");
  EXPECT_EQ(bytes.substr(100, 4), "BBBB");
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
  // This removes the link itself, not /tmp, and leaves the name free, so that the checks below can
  // tell whether a refused restore made the directory.
  std::filesystem::remove(Beside("again"));
  // Archives whose names would leave the directory, or that are not plain
  // files, make nothing.
  for (const char* member : {"../evil", "/etc/evil", "sub/evil"}) {
    // The last name would stay below the target, yet it is refused with the same message: a
    // directory part is enough.
    SCOPED_TRACE(member);
    // Python's tarfile stores the member name as given, and the size of 2 matches the two bytes of
    // content.
    ASSERT_EQ(Shell("python3 -c \"import tarfile,io\nt=tarfile.open('" + Beside("bad.tar") +
                    "','w',format=tarfile.USTAR_FORMAT)\ni=tarfile.TarInfo('" + member +
                    "');i.size=2\nt.addfile(i,io.BytesIO(b'hi'))\""),
              0);
    EXPECT_TRUE(Has(Qzbackup("--restore " + Beside("bad.tar") + " " + Beside("again")),
                    "would leave the store directory"));
    EXPECT_FALSE(std::filesystem::exists(Beside("again")));
  }
  // The name is one a store really has, so only the member's type, a symbolic link, can be the
  // reason for the refusal.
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
