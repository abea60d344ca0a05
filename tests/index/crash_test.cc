// Index commands killed part-way: the next command of any station sees the
// pair byte for byte as it was before the killed command, or as the command
// left it when it had finished its writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "data/index_check.h"
#include "platform/ofd_lock.h"
#include "tests/index/index_test_util.h"

namespace qz {
namespace {

struct PairBytes {
  std::vector<uint8_t> idx, map;
  bool operator==(const PairBytes&) const = default;
};

class CrashTest : public StoreDir {
 protected:
  PairBytes Read() const { return {ReadBytes(Path("C.IDX")), ReadBytes(Path("C.MAP"))}; }
  void Restore(const PairBytes& p) {
    WriteBytes(Path("C.IDX"), p.idx);
    WriteBytes(Path("C.MAP"), p.map);
  }
  // A pair of key length 10 and 2 keys with records K0.. (names N0..), the
  // listed ones deleted.
  PairBytes Make(int records, std::vector<int> deleted = {}) {
    IndexKit kit;
    EXPECT_EQ(Send(kit, "C\\G:C.IDX\\10\\2\\A\\1").status, 0);
    for (int i = 0; i < records; ++i)
      EXPECT_EQ(Send(kit, "I\\1\\K" + std::to_string(i) + "\\N" + std::to_string(i)).status, 0);
    for (int i : deleted)
      EXPECT_EQ(Send(kit, "D\\" + std::to_string(i + 1) + "\\Y\\1\\K" + std::to_string(i) + "\\N" +
                              std::to_string(i))
                    .status,
                0);
    return Read();
  }

  // Runs command in this process and answers how often each point was
  // reached; the pair is left as the command leaves it.
  int NodeWrites(const std::string& command) {
    int nodes = 0;
    IndexWriteOptions o;
    o.at_point = [&](IndexWritePoint p) { nodes += p == IndexWritePoint::kNodeWritten; };
    IndexKit kit(OfdLockTable::ForProcess(), o);
    EXPECT_EQ(Send(kit, "O\\G:C.IDX\\1").status, 0);
    EXPECT_EQ(Send(kit, command).status, 0) << command;
    return nodes;
  }

