// What the fuzz targets share: a private working directory (the current
// directory of the process, where every file a target writes lies), and the
// writing of an input as a file there.  Each target defines the libFuzzer
// entry LLVMFuzzerTestOneInput and FuzzSeeds, the inputs its corpus starts
// from; the same source builds a libFuzzer binary (clang, QZ_FUZZ=ON) and a
// replay binary that the test suite runs (replay_main.cc).
#ifndef QZ_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define QZ_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> FuzzSeeds();

namespace qz::fuzz {

// Enters a fresh temporary directory once per process.  It is removed when
// the process ends normally; a finding (an abort) leaves it to look at.
inline void EnterWorkDir() {
  static bool done = false;
  static char templ[] = "/tmp/qzfuzz.XXXXXX";
  if (done) return;
  done = true;
  if (mkdtemp(templ) == nullptr || chdir(templ) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    if (chdir("/") == 0) std::filesystem::remove_all(templ, ec);
  });
  unsetenv("QZ_DRIVES");
}

inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// A failed invariant: a finding, not a crash of the harness.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace qz::fuzz

#endif  // QZ_TESTS_FUZZ_FUZZ_SUPPORT_H_
