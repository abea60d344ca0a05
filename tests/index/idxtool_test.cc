// idxtool as a user runs it: commands on standard input, check and dump.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/index/index_test_util.h"

namespace qz {
namespace {

class IdxtoolTest : public StoreDir {
 protected:
  // Runs idxtool in the store directory; returns its output, *code its exit.
  std::string Run(const std::string& args, const std::string& input, int* code) {
    std::string in = Path("input.txt");
    WriteBytes(in, std::vector<uint8_t>(input.begin(), input.end()));
    std::string cmd =
        "cd " + dir_ + " && " + std::string(QZ_BIN_DIR) + "/idxtool " + args + " < " + in + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  }
};

TEST_F(IdxtoolTest, CommandsCheckAndDump) {
  unsetenv("QZ_DRIVES");  // the current directory
  int code = 0;
  std::string out = Run("",
                        "C\\CUST.IDX\\10\\2\\A\\1\n"
                        "I\\1\\5551234\\SMITH\r\n"
                        "S\\2\\1\\SMITH\n"
                        "G\\1\\1\\999\n"
                        "Z\n",
                        &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "0\t0\t\n0\t1\t\n0\t1\tSMITH\n13\t0\t\n8\t0\t\n");
  out = Run("check cust.idx", "", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("ok: 2 entries, 1 live records"), std::string::npos) << out;
  out = Run("dump CUST.IDX", "", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("\"SMITH\" rec 1"), std::string::npos) << out;

  std::vector<uint8_t> idx = ReadBytes(Path("CUST.IDX"));
  idx[0] = 0;  // node 1 without entries
  WriteBytes(Path("CUST.IDX"), idx);
  out = Run("check CUST.IDX", "", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("FAULT: node 1 holds 0 entries"), std::string::npos) << out;
  Run("frobnicate X", "", &code);
  EXPECT_EQ(code, 64);
}

// An integer index's keys are numbers in every answer and in the dump, one
// line per answer whatever the key's bytes.
TEST_F(IdxtoolTest, IntegerKeysPrintAsNumbers) {
  unsetenv("QZ_DRIVES");
  int code = 0;
  std::string out = Run("",
                        "C\\NUM.IDX\\2\\1\\I\\3\n"
                        "I\\3\\2560\n"
                        "I\\3\\10\n"
                        "F\\1\\3\n"
                        "S\\1\\3\\2560\n"
                        "K\\3\n"
                        "O\\NUM.IDX\\4\n"
                        "F\\1\\4\n",
                        &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "0\t0\t\n0\t1\t\n0\t2\t\n0\t2\t10\n0\t1\t2560\n0\t0\t\n0\t0\t\n0\t2\t10\n");
  out = Run("dump NUM.IDX", "", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("  1 2560 rec 1"), std::string::npos) << out;
}

// A dump of a damaged pair shows what is there; one of a pair that can not
// be read at all fails, as the check does.
TEST_F(IdxtoolTest, DumpOfAPairThatCanNotBeReadFails) {
  unsetenv("QZ_DRIVES");
  int code = 0;
  Run("", "C\\CUST.IDX\\10\\1\\A\\1\n", &code);
  std::vector<uint8_t> idx = ReadBytes(Path("CUST.IDX"));
  idx[0] = 0;
  WriteBytes(Path("CUST.IDX"), idx);
  std::string out = Run("dump CUST.IDX", "", &code);
  EXPECT_EQ(code, 0) << out;
  for (const char* name : {"NONE.IDX", "../CUST.IDX"}) {
    out = Run(std::string("dump ") + name, "", &code);
    EXPECT_EQ(code, 1) << name << ": " << out;
    EXPECT_EQ(out.find("node 1"), std::string::npos) << out;
  }
}

// A client that sends one command and waits for its answer gets it while
// idxtool's input is still open: answers are written as soon as no further
// input is ready, not held back until the input ends.
TEST_F(IdxtoolTest, AnswersEachCommandOfAnOpenPipeAtOnce) {
  unsetenv("QZ_DRIVES");
  int to_tool[2], from_tool[2];
  ASSERT_EQ(pipe(to_tool), 0);
  ASSERT_EQ(pipe(from_tool), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_tool[0], 0);
    dup2(from_tool[1], 1);
    close(to_tool[1]);
    close(from_tool[0]);
    if (chdir(dir_.c_str()) == 0) {
      execl((std::string(QZ_BIN_DIR) + "/idxtool").c_str(), "idxtool", nullptr);
    }
    _exit(127);
  }
  close(to_tool[0]);
  close(from_tool[1]);
  const char* commands[] = {"C\\CUST.IDX\\10\\1\\A\\1\n", "I\\1\\5551234\n", "S\\1\\1\\5551234\n"};
  const char* answers[] = {"0\t0\t\n", "0\t1\t\n", "0\t1\t5551234\n"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(write(to_tool[1], commands[i], strlen(commands[i])),
              static_cast<ssize_t>(strlen(commands[i])));
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd p{from_tool[0], POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1) << "no answer to " << commands[i];
      char buf[256];
      ssize_t n = read(from_tool[0], buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, answers[i]);
  }
  close(to_tool[1]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  close(from_tool[0]);
}

}  // namespace
}  // namespace qz
