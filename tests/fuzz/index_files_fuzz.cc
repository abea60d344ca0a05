// Fuzz target: index pairs read from disk.  The input is cut into an index
// file and a map file; the checker, the dumper and the lister must take any
// bytes, the kit must answer every command on them without crashing, and a
// pair that passed its check must still pass it after the commands.
#include <string>

#include "data/index_check.h"
#include "data/index_kit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string ReadAll(const char* name) {
  std::string s;
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// A seed: one byte giving the cut (as a fraction of 255), index, map.
std::string Seed(int entries) {
  qz::fuzz::EnterWorkDir();
  {
    qz::IndexKit kit;
    kit.Run("Y\\0");
    kit.Create(1, "SEED.IDX", 6, 2, 'A');
    for (int i = 0; i < entries; ++i) {
      kit.Run("I\\1\\K" + std::to_string(i * 7 % 1000) + "\\N" + std::to_string(i));
    }
    for (int i = 0; i < entries / 3; ++i) {
      kit.Run("D\\" + std::to_string(i + 1) + "\\Y\\1\\K" + std::to_string(i * 7 % 1000) + "\\N" +
              std::to_string(i));
    }
    kit.CloseAll();
  }
  std::string idx = ReadAll("SEED.IDX"), map = ReadAll("SEED.MAP");
  unsigned cut = static_cast<unsigned>(idx.size() * 255 / (idx.size() + map.size()));
  return std::string(1, static_cast<char>(cut)) + idx + map;
}

}  // namespace

// A seed whose map header claims the largest node count (a loop over the
// nodes once wrapped around its 16-bit counter there).
std::string SeedWithAllNodes() {
  std::string seed = Seed(3);
  size_t header = seed.size() - 128 - 4;  // the map: header and one released number
  seed[header + 16] = '\xFF';
  seed[header + 17] = '\xFF';
  return seed;
}

std::vector<std::string> FuzzSeeds() {
  return {Seed(0), Seed(3), Seed(40), Seed(120), SeedWithAllNodes()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::EnterWorkDir();
  if (size < 1) return 0;
  size_t rest = size - 1;
  size_t cut = static_cast<size_t>(data[0]) * rest / 255;
  // The cut is placed on the byte count the seed was made with when it fits.
  qz::fuzz::WriteFile("FZ.IDX", data + 1, cut);
  qz::fuzz::WriteFile("FZ.MAP", data + 1 + cut, rest - cut);
  qz::IndexCheckResult before = qz::CheckIndexPair("FZ.IDX", "FZ.MAP", false);
  qz::DumpIndexPair("FZ.IDX", "FZ.MAP");
  qz::ListIndexPair("FZ.IDX", "FZ.MAP");
  {
    qz::IndexKit kit;
    kit.Run("Y\\0");
    if (kit.Open(1, "FZ.IDX").ok()) {
      for (const char* c :
           {"F\\1\\1", "F\\2\\1", "S\\1\\1\\K7", "G\\2\\1\\N", "A\\1\\1\\1\\K7", "E\\2\\2\\1\\N1",
            "Q\\1", "I\\1\\ZZ\\YY", "D\\1\\Y\\1\\K0\\N0", "R\\1\\2\\1\\K7\\K8", "I\\1\\AA\\BB"}) {
        kit.Run(c);
      }
    }
    kit.CloseAll();
  }
  if (before.ok) {
    qz::IndexCheckResult after = qz::CheckIndexPair("FZ.IDX", "FZ.MAP", false);
    if (!after.ok)
      qz::fuzz::Finding("a sound pair failed its check after commands: " + after.fault);
  }
  return 0;
}
