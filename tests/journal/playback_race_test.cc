// A station that dies in the middle of a step gives its locks back with its
// death, before its journal is played back.  Whoever takes such a lock next
// must not read or write over the dead step's half-done bytes, and a
// play-back must not put old bytes back over what a live station wrote
// since, nor cut off a record another station appended.  Real processes:
// station A is killed in its step, station C takes the lock A held (or the
// pair A wrote), station B plays back whatever is still pending.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "data/journal.h"
#include "data/locking.h"
#include "platform/file_port.h"
#include "tests/index/index_test_util.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

constexpr size_t kRec = 10;
constexpr int kRecords = 6;
const std::string kOld = "old-bytes.";
const std::string kHalf = "A-half-ok.";
const std::string kMine = "C-wrote-it";

std::string RecordOf(const std::string& file, int record) {
  return file.substr(static_cast<size_t>(record - 1) * kRec, kRec);
}

// A station of the record file "R.DAT": its record locks and its journal.
struct Station {
  File file;
  NetState net{0};
  Station() {
    EXPECT_TRUE(OpenFile("R.DAT", OpenOptions::ReadWrite(), &file).ok());
    const std::string host = std::filesystem::current_path().string() + "/R.DAT";
    net.SetChannelLookup([host](int channel, ChannelFile* f) {
      if (channel != 1) return false;
      f->dos_name = "R.DAT";
      f->host_path = host;
      return true;
    });
  }
  JournalFile Journaled() { return {file.fd(), "R.DAT"}; }
  int Lock(int record, int wait) {
    int status = net.LogRecord(1, record);
    if (status == 0) status = net.LockRecordSet(wait);
    return status;
  }
  std::string Read(int record) {
    std::string b(kRec, '\0');
    size_t got = 0;
    (void)file.ReadAt(static_cast<uint64_t>(record - 1) * kRec, b.data(), kRec, &got);
    return b.substr(0, got);
  }
};

// Waits for one byte on a pipe (a child says it got somewhere).
bool Heard(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1;
}
void Say(int fd) { (void)!write(fd, "!", 1); }

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Station A: locks record 3 and appends record 7 under the file's lock
// (record 0), writes both in a step and waits there to be killed.
pid_t StartDyingStation(int ready) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  Station a;
  if (a.Lock(3, 0) != 0 || a.Lock(0, 0) != 0) _exit(2);
  Journal& j = StationJournal();
  if (!j.Begin().ok()) _exit(3);
  if (!j.Write(a.Journaled(), 2 * kRec, kHalf.data(), kRec).ok()) _exit(4);
  if (!j.Write(a.Journaled(), kRecords * kRec, kHalf.data(), kRec).ok()) _exit(4);
  Say(ready);
  pause();
  _exit(5);
}

// Station B: the next program of the store, which plays back what is left.
void PlayBackAsNextProgram() {
  pid_t pid = fork();
  if (pid == 0) {
    Journal next(".");
    _exit(next.Open().ok() && next.PlayBackGone(true).ok() ? 0 : 1);
  }
  ASSERT_EQ(WaitExit(pid), 0);
}

