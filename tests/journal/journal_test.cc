// The station journal: a transaction over several files is all or nothing
// across a kill at every point inside it; a damaged journal is refused; a
// running station's journal is left alone; progress records change with
// their commit.
#include "data/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_port.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

struct Store {
  std::string a = std::string(300, 'a');
  std::string b = std::string(5000, 'b');
  std::string c = std::string(2000, 'c');
};

void WriteStore(const TempDir& dir, const Store& s) {
  TempDir::Write(dir.Path("A.DAT"), s.a);
  TempDir::Write(dir.Path("B.IDX"), s.b);
  TempDir::Write(dir.Path("C.MAP"), s.c);
}

Store ReadStore(const TempDir& dir) {
  return {dir.Bytes("A.DAT"), dir.Bytes("B.IDX"), dir.Bytes("C.MAP")};
}

bool Same(const Store& x, const Store& y) { return x.a == y.a && x.b == y.b && x.c == y.c; }

// What the transaction below makes of the store.
Store Changed() {
  Store s;
  s.a.replace(0, 10, "0123456789");
  s.a += std::string(100, 'A');
  s.b.replace(100, 4, "BBBB");
  s.b.replace(4090, 20, std::string(20, 'x'));
  s.b.replace(2000, 8, "22222222");
  s.c.resize(700);
  return s;
}

struct Fds {
  int a, b, c;
};

Fds OpenStore() { return {open("A.DAT", O_RDWR), open("B.IDX", O_RDWR), open("C.MAP", O_RDWR)}; }

// A step over three files: overwrites, a growth, a cut, a progress record.
Status RunStep(Journal& j, const Fds& f) {
  JournalFile a{f.a, "A.DAT"}, b{f.b, "B.IDX"}, c{f.c, "C.MAP"};
  Status s = j.Begin();
  if (s.ok()) s = j.Write(a, 0, "0123456789", 10);
  if (s.ok()) s = j.Write(b, 100, "BBBB", 4);
  if (s.ok()) s = j.Write(a, 300, std::string(100, 'A').data(), 100);
  // A nested step joins the outer one.
  if (s.ok()) s = j.Begin();
  if (s.ok()) s = j.Cover(b, 4090, 20);
  if (s.ok()) s = j.Cover(b, 2000, 8);
  if (s.ok()) s = j.Ready();
  if (s.ok() && pwrite(f.b, std::string(20, 'x').data(), 20, 4090) != 20) s = Status::Damaged("w");
  if (s.ok() && pwrite(f.b, "22222222", 8, 2000) != 8) s = Status::Damaged("w");
  if (s.ok()) s = j.SetLength(c, 700);
  if (s.ok()) s = j.Commit();
  if (s.ok()) s = j.PutProgress("STEP", "done");
  if (s.ok()) s = j.Commit();
  return s;
}

// The same step holding its writes until its commit (with the sync
// policy): every write goes through the journal, and reads of the bytes
// written see them through ReadHeld while the files still have the old.
Status RunHeldStep(Journal& j, const Fds& f) {
  JournalFile a{f.a, "A.DAT"}, b{f.b, "B.IDX"}, c{f.c, "C.MAP"};
  Status s = j.Begin();
  const bool holding = s.ok() && j.HoldWrites();
  if (s.ok()) s = j.Write(a, 0, "0123456789", 10);
  if (s.ok()) s = j.Write(b, 100, "BBBB", 4);
  if (s.ok()) s = j.Write(a, 300, std::string(100, 'A').data(), 100);
  if (s.ok()) s = j.Begin();
  if (s.ok()) s = j.Write(b, 4090, std::string(20, 'x').data(), 20);
  if (s.ok()) s = j.Write(b, 2000, "22222222", 8);
  if (s.ok()) s = j.Write(b, 2002, "2222", 4);  // over a held write
  if (s.ok()) s = j.SetLength(c, 700);
  if (s.ok()) s = j.Commit();
  if (s.ok() && holding) {
    // Held: the files are as they were, the journal's reads show the step.
    char seen[12] = {};
    std::memcpy(seen, "..........XX", 12);
    if (!j.ReadHeld("b.idx", 1998, seen, 12) || std::string(seen, 12) != "..22222222XX" ||
        j.HeldLength("C.MAP", 2000) != 700 || j.HeldLength("A.DAT", 300) != 400 ||
        TempDir::Read("B.IDX").substr(2000, 8) != std::string(8, 'b'))
      s = Status::Damaged("the held writes are not what was written");
  }
  if (s.ok()) s = j.PutProgress("STEP", "done");
  if (s.ok()) s = j.Commit();
  return s;
}

