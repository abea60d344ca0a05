// Cost of the station's locking around one record write and around one index
// command, and of the calls made before every index command.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "data/locking.h"

namespace {

// One scratch file for the whole run, removed at the end.
std::string ScratchFile() {
  static std::string path = [] {
    char tmpl[] = "/tmp/qz_lock_bench_XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void BM_WriteLockCycle(benchmark::State& state) {
  std::string path = ScratchFile();
  qz::NetState net(1);
  net.SetChannelLookup([&](int, qz::ChannelFile* f) {
    *f = {"F:QZC1.DAT", path};
    return true;
  });
  for (auto _ : state) {
    net.LogRecord(1, 0);
    net.LockRecordSet(1);
    net.ClearRecord(1, 0);
  }
}
BENCHMARK(BM_WriteLockCycle);

void BM_IndexCommandLock(benchmark::State& state) {
  std::string path = ScratchFile();
  for (auto _ : state) {
    qz::IndexCommandLock lock;
    benchmark::DoNotOptimize(lock.Acquire(path).ok());
  }
}
BENCHMARK(BM_IndexCommandLock);

void BM_BeforeIndexCommand(benchmark::State& state) {
  qz::NetState net(1);
  int status = 0;
  for (auto _ : state) {
    status = net.UpdateFileSize(1);
    status = net.ClearFile("F:QZC1.DAT");
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_BeforeIndexCommand);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(ScratchFile().c_str());
  return 0;
}
