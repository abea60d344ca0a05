// The file port: links at a store file's name refused and never followed,
// exclusive creates, files named only when whole and nothing left behind by
// a kill, errors that name the file, the operation and the reason, the
// mapping guard, and the recording hook's view of a run.
#include "platform/file_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/file_log.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FilePort, LinksAtTheNameAreRefusedAndNeverFollowed) {
  TempDir dir;
  TempDir outside(TempDir::Current::kNo);
  const std::string target = outside.Path("TARGET");
  TempDir::Write(target, "outside bytes");
  ASSERT_EQ(symlink(target.c_str(), "QZC1.IDX"), 0);
  ASSERT_EQ(symlink(outside.Path("NOWHERE").c_str(), "QZC1.DAT"), 0);

  struct Case {
    const char* name;
    OpenOptions options;
  };
  OpenOptions trunc = OpenOptions::CreateOrOpen();
  trunc.truncate = true;
  for (const Case& c :
       {Case{"QZC1.IDX", OpenOptions::Read()}, Case{"QZC1.IDX", OpenOptions::ReadWrite()},
        Case{"QZC1.IDX", trunc}, Case{"QZC1.DAT", OpenOptions::CreateOrOpen()},
        Case{"QZC1.DAT", OpenOptions::CreateNew()}}) {
    File f;
    Status s = OpenFile(c.name, c.options, &f);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(s.file(), c.name);
    EXPECT_EQ(s.reason(), "is a symbolic link") << c.name << ": " << s.message();
  }
  // An exclusive whole file is refused at a link; a replacing one replaces
  // the link itself.
  WholeFileOptions exclusive;
  exclusive.naming = NewFile::kExclusive;
  EXPECT_EQ(WriteWholeFile("QZC1.DAT", "new", exclusive).reason(), "is a symbolic link");
  EXPECT_TRUE(WriteWholeFile("QZC1.IDX", "replaced").ok());
  EXPECT_EQ(TempDir::Read(target), "outside bytes");
  EXPECT_FALSE(fs::exists(outside.Path("NOWHERE")));
  EXPECT_FALSE(fs::is_symlink("QZC1.IDX"));
  EXPECT_EQ(dir.Bytes("QZC1.IDX"), "replaced");
  // A FIFO at a store file's name neither hangs the open nor is opened.
  ASSERT_EQ(mkfifo("QZR1.DAT", 0600), 0);
  File f;
  EXPECT_EQ(OpenFile("QZR1.DAT", OpenOptions::Read(), &f).reason(), "is not a regular file");
}

TEST(FilePort, ExclusiveCreateLeavesWhatIsThereAlone) {
  TempDir dir;
  TempDir::Write("QZC1.DAT", "records");
  File f;
  Status s = OpenFile("QZC1.DAT", OpenOptions::CreateNew(), &f);
  EXPECT_EQ(s.message(), "QZC1.DAT: create: already exists");
  WholeFileOptions exclusive;
  exclusive.naming = NewFile::kExclusive;
  EXPECT_FALSE(WriteWholeFile("QZC1.DAT", "other", exclusive).ok());
  EXPECT_EQ(dir.Bytes("QZC1.DAT"), "records");
  EXPECT_TRUE(WriteWholeFile("QZC2.DAT", "fresh", exclusive).ok());
  EXPECT_EQ(dir.Bytes("QZC2.DAT"), "fresh");
  EXPECT_EQ(Names(), (std::vector<std::string>{"QZC1.DAT", "QZC2.DAT"}));
}