int g_kill_at = 0;
void KillAt(int count) {
  if (count == g_kill_at) raise(SIGKILL);
}
int g_ticks = 0;
void CountTicks(int count) { g_ticks = count; }

void KillAtEveryPoint(Status (*step)(Journal&, const Fds&) = RunStep) {
  // How many journaled writes, cuts and syncs the step makes.
  int total = 0;
  {
    TempDir dir;
    WriteStore(dir, Store());
    Journal j(".");
    ASSERT_TRUE(j.Open().ok());
    Fds f = OpenStore();
    SetJournalIoHook(CountTicks);
    Status ran = step(j, f);
    ASSERT_TRUE(ran.ok()) << ran.message();
    SetJournalIoHook(nullptr);
    total = g_ticks;
    EXPECT_TRUE(Same(ReadStore(dir), Changed()));
  }
  ASSERT_GT(total, 6);
  int mixed = 0, old_after = 0, new_after = 0;
  for (int k = 1; k <= total + 1; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    TempDir dir;
    WriteStore(dir, Store());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Journal j(".");
      if (!j.Open().ok()) _exit(3);
      Fds f = OpenStore();
      g_kill_at = k;
      SetJournalIoHook(KillAt);
      _exit(step(j, f).ok() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (k <= total) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Store before = ReadStore(dir);
    if (!Same(before, Store()) && !Same(before, Changed())) ++mixed;
    // The next program of the store plays the dead station's journal back.
    Journal next(".");
    ASSERT_TRUE(next.Open().ok());
    Store after = ReadStore(dir);
    const Journal::Progress read = next.GetProgress("STEP");
    ASSERT_TRUE(read.ok());
    const std::string& progress = read.bytes;
    if (Same(after, Store())) {
      ++old_after;
      EXPECT_EQ(progress, "");
    } else {
      ASSERT_TRUE(Same(after, Changed()));
      EXPECT_EQ(progress, "done");
      ++new_after;
    }
  }
  if (step == RunStep) {
    EXPECT_GT(mixed, 0);  // some kills fell with part of the ranges written
  }
  EXPECT_GT(old_after, 0);
  EXPECT_GE(new_after, 1);
}

// With the sync policy the same holds, the syncs being kill points too.
TEST(JournalTest, StepOverThreeFilesIsAllOrNothingAtEveryKillPoint) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "QZ_SYNC=1" : "no sync");
    SetSyncWanted(sync);
    KillAtEveryPoint();
  }
  SetSyncWanted(false);
}

// A step that holds its writes is all or nothing at every kill point too
// (its commit writes the held bytes after the journal is whole), and
// without the sync policy it holds nothing.
TEST(JournalTest, StepHoldingItsWritesIsAllOrNothingAtEveryKillPoint) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "QZ_SYNC=1" : "no sync");
    SetSyncWanted(sync);
    KillAtEveryPoint(RunHeldStep);
  }
  SetSyncWanted(false);
}

