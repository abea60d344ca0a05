// Fuzz target: the index kit's command language.  Each input is up to 64
// command lines run on a fresh pair; whatever they are, no command may
// crash, and the pair must pass its check afterwards.  Create and open
// commands are left out: another name can share the pair's map file
// (FZ.I-X and FZ.IDX both have FZ.MAP), and a pair made under it is no
// fault of the commands on FZ.IDX.
#include <string>
#include <string_view>

#include "data/index_check.h"
#include "data/index_kit.h"
#include "tests/fuzz/fuzz_support.h"

std::vector<std::string> FuzzSeeds() {
  return {
      "I\\1\\AAAA\\BBBB\nI\\1\\CCCC\\DDDD\nS\\1\\1\\AAAA\nA\\1\\1\\1\\AAAA\n",
      "I\\1\\K1\\K2\nD\\1\\Y\\1\\K1\\K2\nI\\1\\K3\\K4\nQ\\1\nF\\2\\1\n",
      "I\\1\\X\\Y\nR\\1\\1\\1\\X\\Z\nG\\1\\1\\Z\nE\\1\\1\\1\\Z\n",
      "/I/1/A\\B/C\n/S/2/1/C\nY\\3\nK\\1\nF\\1\\1\nI\\1\\-5\\65535\n",
      "I\\1\\ABCDEFGHI\\J\nI\\1\\A\nD\\9\\Y\\1\\A\\B\nI\\21\\A\\B\nZ\n",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::EnterWorkDir();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  {
    qz::IndexKit kit;
    kit.Run("Y\\0");
    if (!kit.Create(1, "FZ.IDX", 8, 2, 'A').ok()) qz::fuzz::Finding("create failed");
    int lines = 0;
    while (!in.empty() && lines++ < 64) {
      size_t nl = in.find('\n');
      std::string_view line = in.substr(0, nl);
      in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
      std::string_view letter = line.substr(!line.empty() && line[0] < '0' ? 1 : 0, 1);
      if (letter == "C" || letter == "c" || letter == "O" || letter == "o") continue;
      kit.Run(line);
    }
    kit.CloseAll();
  }
  qz::IndexCheckResult r = qz::CheckIndexPair("FZ.IDX", "FZ.MAP", false);
  if (!r.ok) qz::fuzz::Finding("FZ.IDX after the commands: " + r.fault);
  return 0;
}
