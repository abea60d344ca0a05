// The station's line printer: a file appended to, or a command piped to
// (see printer.h); neither is waited for longer than the device wait limit.
#include "recovery/printer.h"

#include <fcntl.h>
#include <poll.h>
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
Status OpenFailure(const std::string& path, const Status& s) {
  if (s.error_number() == ENOENT) {
    const std::string dir = DirectoryOf(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      return Status::Failure(Status::kNotFound, path, "",
                             "its directory " + dir + " does not exist");
    }
    if (!S_ISDIR(st.st_mode)) {
      return Status::Failure(Status::kNotFound, path, "", dir + " is not a directory");
    }
  }
  return s;
}

// Appends text to a printer file or device.  A link is followed only when
// the station named it (QZ_PRINTER); the default file in the store
// directory is the suite's own name and never a link.
Status AppendFile(const std::string& path, bool follow_links, const std::string& text) {
  File out;
  bool regular = false;
  Status s =
      OpenDeviceOutput(path, {.follow_links = follow_links, .append_create = true}, &out, &regular);
  if (!s.ok()) return OpenFailure(path, s);
  uint64_t size_before = 0;
  if (regular && !out.Size(&size_before).ok()) regular = false;
  s = WriteWithinLimit(out, text);
  if (!s.ok() && regular) (void)out.Truncate(size_before);  // no half listing
  Status closed = out.Close();
  if (s.ok()) s = closed;
  return s;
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

// True when nothing reads the pipe whose write end this is any more.
bool ReadEndClosed(const File& write_end) {
  pollfd p{write_end.fd(), POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

bool CommandFailed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

// "printer command CMD failed (status N)".
Status FailedCommand(const std::string& what, int status) {
  return Status::Failure(
      Status::kIoError, "", "",
      what + " failed (status " +
          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")");
}

// A failure of the printer command, told as "printer command CMD: reason".
Status CommandFailure(const std::string& what, const std::string& reason) {
  return Status::Failure(Status::kIoError, what, "", reason);
}

Status PipeToCommand(const std::string& command, const std::string& text) {
  const std::string what = "printer command " + command;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Status::FromErrno(errno, what, "");
  pid_t pid = fork();
  if (pid < 0) {
    const Status failed = Status::FromErrno(errno, what, "");
    close(fds[0]);
    close(fds[1]);
    return failed;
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
  // A command that closed its input before it took the listing (one that
  // failed at once, or read only part) is given the wait to end, so that
  // its own exit status can say why; one still there that takes nothing
  // has had its wait already and is stopped at once.
  const bool reader_gone = !s.ok() && ReadEndClosed(pipe_end);
  pipe_end.Close();
  int status = 0;
  const bool finished = WaitForCommand(pid, s.ok() || reader_gone ? DeviceWaitMs() : 0, &status);
  if (!s.ok()) {
    return reader_gone && finished && CommandFailed(status) ? FailedCommand(what, status) : s;
  }
  if (!finished) {
    const int wait_ms = DeviceWaitMs();
    return CommandFailure(what, "did not finish within " +
                                    (wait_ms % 1000 != 0 ? std::to_string(wait_ms) + " ms"
                                                         : std::to_string(wait_ms / 1000) + " s"));
  }
  if (CommandFailed(status)) return FailedCommand(what, status);
  return Status::OK();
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

Status StationPrinter::Close() {
  std::string text;
  text.swap(text_);
  column_ = 1;
  return FilePath().empty() ? PipeToCommand(setting_.substr(1), text)
                            : AppendFile(FilePath(), !setting_.empty(), text);
}

}  // namespace qz