// A maker killed while it writes leaves nothing that the next start does
// not remove: an unnamed file vanishes with it; a temporary of the pattern
// stays locked while its maker lives and is swept once it is gone.
TEST(FilePort, AKilledMakerLeavesNoTemporaryBehind) {
  for (bool unnamed : {true, false}) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      SetUnnamedFilesForTesting(unnamed);
      NewFile nf;
      if (!NewFile::Begin("QZC1.DAT", &nf).ok()) _exit(1);
      if (!nf.file().WriteAt(0, std::string(100000, 'x')).ok()) _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const size_t while_alive = Names().size();
    int removed = -1;
    ASSERT_TRUE(RemoveStaleTemporaries(".", &removed).ok());
    EXPECT_EQ(removed, 0) << "a live maker's temporary is kept";
    EXPECT_EQ(Names().size(), while_alive);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(RemoveStaleTemporaries(".", &removed).ok());
    EXPECT_EQ(removed, unnamed ? 0 : 1);
    EXPECT_TRUE(Names().empty()) << (unnamed ? "unnamed" : "temporary");
    SetUnnamedFilesForTesting(true);
  }
}

TEST(FilePort, ErrorsNameTheFileTheOperationAndTheReason) {
  struct Case {
    int err;
    const char* reason;
  };
  for (const Case& c :
       {Case{ENOSPC, "disk full"}, Case{EACCES, "permission denied"},
        Case{EFBIG, "file size limit reached"}, Case{ELOOP, "is a symbolic link"}}) {
    Status s = Status::FromErrno(c.err, "QZC1.DAT", "write");
    EXPECT_TRUE(s.IsIoError());
    EXPECT_EQ(s.error_number(), c.err);
    EXPECT_EQ(s.message(), std::string("QZC1.DAT: write: ") + c.reason);
  }
  TempDir dir;
  File f;
  Status s = OpenFile("QZC9.DAT", OpenOptions::Read(), &f);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.file(), "QZC9.DAT");
  EXPECT_EQ(s.operation(), "open");
  // The old factories keep their messages.
  EXPECT_EQ(Status::Damaged("bad header").message(), "bad header");
  EXPECT_EQ(Status::Damaged("bad header").reason(), "bad header");

  // A real size limit: the write reports it instead of the signal killing.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      4096, 4096
    };
    setrlimit(RLIMIT_FSIZE, &rl);
    File g;
    if (!OpenFile("BIG.DAT", OpenOptions::CreateNew(), &g).ok()) _exit(2);
    Status w = g.WriteAt(0, std::string(8192, 'x'));
    _exit(w.message() == "BIG.DAT: write: file size limit reached" ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(FilePort, WholeReadsAndWritesAndAGuardedMapping) {
  TempDir dir;
  File f;
  ASSERT_TRUE(OpenFile("QZC1.DAT", OpenOptions::CreateNew(), &f).ok());
  std::string bytes(3 * 4096, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(f.WriteAt(0, bytes).ok());
  std::string back(10, '\0');
  ASSERT_TRUE(f.ReadExactAt(4096, back.data(), back.size()).ok());
  EXPECT_EQ(back, bytes.substr(4096, 10));
  EXPECT_EQ(f.ReadExactAt(bytes.size() - 5, back.data(), 10).reason(), "short read");

  Mapping m;
  ASSERT_TRUE(Mapping::Map(f, 0, bytes.size(), true, &m).ok());
  ASSERT_TRUE(m.CopyIn(8190, "XYZ", 3));
  ASSERT_TRUE(f.ReadExactAt(8190, back.data(), 3).ok());
  EXPECT_EQ(back.substr(0, 3), "XYZ");
  // Cut under the mapping: the vanished page fails the copy, no SIGBUS.
  ASSERT_TRUE(f.Truncate(100).ok());
  char c;
  EXPECT_FALSE(m.CopyOut(8192, &c, 1));
  EXPECT_FALSE(m.CopyIn(8192, "q", 1));
  EXPECT_TRUE(m.CopyOut(10, &c, 1));
}

// What a recording observer sees of a short run, in order.
class Log : public FileObserver {
 public:
  std::vector<std::string> lines;
  void OnCreate(const std::string& p) override { Add("create " + Base(p)); }
  void OnWrite(const std::string& p, uint64_t off, std::string_view b) override {
    Add("write " + Base(p) + " " + std::to_string(off) + " " + std::string(b));
  }
  void OnTruncate(const std::string& p, uint64_t len) override {
    Add("truncate " + Base(p) + " " + std::to_string(len));
  }
  void OnLink(const std::string& f, const std::string& t) override {
    Add("link " + Base(f) + " " + Base(t));
  }
  void OnRename(const std::string& f, const std::string& t) override {
    Add("rename " + Base(f) + " " + Base(t));
  }
  void OnUnlink(const std::string& p) override { Add("unlink " + Base(p)); }
  void OnSync(const std::string& p, uint64_t off, uint64_t len) override {
    Add("sync " + Base(p) + (len == kWholeFile ? "" : " " + std::to_string(off)));
  }
  void OnSyncDirectory(const std::string&) override { Add("syncdir"); }

 private:
  void Add(std::string s) { lines.push_back(std::move(s)); }
  // Temporary and unnamed names read as "tmp".
  static std::string Base(const std::string& p) {
    std::string b = p.substr(p.rfind('/') + 1);
    if (IsTemporaryName(b) || b[0] == '#') return "tmp";
    return b;
  }
};

TEST(FilePort, TheRecordingHookSeesEveryChangeInOrder) {
  TempDir dir;
  SetUnnamedFilesForTesting(false);
  Log log;
  SetFileObserver(&log);
  {
    File f;
    ASSERT_TRUE(OpenFile("A.DAT", OpenOptions::CreateNew(), &f).ok());
    ASSERT_TRUE(f.WriteAt(2, "hi").ok());
    ASSERT_TRUE(f.Truncate(4096).ok());
    ASSERT_TRUE(f.Sync().ok());
    Mapping m;
    ASSERT_TRUE(Mapping::Map(f, 0, 4096, true, &m).ok());
    m.data()[7] = 'm';
    m.Dirtied(7, 1);
    ASSERT_TRUE(m.Sync(7, 1).ok());
    ASSERT_TRUE(WriteWholeFile("B.DAT", "whole").ok());
    ASSERT_TRUE(RenameFile("A.DAT", "C.DAT", true).ok());
    ASSERT_TRUE(RemoveFile("B.DAT").ok());
  }
  SetFileObserver(nullptr);
  SetUnnamedFilesForTesting(true);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"create A.DAT", "write A.DAT 2 hi", "truncate A.DAT 4096",
                                      "sync A.DAT", "write A.DAT 7 m", "sync A.DAT 7", "create tmp",
                                      "write tmp 0 whole", "sync tmp", "rename tmp B.DAT",
                                      "syncdir", "rename A.DAT C.DAT", "syncdir", "unlink B.DAT"}));
}

// The recording mode's log: records read back as written, a torn last one
// (a writer killed mid-append) left out, bytes of another layout refused.
TEST(FilePort, TheRecordingLogReadsBackWhatWasWritten) {
  FileLogRecord w;
  w.op = 'W';
  w.pid = 7;
  w.offset = 1u << 20;
  w.length = 3;
  w.name = "/s/QZC1.DAT";
  w.bytes = std::string("a\0b", 3);
  FileLogRecord r;
  r.op = 'R';
  r.name = "/s/.A.qztmp.abcdef";
  r.name2 = "/s/A";
  const std::string log = EncodeFileLogRecord(w) + EncodeFileLogRecord(r);
  std::vector<FileLogRecord> back;
  ASSERT_TRUE(DecodeFileLog(log + log.substr(0, 9), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].offset, w.offset);
  EXPECT_EQ(back[0].bytes, w.bytes);
  EXPECT_EQ(back[1].name2, "/s/A");
  std::string other = EncodeFileLogRecord(w);
  other[4] = '?';  // no operation of the layout
  EXPECT_FALSE(DecodeFileLog(other, &back));
}

}  // namespace
}  // namespace qz
