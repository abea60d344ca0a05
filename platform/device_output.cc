// Output to devices, FIFOs and terminals the user named, without waiting
// for ever (see device_output.h).
#include "platform/device_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

int DeviceWaitMs() {
  const char* v = std::getenv("QZ_DEVICE_WAIT_MS");
  if (v == nullptr || *v == '\0') return 5000;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > 600000) return 5000;
  return static_cast<int>(n);
}

Status OpenDeviceOutput(const std::string& path, const DeviceOutputOptions& options, File* out,
                        bool* regular) {
  *regular = false;
  if (path.empty()) return Status::FromErrno(ENOENT, path, "open");
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!options.follow_links) flags |= O_NOFOLLOW;
  if (options.append_create) flags |= O_APPEND | O_CREAT;
  const int limit = DeviceWaitMs();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    // ENXIO: a FIFO without a reader (or a device not there to take it);
    // EAGAIN, EBUSY: a device busy for now.  Tried again until the limit.
    if (err != ENXIO && err != EAGAIN && err != EBUSY) {
      return Status::FromErrno(err, path, "open");
    }
    if (RemainingMs(deadline) == 0) {
      return Status::Failure(
          Status::kIoError, path, "open",
          err == ENXIO ? "no reader came within " + Seconds(limit) : "busy for " + Seconds(limit));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  File f = File::Adopt(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Status::FromErrno(errno, path, "open");
  if (S_ISDIR(st.st_mode)) return Status::FromErrno(EISDIR, path, "open");
  *regular = S_ISREG(st.st_mode);
  *out = std::move(f);
  return Status::OK();
}

namespace {

// A reader that goes away is a write error here (EPIPE), not the end of
// the program: SIGPIPE is ignored while the bytes are written.
class IgnoreBrokenPipe {
 public:
  IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_);
  }
  ~IgnoreBrokenPipe() { sigaction(SIGPIPE, &old_, nullptr); }
  IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
  IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

 private:
  struct sigaction old_ {};
};

}  // namespace

Status WriteWithinLimit(File& file, std::string_view bytes) {
  const int limit = DeviceWaitMs();
  IgnoreBrokenPipe ignore_broken_pipe;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE) {
        return Status::Failure(Status::kIoError, file.path(), "write",
                               "the reader went away before it took everything");
      }
      return Status::FromErrno(errno, file.path(), "write");
    }
    if (n == 0) return Status::FromErrno(EIO, file.path(), "write");
    // The reader is not taking anything now: wait for room, up to the limit.
    pollfd p{file.fd(), POLLOUT, 0};
    int r = ::poll(&p, 1, limit);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Status::FromErrno(errno, file.path(), "write");
    if (r == 0) {
      return Status::Failure(Status::kIoError, file.path(), "write",
                             "took nothing for " + Seconds(limit));
    }
    if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLOUT) == 0) {
      return Status::Failure(Status::kIoError, file.path(), "write",
                             "the reader went away before it took everything");
    }
  }
  return Status::OK();
}

}  // namespace qz
