// Files and shell commands in tests: a file's bytes read and written whole,
// and a command run through the shell (its raw wait status, its exit code,
// or what it wrote on standard output).
#ifndef QZ_TESTS_SUPPORT_TEST_IO_H_
#define QZ_TESTS_SUPPORT_TEST_IO_H_

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qz {

// The bytes of a file ("" when it can not be read).
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file by bytes.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The wait status of the command (0 when it exited with 0).
inline int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// The command's exit code; -1 when it did not exit.
inline int ShellExitCode(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// What the command wrote on standard output.
inline std::string ShellOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace qz

#endif  // QZ_TESTS_SUPPORT_TEST_IO_H_
