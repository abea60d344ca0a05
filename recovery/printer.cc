// The station's line printer: a file appended to, or a command piped to
// (see printer.h); neither is waited for longer than the device wait limit.
#include "recovery/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/device_output.h"
#include "platform/file_port.h"

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

// A printer file's path whose directory is missing is said so, rather than
// "No such file or directory" of a file that simply was not there yet.
std::string OpenFailure(const std::string& path, const Status& s) {
  if (s.error_number() == ENOENT) {
    const std::string dir = DirectoryOf(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return path + ": its directory " + dir + " does not exist";
    if (!S_ISDIR(st.st_mode)) return path + ": " + dir + " is not a directory";
  }
  return s.message();
}

// Appends text to a printer file or device.  A link is followed only when
// the station named it (QZ_PRINTER); the default file in the store
// directory is the suite's own name and never a link.
bool AppendFile(const std::string& path, bool follow_links, const std::string& text,
                std::string* error) {
  File out;
  bool regular = false;
  Status s =
      OpenDeviceOutput(path, {.follow_links = follow_links, .append_create = true}, &out, &regular);
  if (!s.ok()) {
    *error = OpenFailure(path, s);
    return false;
  }
  uint64_t size_before = 0;
  if (regular && !out.Size(&size_before).ok()) regular = false;
  s = WriteWithinLimit(out, text);
  if (!s.ok() && regular) (void)out.Truncate(size_before);  // no half listing
  Status closed = out.Close();
  if (s.ok()) s = closed;
  if (!s.ok()) *error = s.message();
  return s.ok();
}

// Waits for the command up to wait_ms; one that has not finished by then is
// stopped, with its children (its own process group).
bool WaitForCommand(pid_t pid, int wait_ms, int* status) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

bool PipeToCommand(const std::string& command, const std::string& text, std::string* error) {
  const std::string what = "printer command " + command;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = what + ": " + ErrnoReason(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = what + ": " + ErrnoReason(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);  // stopped as one group when it hangs
    dup2(fds[0], 0);
    OpenOptions to_null;
    to_null.write = to_null.write_only = to_null.special_ok = true;
    File null_file;
    OpenFile("/dev/null", to_null, &null_file);
    const int null = null_file.Release();
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  close(fds[0]);
  int fl = fcntl(fds[1], F_GETFL);
  if (fl >= 0) fcntl(fds[1], F_SETFL, fl | O_NONBLOCK);
  File pipe_end = File::Adopt(fds[1], what);
  // A command that stops reading, or never reads, is given up after the
  // wait limit, not waited for.
  Status s = WriteWithinLimit(pipe_end, text);
  pipe_end.Close();
  int status = 0;
  // A command that did not take the listing has had its wait already: it
  // is stopped at once.
  const bool finished = WaitForCommand(pid, s.ok() ? DeviceWaitMs() : 0, &status);
  if (!s.ok()) {
    *error = s.message();
    return false;
  }
  if (!finished) {
    *error = what + ": did not finish within " + std::to_string(DeviceWaitMs() / 1000) + " s";
    if (DeviceWaitMs() % 1000 != 0) {
      *error = what + ": did not finish within " + std::to_string(DeviceWaitMs()) + " ms";
    }
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = what + " failed (status " +
             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
    return false;
  }
  return true;
}

std::string SettingFromEnvironment() {
  const char* v = std::getenv("QZ_PRINTER");
  return v == nullptr ? "" : v;
}

}  // namespace

std::string DefaultPrinterFile(int station) {
  return "Station" + std::to_string(station < 1 ? 1 : station) + ".prn";
}

StationPrinter::StationPrinter(int station) : StationPrinter(station, SettingFromEnvironment()) {}

StationPrinter::StationPrinter(int station, std::string setting)
    : station_(station), setting_(std::move(setting)) {}

void StationPrinter::Print(std::string_view text) {
  text_.append(text);
  column_ += static_cast<int>(text.size());
}

void StationPrinter::EndLine() {
  text_ += '\n';
  column_ = 1;
}

void StationPrinter::FormFeed() {
  text_ += '\f';
  column_ = 1;
}

std::string StationPrinter::FilePath() const {
  if (!setting_.empty() && setting_[0] == '|') return "";
  return setting_.empty() ? DefaultPrinterFile(station_) : setting_;
}

std::string StationPrinter::Target() const {
  return FilePath().empty() ? setting_.substr(1) : FilePath();
}

bool StationPrinter::Close(std::string* error) {
  std::string text;
  text.swap(text_);
  column_ = 1;
  std::string why;
  bool ok = FilePath().empty() ? PipeToCommand(setting_.substr(1), text, &why)
                               : AppendFile(FilePath(), !setting_.empty(), text, &why);
  if (!ok && error != nullptr) *error = why;
  return ok;
}

}  // namespace qz
