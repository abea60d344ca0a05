// The station's line printer: a file appended to, or a command piped to
// (see printer.h).
#include "recovery/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/safe_write.h"

namespace qz {
namespace {

// Collects a listing in memory and delivers it in one go when Close is called. Print, EndLine and
// FormFeed change only text_ and column_; Close empties the buffer, then either appends the text
// to a file or pipes it to a shell command, depending on whether the setting starts with a bar.
// Both routes write through one loop that resumes short and interrupted writes, and both turn a
// failure into a message naming the file or command.
bool WriteAll(int fd, const char* p, size_t n, int* err) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = w == 0 ? ENOSPC : errno;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool AppendFile(const std::string& path, const std::string& text, std::string* error) {
  int fd = -1;
  std::string why;
  if (!OpenForAppendSafely(path, &fd, &why)) {
    *error = path + ": " + why;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A device or pipe named as the printer is written as it is.
    st.st_size = -1;
  }
  int err = 0;
  bool ok = WriteAll(fd, text.data(), text.size(), &err);
  if (!ok && st.st_size >= 0) (void)!ftruncate(fd, st.st_size);  // no half listing
  // close can report a write error that was held back; it counts only when the writes went well,
  // so the first error is kept.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *error = path + ": " + std::strerror(err);
  return ok;
}

bool PipeToCommand(const std::string& command, const std::string& text, std::string* error) {
  int fds[2];
  // Close-on-exec matters for the write end: a copy of it left open in the command would keep the
  // command's input from ever ending.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "printer command " + command + ": " + std::strerror(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = "printer command " + command + ": " + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[0], 0);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's read end still open, a command that quits early would leave the write
  // waiting on a full pipe instead of failing.
  close(fds[0]);
  // A command that stops reading is a write error here, not the end of us.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  int err = 0;
  bool ok = WriteAll(fds[1], text.data(), text.size(), &err);
  // Has to come before waitpid: the command sees the end of its input only when this end closes,
  // and might otherwise never exit.
  close(fds[1]);
  sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ok) {
    *error = "printer command " + command + ": " + std::strerror(err);
    return false;
  }
  // For a command ended by a signal the message shows 128 plus the signal number, as shells do:
  // signal 9 gives 137.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "printer command " + command + " failed (status " +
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

// The text is taken out first, so a failed listing is dropped and not printed again with the next
// one. An empty FilePath means the setting starts with a bar, which is why substr(1) is valid.
bool StationPrinter::Close(std::string* error) {
  std::string text;
  text.swap(text_);
  column_ = 1;
  std::string why;
  bool ok = FilePath().empty() ? PipeToCommand(setting_.substr(1), text, &why)
                               : AppendFile(FilePath(), text, &why);
  if (!ok && error != nullptr) *error = why;
  return ok;
}

}  // namespace qz
