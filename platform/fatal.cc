// Stopping a program cleanly: the cleanup list and the fatal exits.
#include "platform/fatal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/exit_codes.h"

namespace qz {
namespace {

// The cleanup list is process state by nature: it undoes what the process
// did to its terminal, whichever program state object did it.
std::vector<std::pair<CleanupFn, void*>>& Cleanups() {
  static std::vector<std::pair<CleanupFn, void*>> list;
  return list;
}

}  // namespace

void AddCleanup(CleanupFn fn, void* arg) {
  auto& list = Cleanups();
  for (const auto& entry : list) {
    if (entry.first == fn && entry.second == arg) return;
  }
  list.emplace_back(fn, arg);
}

void RemoveCleanup(CleanupFn fn, void* arg) {
  auto& list = Cleanups();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == fn && it->second == arg) {
      list.erase(it);
      return;
    }
  }
}

void RunCleanups() {
  auto& list = Cleanups();
  while (!list.empty()) {
    auto entry = list.back();
    list.pop_back();
    entry.first(entry.second);
  }
}

namespace {

// The stop under way, while its cleanups run.
struct StopUnderWay {
  bool active = false;
  std::string message;
  int exit_code = 0;
};

StopUnderWay& TheStop() {
  static StopUnderWay stop;
  return stop;
}

}  // namespace

// A cleanup can itself fail and stop the program (the screen dump, written
// under the same file size limit that stopped it): the first reason is
// still told first, the cleanup's after it, and the first exit status
// stands unless it was an ordinary end.
void FatalStop(const std::string& message, int exit_code) {
  StopUnderWay& stop = TheStop();
  std::string text = message;
  if (stop.active) {
    if (!stop.message.empty())
      text = message.empty() ? stop.message : stop.message + "\n" + message;
    if (stop.exit_code != kExitOk && stop.exit_code != kExitScriptEnd) exit_code = stop.exit_code;
  }
  stop.active = true;
  stop.message = text;
  stop.exit_code = exit_code;
  RunCleanups();
  if (!text.empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  std::fflush(nullptr);
  std::exit(exit_code);
}

void FatalIoError(const std::string& file, const std::string& reason) {
  FatalStop("Input/output error on " + file + ": " + reason, kExitIoError);
}

void FatalIoErrno(const std::string& file, int err) {
  FatalIoError(file, err == ENOSPC                   ? std::string("disk full")
                     : err == EFBIG                  ? std::string("file size limit reached")
                     : err == EACCES || err == EPERM ? std::string("permission denied")
                                                     : std::string(std::strerror(err)));
}

void TreatSizeLimitAsWriteError() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qz
