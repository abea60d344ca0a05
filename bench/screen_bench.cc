// Screen library speed: a long job redraws its progress line 30,000 times.
// Headless, the cost is the library's own; on a terminal (a pseudo-terminal
// whose other end is drained) drawing is throttled, so the job must cost
// about the same.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/terminal.h"
#include "screen/fields.h"
#include "screen/primitives.h"
#include "screen/ui.h"

namespace {

void Progress(qz::Ui& ui, benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 1; i <= 30000; ++i) {
      qz::PrintAtColor(ui, 12, 20, "Records Processed: " + std::to_string(i), 1);
    }
  }
}

void BM_ProgressLineHeadless(benchmark::State& state) {
  qz::Ui ui(qz::UiOptions::Headless(""));
  Progress(ui, state);
}
BENCHMARK(BM_ProgressLineHeadless)->Unit(benchmark::kMillisecond);

void BM_ProgressLineTerminal(benchmark::State& state) {
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[4096];
    while (!stop && read(master, buf, sizeof(buf)) > 0) {
    }
  });
  setenv("TERM", "xterm-256color", 0);
  FILE* out = fdopen(dup(slave), "w");
  FILE* in = fdopen(dup(slave), "r");
  {
    qz::Ui ui(qz::UiOptions::Headless(""));
    ui.front = std::make_unique<qz::TerminalFrontEnd>(false, out, in);
    Progress(ui, state);
    ui.front->Shutdown(ui.screen);
    ui.front.reset();
  }
  stop = true;
  fclose(out);
  fclose(in);
  close(slave);
  drain.join();
  close(master);
}
BENCHMARK(BM_ProgressLineTerminal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
