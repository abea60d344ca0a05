// A power cut while a transaction's journal header is rewritten in place
// (its count grown by a second write) leaves a sector written in part: the
// new header's first bytes over the old one's.  The next program takes it
// for what it is and puts the files back; any other damage stays refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "data/journal.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

TEST(JournalTornHeader, AHeaderRewriteCutShortIsPlayedBack) {
  const std::string original(5000, 'b');
  for (size_t tear : {20u, 27u, 40u, 62u}) {
    SCOPED_TRACE(tear);
    TempDir dir;
    TempDir::Write(dir.Path("B.IDX"), original);
    const std::string path = dir.Path("QZSTEP.1");
    pid_t pid = fork();
    if (pid == 0) {
      Journal j(".", 1);
      if (!j.Open().ok()) _exit(3);
      JournalFile b{open("B.IDX", O_RDWR), "B.IDX"};
      if (!j.Begin().ok() || !j.Write(b, 100, "BBBB", 4).ok()) _exit(2);
      // The header as the first write left it, then the second write.
      TempDir::Write(dir.Path("first"), TempDir::Read(path).substr(0, 64));
      if (!j.Write(b, 3000, "CCCC", 4).ok()) _exit(2);
      raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string image = TempDir::Read(path);
    const std::string first = dir.Bytes("first");
    ASSERT_EQ(first.size(), 64u);
    ASSERT_NE(image.substr(0, 64), first);
    image.replace(tear, 64 - tear, first.substr(tear));  // the new header's first bytes only
    TempDir::Write(path, image);
    Journal next(".", 2);
    Status s = next.Open();
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(dir.Bytes("B.IDX"), original);
  }
}

// Putting the header at rest writes zeros over it only once the files it
// covered are synced (or put back); a cut leaving zeros over its first bytes
// is a transaction that is over, not a damaged journal.
TEST(JournalTornHeader, AHeaderPutAtRestCutShortIsAtRest) {
  TempDir dir;
  TempDir::Write(dir.Path("B.IDX"), std::string(5000, 'b'));
  const std::string path = dir.Path("QZSTEP.1");
  pid_t pid = fork();
  if (pid == 0) {
    Journal j(".", 1);
    JournalFile b{open("B.IDX", O_RDWR), "B.IDX"};
    if (!j.Open().ok() || !j.Begin().ok() || !j.Write(b, 100, "BBBB", 4).ok()) _exit(2);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string image = TempDir::Read(path);
  ASSERT_GE(image.size(), 64u);
  image.replace(0, 24, std::string(24, '\0'));
  TempDir::Write(path, image);
  const std::string b = dir.Bytes("B.IDX");
  Journal next(".", 2);
  Status s = next.Open();
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(dir.Bytes("B.IDX"), b);
}

}  // namespace
}  // namespace qz