// A pending journal, as a kill right before the commit leaves it.
void LeavePendingJournal(const TempDir& dir) {
  WriteStore(dir, Store());
  pid_t pid = fork();
  if (pid == 0) {
    Journal j(".");
    if (!j.Open().ok()) _exit(3);
    Fds f = OpenStore();
    JournalFile b{f.b, "B.IDX"};
    if (!j.Begin().ok() || !j.Write(b, 100, "BBBB", 4).ok()) _exit(2);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(JournalTest, DamagedJournalIsRefusedWithAMessageAndNothingWritten) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& path);
    const char* message;
  } cases[] = {
      {"a flipped byte in an entry",
       [](const std::string& p) {
         std::string j = TempDir::Read(p);
         j[64 + 20] ^= 0x55;
         TempDir::Write(p, j);
       },
       "bad checksum"},
      {"the entries cut short", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 80), 0); },
       "cut short"},
      {"a flipped byte in the header",
       [](const std::string& p) {
         std::string j = TempDir::Read(p);
         j[17] ^= 1;
         TempDir::Write(p, j);
       },
       "header has a bad checksum"},
      {"not a journal at all",
       [](const std::string& p) { TempDir::Write(p, std::string(100, 'z')); }, "not a station"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LeavePendingJournal(dir);
    std::string path = JournalPathOf(dir.path(), 1);
    ASSERT_NE(TempDir::Read(path), "");
    c.damage(path);
    const std::string damaged = TempDir::Read(path);
    const std::string b = dir.Bytes("B.IDX");
    Journal next(".", 2);
    Status s = next.Open();
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("QZSTEP.1"), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
    EXPECT_EQ(dir.Bytes("B.IDX"), b);
    EXPECT_EQ(TempDir::Read(path), damaged);
  }
}

TEST(JournalTest, JournalOfARunningStationIsLeftAlone) {
  TempDir dir;
  WriteStore(dir, Store());
  Journal live(".");
  ASSERT_TRUE(live.Open().ok());
  Fds f = OpenStore();
  JournalFile b{f.b, "B.IDX"};
  ASSERT_TRUE(live.Begin().ok());
  ASSERT_TRUE(live.Write(b, 100, "BBBB", 4).ok());
  // Another station starts meanwhile, and begins a step of its own.
  Journal other(".");
  ASSERT_TRUE(other.Open().ok());
  EXPECT_NE(other.slot(), live.slot());
  ASSERT_TRUE(other.Begin().ok());
  ASSERT_TRUE(other.Commit().ok());
  EXPECT_EQ(dir.Bytes("B.IDX").substr(100, 4), "BBBB");
  // The running station takes its step back itself.
  Status cause = Status::Invalid("refused");
  EXPECT_EQ(live.Abort(cause).message(), "refused");
  EXPECT_EQ(dir.Bytes("B.IDX"), Store().b);
}

TEST(JournalTest, AbortPutsEveryFileBackAndRemovesWhatTheStepCreated) {
  TempDir dir;
  WriteStore(dir, Store());
  Journal j(".");
  Fds f = OpenStore();
  ASSERT_TRUE(j.Begin().ok());
  ASSERT_TRUE(j.PutProgress("NEW1", "abc").ok());
  Status s = RunStep(j, f);  // nested: joins, commits nothing
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(Same(ReadStore(dir), Changed()));
  j.Abort(Status::Invalid("no"));
  EXPECT_TRUE(Same(ReadStore(dir), Store()));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("NEW1.QZP")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("STEP.QZP")));
  // The journal is at rest: a new program finds nothing to do.
  Journal next(".");
  PlayBackOutcome out;
  ASSERT_TRUE(next.Open().ok());
  ASSERT_TRUE(next.PlayBackGone(true, &out).ok());
  EXPECT_EQ(out.journals, 0);
}

