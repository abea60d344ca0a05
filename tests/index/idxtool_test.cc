// idxtool as a user runs it: commands on standard input, check and dump.
#include <sys/wait.h>

#include <cstdio>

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

}  // namespace
}  // namespace qz
