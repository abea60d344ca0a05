// The replay driver of a fuzz target for the test suite: feeds the target
// its seeds and a fixed number of deterministic mutations of them (bytes
// flipped, inserted, removed, spliced), so that a short run catches what a
// change breaks without clang's fuzzer.  "--seeds DIR" writes the seeds as
// the files of a libFuzzer corpus instead.
//   replay_x [--runs N] [--seed S]      (default 2000 runs, seed 1)
//   replay_x --seeds DIR
//   replay_x --input FILE               (one input, as a finding saved)
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

// The input being run, written out when the target aborts so that the
// finding can be replayed: the path is printed on standard error.
const std::string* g_current = nullptr;

void SaveFinding(int) {
  const char* path = "/tmp/qzfuzz-finding";
  if (g_current != nullptr) {
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(g_current->data(), 1, g_current->size(), f);
      std::fclose(f);
      std::fprintf(stderr, "the input is in %s\n", path);
    }
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void Run(const std::string& input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  g_current = nullptr;
}

std::string Mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!s.empty()) s[at % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:  // insert a byte
        s.insert(s.begin() + static_cast<long>(at), static_cast<char>(rng() % 256));
        break;
      case 2:  // remove a run
        if (!s.empty()) s.erase(at % s.size(), 1 + rng() % 8);
        break;
      case 3:  // an interesting byte
        if (!s.empty()) {
          static const char kBytes[] = {0, '\\', ',', '"', '\n', '\r', '-', '9', 0x7f, '\xff'};
          s[at % s.size()] = kBytes[rng() % sizeof kBytes];
        }
        break;
      case 4: {  // splice another seed in
        const std::string& other = seeds[rng() % seeds.size()];
        size_t from = other.empty() ? 0 : rng() % other.size();
        s.insert(at, other.substr(from, rng() % 64));
        break;
      }
      default:  // cut
        s.resize(at);
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000;
  unsigned long seed = 1;
  std::vector<std::string> seeds = FuzzSeeds();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
      std::string input;
      if (FILE* f = std::fopen(argv[++i], "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) input.append(buf, n);
        std::fclose(f);
      }
      Run(input);
      return 0;
    } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
      const std::string dir = argv[++i];
      for (size_t n = 0; n < seeds.size(); ++n) {
        const std::string path = dir + "/seed" + std::to_string(n);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fwrite(seeds[n].data(), 1, seeds[n].size(), f);
        std::fclose(f);
      }
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--seed S] | --seeds DIR\n", argv[0]);
      return 64;
    }
  }
  std::signal(SIGABRT, SaveFinding);
  std::mt19937_64 rng(seed);
  for (const std::string& s : seeds) Run(s);
  for (long i = 0; i < runs; ++i) Run(Mutate(seeds[rng() % seeds.size()], seeds, rng));
  std::printf("%zu seeds and %ld mutations run\n", seeds.size(), runs);
  return 0;
}
