// Fuzz target: the key-table file.  Any text must be loaded or refused
// with a reason, never crash.
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<std::string> FuzzSeeds() {
  std::string real;
  if (FILE* f = std::fopen(QZ_SOURCE_DIR "/install/QZ3.MAS", "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) real.append(buf, n);
    std::fclose(f);
  }
  return {real, "1\r\n\"013\",\"CR\"\r\n", "2,3\n\"A\",\"B\"\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qz::KeyTable> tables;
  const qz::Status s =
      qz::ParseKeyTables(std::string_view(reinterpret_cast<const char*>(data), size), &tables);
  if (!s.ok() && s.message().empty()) qz::fuzz::Finding("a refusal without a reason");
  return 0;
}