// Station C takes record 3 (waiting for it while A runs, or after A died)
// and rewrites it, inside a step begun before A died or in one of its own.
// It must read the record as it was before A's step, its own write must
// stay, and the record that a third station appended meanwhile (record 8,
// in a step of its own) must survive every play-back.
TEST(PlayBackRaceTest, ALockGivenBackByADyingStationIsTakenOnlyOnceItsStepIsPutBack) {
  struct Case {
    const char* what;
    bool waits;       // C is waiting for the lock when A is killed
    bool step_first;  // C's step begins before it takes the lock
  } cases[] = {
      {"waiting, inside a step begun before", true, true},
      {"waiting, the step begun after the read", true, false},
      {"after the death, a reader outside any step", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string initial;
    for (int i = 0; i < kRecords; ++i) initial += kOld;
    TempDir::Write(dir.Path("R.DAT"), initial);
    int a_ready[2], c_asked[2];
    ASSERT_EQ(pipe(a_ready), 0);
    ASSERT_EQ(pipe(c_asked), 0);
    const pid_t a = StartDyingStation(a_ready[1]);
    ASSERT_TRUE(Heard(a_ready[0]));
    if (!c.waits) {
      kill(a, SIGKILL);
      ASSERT_EQ(WaitExit(a), 100 + SIGKILL);
    }
    const pid_t cpid = fork();
    if (cpid == 0) {
      Station st;
      Journal& j = StationJournal();
      if (c.step_first && !j.Begin().ok()) _exit(2);
      Say(c_asked[1]);
      if (st.Lock(3, 1) != 0) _exit(3);
      const std::string seen = st.Read(3);
      if (!c.step_first && !j.Begin().ok()) _exit(2);
      if (!j.Write(st.Journaled(), 2 * kRec, kMine.data(), kRec).ok()) _exit(4);
      if (!j.Commit().ok()) _exit(4);
      _exit(seen == kOld ? 0 : seen == kHalf ? 10 : 11);
    }
    ASSERT_TRUE(Heard(c_asked[0]));
    if (c.waits) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(a, SIGKILL);
      ASSERT_EQ(WaitExit(a), 100 + SIGKILL);
    }
    EXPECT_EQ(WaitExit(cpid), 0) << "10: C read A's half-done record";
    // A third station appends record 8 under the file's lock.
    pid_t d = fork();
    if (d == 0) {
      Station st;
      if (st.Lock(0, 1) != 0) _exit(2);
      Journal& j = StationJournal();
      uint64_t size = 0;
      if (!st.file.Size(&size).ok()) _exit(3);
      const std::string mine = "D-appended";
      if (!j.Begin().ok() || !j.Write(st.Journaled(), size, mine.data(), kRec).ok() ||
          !j.Commit().ok())
        _exit(4);
      _exit(size == kRecords * kRec ? 0 : 5);
    }
    EXPECT_EQ(WaitExit(d), 0) << "5: A's appended record was still there";
    PlayBackAsNextProgram();
    const std::string after = dir.Bytes("R.DAT");
    ASSERT_EQ(after.size(), (kRecords + 1) * kRec);
    EXPECT_EQ(RecordOf(after, 3), kMine);
    EXPECT_EQ(RecordOf(after, 7), "D-appended");
    for (int r : {1, 2, 4, 5, 6}) EXPECT_EQ(RecordOf(after, r), kOld) << r;
    for (int fd : {a_ready[0], a_ready[1], c_asked[0], c_asked[1]}) close(fd);
  }
}

// A step that only rewrites a record inside the file leaves the file's
// length alone when it is played back: a record another station appended
// after the step began stays.
TEST(PlayBackRaceTest, PlayBackOfARewriteNeverCutsOffAnotherStationsAppend) {
  TempDir dir;
  std::string initial;
  for (int i = 0; i < kRecords; ++i) initial += kOld;
  TempDir::Write(dir.Path("R.DAT"), initial);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t a = fork();
  if (a == 0) {
    Station st;
    Journal& j = StationJournal();
    if (st.Lock(2, 0) != 0 || !j.Begin().ok() ||
        !j.Write(st.Journaled(), kRec, kHalf.data(), kRec).ok())
      _exit(2);
    Say(ready[1]);
    pause();
    _exit(3);
  }
  ASSERT_TRUE(Heard(ready[0]));
  {
    // Another station appends, in a step of its own, while A's is pending.
    Station st;
    ASSERT_EQ(st.Lock(0, 0), 0);
    Journal& j = StationJournal();
    const std::string mine = "D-appended";
    ASSERT_TRUE(j.Begin().ok());
    ASSERT_TRUE(j.Write(st.Journaled(), kRecords * kRec, mine.data(), kRec).ok());
    ASSERT_TRUE(j.Commit().ok());
  }
  kill(a, SIGKILL);
  ASSERT_EQ(WaitExit(a), 100 + SIGKILL);
  PlayBackAsNextProgram();
  const std::string after = dir.Bytes("R.DAT");
  ASSERT_EQ(after.size(), (kRecords + 1) * kRec);
  EXPECT_EQ(RecordOf(after, 2), kOld);
  EXPECT_EQ(RecordOf(after, 7), "D-appended");
  close(ready[0]);
  close(ready[1]);
}

