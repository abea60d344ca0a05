// Writing files named from the environment (screen dumps, printer files):
// devices and FIFOs written in place and never replaced, regular files
// replaced whole through an exclusive temporary, links never followed.
#include "platform/safe_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>

#include "platform/fatal.h"
#include "platform/headless.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// The names in the directory, so a test sees a temporary left behind.
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A device to write to that is safe to get wrong: as root, a null device
// made in the test's directory (a fault could otherwise replace the
// machine's /dev/null); otherwise /dev/null itself, which a user can not
// replace.  Empty when neither can be had.
std::string NullDevice() {
  if (geteuid() != 0) return "/dev/null";
  if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0) return "null";
  return "";
}

TEST(SafeWriteTest, RegularFilesAreReplacedWhole) {
  TempDir dir;
  EXPECT_TRUE(WriteFileSafely("new.txt", "first").ok());
  EXPECT_EQ(TempDir::Read("new.txt"), "first");
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf("new.txt") & 0777, 0666 & ~mask);
  chmod("new.txt", 0640);
  Status s = WriteFileSafely("new.txt", "second, longer");
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(TempDir::Read("new.txt"), "second, longer");
  EXPECT_EQ(ModeOf("new.txt") & 0777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"new.txt"});  // no temporary left
  // Failures leave the target as it was and report the reason.
  fs::create_directory("sub");
  s = WriteFileSafely("sub", "x");
  EXPECT_EQ(s.message(), "sub: open: Is a directory");
  EXPECT_TRUE(fs::is_directory("sub"));
  s = WriteFileSafely("none/new.txt", "x");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.file(), "none/new.txt");
  EXPECT_NE(s.reason(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.txt", "sub"}));
}

TEST(SafeWriteTest, PlantedLinksAreNotFollowed) {
  TempDir dir;
  TempDir::Write("victim", "precious");
  // A link at the name itself: the link is replaced, its target untouched.
  fs::create_symlink("victim", "screen.txt");
  // A link at the temporary name an older build used.
  fs::create_symlink("victim", "screen.txt.tmp");
  ScreenImage image;
  Status s = WriteScreenDump(image, "screen.txt");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(TempDir::Read("victim"), "precious");
  EXPECT_TRUE(S_ISREG(ModeOf("screen.txt")));
  EXPECT_EQ(TempDir::Read("screen.txt"), ScreenDumpText(image));
  EXPECT_TRUE(S_ISLNK(ModeOf("screen.txt.tmp")));
  // Appending refuses a link.
  fs::create_symlink("victim", "printer.txt");
  EXPECT_EQ(AppendToFileSafely("printer.txt", "x").message(),
            "printer.txt: open: is a symbolic link (not followed)");
  EXPECT_EQ(TempDir::Read("victim"), "precious");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"printer.txt", "screen.txt", "screen.txt.tmp", "victim"}));
}

// A writer killed in the middle of the text (here by the file-size limit's
// signal) leaves the old file and nothing beside it.
TEST(SafeWriteTest, AWriterKilledMidwayLeavesTheOldFileAlone) {
  TempDir dir;
  TempDir::Write("screen.txt", "old");
  pid_t pid = fork();
  if (pid == 0) {
    // The signal's own action, whatever an earlier test of this process
    // (a FileLayer treats the size limit as a write error) left set.
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit core {
      0, 0
    }, size{4096, 4096};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    (void)WriteFileSafely("screen.txt", std::string(100000, 'x'));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(TempDir::Read("screen.txt"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"screen.txt"});
}

TEST(SafeWriteTest, DevicesAndFifosAreWrittenInPlace) {
  TempDir dir;
  ScreenImage image;
  std::string null = NullDevice();
  if (!null.empty()) {
    Status s = WriteScreenDump(image, null);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(S_ISCHR(ModeOf(null)));
    s = AppendToFileSafely(null, "listing");
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(S_ISCHR(ModeOf(null)));
  }
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  for (int round = 0; round < 2; ++round) {
    auto reader = std::async(std::launch::async, [] { return TempDir::Read("fifo"); });
    const Status s =
        round == 0 ? WriteScreenDump(image, "fifo") : AppendToFileSafely("fifo", "listing");
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(reader.get(), round == 0 ? ScreenDumpText(image) : "listing");
    EXPECT_TRUE(S_ISFIFO(ModeOf("fifo")));
  }
  EXPECT_EQ(Names().size(), null.empty() || null[0] == '/' ? 1u : 2u);
}

TEST(SafeWriteTest, AppendCreatesThenAppends) {
  TempDir dir;
  EXPECT_TRUE(AppendToFileSafely("printer.txt", "one\n").ok());
  EXPECT_TRUE(AppendToFileSafely("printer.txt", "two\n").ok());
  EXPECT_EQ(TempDir::Read("printer.txt"), "one\ntwo\n");
  fs::create_directory("sub");
  EXPECT_FALSE(AppendToFileSafely("sub", "x").ok());
}

// A program stopped by the file size limit writes its screen dump under
// the same limit: the reason it stopped is told first, the dump's failure
// after it, and the exit status is the first stop's.
TEST(SafeWriteDeathTest, AFailedScreenDumpAtAStopKeepsTheFirstReasonFirst) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  HeadlessFrontEnd front({}, "screen.txt", true);
  auto stop_at_the_limit = [&front] {
    AddCleanup([](void* f) { static_cast<HeadlessFrontEnd*>(f)->Shutdown(ScreenImage{}); }, &front);
    TreatSizeLimitAsWriteError();
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 1000;  // less than a dump, more than the messages
    setrlimit(RLIMIT_FSIZE, &limit);
    FatalIoErrno("CUST.DAT", EFBIG);
  };
  EXPECT_EXIT(stop_at_the_limit(), ::testing::ExitedWithCode(3),
              "^Input/output error on CUST\\.DAT: file size limit reached\n"
              "Input/output error on screen\\.txt: write: file size limit reached\n$");
}

}  // namespace
}  // namespace qz