  // Runs command in a child station that sends itself sig the nth time its
  // write-back reaches point; answers the child's wait status.
  int RunKilled(const std::string& command, IndexWritePoint point, int nth, int sig = SIGKILL,
                bool sync = false) {
    pid_t pid = fork();
    if (pid == 0) {
      int seen = 0;
      IndexWriteOptions o;
      o.sync = sync;
      o.at_point = [&](IndexWritePoint p) {
        if (p == point && ++seen == nth) kill(getpid(), sig);
      };
      IndexKit kit(OfdLockTable::ForProcess(), o);
      KitResult r = Send(kit, "O\\G:C.IDX\\1");
      if (r.status == 0) r = Send(kit, command);
      _exit(r.status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // What the next command of another station sees, as bytes: any command
  // puts back what a killed one left.
  PairBytes NextCommandSees() {
    OfdLockTable station;
    IndexKit kit(station);
    EXPECT_EQ(Send(kit, "O\\G:C.IDX\\1").status, 0) << kit.LastFault();
    EXPECT_EQ(Send(kit, "F\\1\\1").status == 27, false);
    IndexCheckResult c = CheckIndex("G:C.IDX");
    EXPECT_TRUE(c.ok) << c.fault;
    return Read();
  }
};

TEST_F(CrashTest, KilledAtAnyWritePointLeavesThePairAsBefore) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> deleted;
    std::string command;
  } cases[] = {
      // The 58th entry splits the root: node 1 rewritten, two nodes added.
      {"insert splitting the root", 28, {}, "I\\1\\K28\\N28"},
      {"delete growing the released stack", 200, {3, 50}, "D\\100\\Y\\1\\K99\\N99"},
      {"insert taking a released number", 200, {3, 50}, "I\\1\\NEW\\NEW"},
      {"replace", 200, {}, "R\\1\\7\\1\\K6\\ZZZ"},
  };
  for (const Case& c : cases) {
    PairBytes before = Make(c.records, c.deleted);
    int nodes = NodeWrites(c.command);
    PairBytes after = Read();
    ASSERT_NE(after, before) << c.what;
    struct Point {
      IndexWritePoint point;
      int nth;
    } points[] = {{IndexWritePoint::kJournalWritten, 1},
                  {IndexWritePoint::kNodeWritten, 1},
                  {IndexWritePoint::kNodeWritten, (nodes + 1) / 2},
                  {IndexWritePoint::kNodeWritten, nodes},
                  {IndexWritePoint::kHeaderWritten, 1}};
    for (const Point& p : points) {
      Restore(before);
      // A station that has the pair open already and reads next: its read
      // meets the killed command's odd counter and takes the locked path,
      // which puts the pair back.
      OfdLockTable watching;
      IndexKit watcher(watching);
      ASSERT_EQ(Send(watcher, "O\\G:C.IDX\\1").status, 0);
      int status = RunKilled(c.command, p.point, p.nth, SIGKILL, p.nth == 1);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
      EXPECT_EQ(Send(watcher, "S\\1\\1\\K6").record, 7) << c.what;
      EXPECT_EQ(Read(), before) << c.what << " at " << static_cast<int>(p.point) << "/" << p.nth;
      EXPECT_EQ(NextCommandSees(), before) << c.what;
    }
    // A signal that ends the program is held off until the command is done.
    Restore(before);
    int status = RunKilled(c.command, IndexWritePoint::kNodeWritten, 1, SIGTERM);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.what;
    EXPECT_EQ(NextCommandSees(), after) << c.what;
  }
}

TEST_F(CrashTest, KilledCreateIsCompletedByTheNextCommand) {
  Make(200);
  int status = RunKilled("C\\G:C.IDX\\10\\2\\A\\1", IndexWritePoint::kJournalWritten, 1);
  ASSERT_TRUE(WIFSIGNALED(status));
  PairBytes seen = NextCommandSees();
  EXPECT_EQ(seen.idx.size(), 1024u);
  EXPECT_EQ(seen.map.size(), 128u);
  IndexKit kit;
  ASSERT_EQ(Send(kit, "O\\G:C.IDX\\1").status, 0);
  EXPECT_EQ(Send(kit, "F\\1\\1").status, kIdxNoLiveRecord);
}

TEST_F(CrashTest, WriteThatFailsLeavesNothingOfItsCommand) {
  // Under a file-size limit the inserts go on until one needs a node beyond
  // it; that one answers a write error and leaves nothing behind.
  Make(0);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{12 * 1024, 12 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    IndexKit kit;
    KitResult r = Send(kit, "O\\G:C.IDX\\1");
    for (int i = 0; r.status == 0 && i < 1000; ++i)
      r = Send(kit, "I\\1\\K" + std::to_string(i) + "\\N" + std::to_string(i));
    _exit(r.status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kIdxWriteError);
  IndexCheckResult c = CheckIndex("G:C.IDX");
  ASSERT_TRUE(c.ok) << c.fault;
  ASSERT_GT(c.live_records, 100u);
  IndexKit kit;
  ASSERT_EQ(Send(kit, "O\\G:C.IDX\\1").status, 0);
  EXPECT_EQ(Send(kit, "Q\\1").record, static_cast<int16_t>(c.live_records + 1));
  EXPECT_EQ(Send(kit, "S\\1\\1\\K" + std::to_string(c.live_records)).status, kIdxNoMatch);
  EXPECT_EQ(Send(kit, "S\\2\\1\\N" + std::to_string(c.live_records)).status, kIdxNoMatch);
}

}  // namespace
}  // namespace qz