TEST(JournalTest, ProgressRecordFollowsItsCommit) {
  TempDir dir;
  Journal j(".");
  for (const char* v : {"first", "second and longer", "3"}) {
    ASSERT_TRUE(j.Begin().ok());
    ASSERT_TRUE(j.PutProgress("ROLL", v).ok());
    ASSERT_TRUE(j.Commit().ok());
    const Journal::Progress got = j.GetProgress("ROLL");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.bytes, v);
  }
  ASSERT_TRUE(j.Begin().ok());
  ASSERT_TRUE(j.PutProgress("ROLL", "").ok());
  ASSERT_TRUE(j.Commit().ok());
  const Journal::Progress got = j.GetProgress("ROLL");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.bytes, "");
  EXPECT_FALSE(j.PutProgress("ROLL", "x").ok());  // outside a transaction
  ASSERT_TRUE(j.Begin().ok());
  EXPECT_FALSE(j.PutProgress("BAD/NAME", "x").ok());
  ASSERT_TRUE(j.Commit().ok());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST(JournalTest, RunningProgramPlaysBackAStationThatDiedSinceAtItsNextStep) {
  TempDir dir;
  Journal running(".", 5);
  ASSERT_TRUE(running.Open().ok());
  LeavePendingJournal(dir);
  EXPECT_EQ(dir.Bytes("B.IDX").substr(100, 4), "BBBB");
  ASSERT_TRUE(running.Begin().ok());
  EXPECT_EQ(dir.Bytes("B.IDX"), Store().b);
  ASSERT_TRUE(running.Commit().ok());
}

// A header whose first write a power cut stopped inside its checksum (its
// other bytes whole, the checksum's last bytes still zeros) covered nothing
// yet: the journal is at rest, not refused, and nothing is played back.
TEST(JournalTest, HeaderCutInsideItsChecksumOnItsFirstWriteIsAtRest) {
  for (int kept : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(kept) + " checksum bytes written");
    TempDir dir;
    LeavePendingJournal(dir);
    const std::string path = JournalPathOf(dir.path(), 1);
    std::string j = TempDir::Read(path);
    ASSERT_GE(j.size(), 64u);
    bool zero_left = false;
    for (int i = 60 + kept; i < 64; ++i) zero_left |= j[i] != 0, j[i] = 0;
    if (!zero_left) continue;  // the sum's own bytes were zeros there
    TempDir::Write(path, j);
    const std::string b = dir.Bytes("B.IDX");
    Journal next(".", 2);
    Status s = next.Open();
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(dir.Bytes("B.IDX"), b);
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

uint32_t Fnv1a(uint32_t h, const std::string& bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A pending journal of an older program (version 1: its entries summed
// with FNV-1a) is still played back; one damaged under either sum is not.
TEST(JournalTest, PendingJournalOfTheOlderVersionIsPlayedBack) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    TempDir dir;
    LeavePendingJournal(dir);
    const std::string path = JournalPathOf(dir.path(), 1);
    std::string j = TempDir::Read(path);
    ASSERT_GE(j.size(), 64u);
    const std::string nonce = j.substr(8, 8);
    const uint32_t count = Le32(j, 16);
    ASSERT_GT(count, 0u);
    size_t at = 64;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t total = 16 + static_cast<unsigned char>(j[at + 1]) + Le32(j, at + 4);
      PutLe32(j, at + total, Fnv1a(Fnv1a(2166136261u, nonce), j.substr(at, total)));
      at += total + 4;
    }
    j[4] = 1;  // version 1
    PutLe32(j, 60, Fnv1a(2166136261u, j.substr(0, 60)));
    if (damaged) j[64 + 20] ^= 0x55;
    TempDir::Write(path, j);
    Journal next(".", 2);
    Status s = next.Open();
    if (damaged) {
      EXPECT_NE(s.message().find("bad checksum"), std::string::npos) << s.message();
      EXPECT_EQ(dir.Bytes("B.IDX").substr(100, 4), "BBBB");
    } else {
      EXPECT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(dir.Bytes("B.IDX"), Store().b);
    }
  }
}

}  // namespace
}  // namespace qz