class PairRaceTest : public StoreDir {};

// Station A inserts a key into a pair inside a larger step and is killed
// before the step's commit; station C inserts its own key meanwhile.  C's
// insert waits for A's step (the pair's lock is kept until it ends), then
// plays A's step back first: afterwards the pair holds C's key and not A's,
// and nothing the next program plays back takes C's key away.
TEST_F(PairRaceTest, APairWrittenInAStepIsKeptLockedUntilTheStepEnds) {
  {
    IndexKit kit;
    ASSERT_EQ(Send(kit, "C\\G:P.IDX\\8\\1\\A\\1").status, 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Send(kit, "I\\1\\K" + std::to_string(i)).status, 0);
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t a = fork();
  if (a == 0) {
    IndexKit kit;
    if (Send(kit, "Y\\2").status != 0 || Send(kit, "O\\G:P.IDX\\1").status != 0) _exit(2);
    if (!StationJournal().Begin().ok()) _exit(3);
    if (Send(kit, "I\\1\\AKEY").status != 0) _exit(4);
    Say(ready[1]);
    pause();
    _exit(5);
  }
  ASSERT_TRUE(Heard(ready[0]));
  pid_t c = fork();
  if (c == 0) {
    IndexKit kit;
    if (Send(kit, "Y\\2").status != 0 || Send(kit, "O\\G:P.IDX\\1").status != 0) _exit(2);
    _exit(Send(kit, "I\\1\\CKEY").status == 0 ? 0 : 3);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  int status = 0;
  EXPECT_EQ(waitpid(c, &status, WNOHANG), 0) << "C's insert did not wait for A's step";
  kill(a, SIGKILL);
  ASSERT_EQ(WaitExit(a), 100 + SIGKILL);
  EXPECT_EQ(WaitExit(c), 0);
  pid_t b = fork();
  if (b == 0) {
    IndexKit kit;
    _exit(Send(kit, "O\\G:P.IDX\\1").status == 0 ? 0 : 1);
  }
  ASSERT_EQ(WaitExit(b), 0);
  IndexKit kit;
  ASSERT_EQ(Send(kit, "O\\G:P.IDX\\1").status, 0);
  EXPECT_EQ(Send(kit, "S\\1\\1\\CKEY").status, 0);
  EXPECT_NE(Send(kit, "S\\1\\1\\AKEY").status, 0);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Send(kit, "S\\1\\1\\K" + std::to_string(i)).status, 0) << i;
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A backup holds the store's steps while it copies the store: a play-back
// of a gone station's journal waits for it as a step does, so the copy
// never holds a file half put back.
TEST(PlayBackRaceTest, APlayBackWaitsWhileABackupHoldsTheStoresSteps) {
  TempDir dir;
  std::string initial;
  for (int i = 0; i < kRecords; ++i) initial += kOld;
  TempDir::Write(dir.Path("R.DAT"), initial);
  pid_t a = fork();
  if (a == 0) {
    Station st;
    Journal& j = StationJournal();
    if (!j.Begin().ok() || !j.Write(st.Journaled(), kRec, kHalf.data(), kRec).ok()) _exit(2);
    raise(SIGKILL);
  }
  ASSERT_EQ(WaitExit(a), 100 + SIGKILL);
  // The next program starts before the backup (a child forked later would
  // share the backup's locks).
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t b = fork();
  if (b == 0) {
    if (!Heard(go[0])) _exit(2);
    Journal next(".");
    _exit(next.Open().ok() ? 0 : 1);
  }
  StoreStepHold hold;
  ASSERT_TRUE(HoldStoreSteps(dir.path(), 5000, &hold).ok());
  Say(go[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(b, &status, WNOHANG), 0) << "the play-back did not wait for the backup";
  EXPECT_EQ(RecordOf(dir.Bytes("R.DAT"), 2), kHalf);
  hold.Release();
  EXPECT_EQ(WaitExit(b), 0);
  EXPECT_EQ(RecordOf(dir.Bytes("R.DAT"), 2), kOld);
  close(go[0]);
  close(go[1]);
}

}  // namespace
}  // namespace qz
