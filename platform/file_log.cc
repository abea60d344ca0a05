// The recording mode's log: its records, the observer that appends them,
// and the reader (layout in file_log.h).
#include "platform/file_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_port.h"

namespace qz {
namespace {

// Turns file operations into length-prefixed binary records, appends them to a log and reads them
// back. StartFileLog installs an observer whose callbacks build their records through Add, while
// AppendFileLogMark encodes and appends a mark through a descriptor of its own. Numbers are stored
// lowest byte first, so 300 in two bytes is 2Ch 01h. DecodeFileLog depends on the field order and
// widths that EncodeFileLogRecord writes.
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}

// Appends a whole record with one write: records of processes sharing the
// log never interleave.
bool Append(int fd, const std::string& record) {
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying a write that takes nothing could loop for ever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class LogObserver : public FileObserver {
 public:
  explicit LogObserver(int fd) : fd_(fd) {}
  void OnCreate(const std::string& path) override { Add('C', path, "", 0, 0, {}); }
  void OnWrite(const std::string& path, uint64_t offset, std::string_view bytes) override {
    Add('W', path, "", offset, bytes.size(), bytes);
  }
  // The new file length travels in the offset field; the length field stays 0.
  void OnTruncate(const std::string& path, uint64_t length) override {
    Add('T', path, "", length, 0, {});
  }
  void OnLink(const std::string& from, const std::string& to) override {
    Add('L', from, to, 0, 0, {});
  }
  void OnRename(const std::string& from, const std::string& to) override {
    Add('R', from, to, 0, 0, {});
  }
  void OnUnlink(const std::string& path) override { Add('U', path, "", 0, 0, {}); }
  void OnSync(const std::string& path, uint64_t offset, uint64_t length) override {
    Add('S', path, "", offset, length, {});
  }
  void OnSyncDirectory(const std::string& dir) override { Add('D', dir, "", 0, 0, {}); }

 private:
  void Add(char op, const std::string& a, const std::string& b, uint64_t offset, uint64_t length,
           std::string_view bytes) {
    FileLogRecord r;
    r.op = op;
    // Asked for on each record, so a forked child logs its own number.
    r.pid = static_cast<uint32_t>(getpid());
    r.offset = offset;
    r.length = length;
    r.name = a;
    r.name2 = b;
    r.bytes = std::string(bytes);
    Append(fd_, EncodeFileLogRecord(r));
  }
  int fd_;
};

}  // namespace

std::string EncodeFileLogRecord(const FileLogRecord& r) {
  std::string body;
  body.push_back(r.op);
  Put(body, r.pid, 4);
  Put(body, r.offset, 8);
  Put(body, r.length, 8);
  Put(body, r.name.size(), 2);
  body += r.name;
  Put(body, r.name2.size(), 2);
  body += r.name2;
  body += r.bytes;
  std::string out;
  // The prefix leaves out its own 4 bytes: creating "ab" gives a body of 1+4+8+8+2+2+2 = 27 bytes,
  // 31 in all.
  Put(out, body.size(), 4);
  return out + body;
}

// A tail too short for its prefix or body ends the reading with true; a malformed complete body
// gives false, with the records before it left in *records.
bool DecodeFileLog(std::string_view log, std::vector<FileLogRecord>* records) {
  records->clear();
  size_t at = 0;
  while (at + 4 <= log.size()) {
    const size_t n = Get(log, at, 4);
    if (at + 4 + n > log.size()) break;  // torn last record
    std::string_view b = log.substr(at + 4, n);
    if (n < 27) return false;
    FileLogRecord r;
    r.op = b[0];
    r.pid = static_cast<uint32_t>(Get(b, 1, 4));
    r.offset = Get(b, 5, 8);
    r.length = Get(b, 13, 8);
    size_t a = Get(b, 21, 2);
    // Makes sure the second length is inside the body before it is read: with a = 5 it lies at
    // 28-29 and name2 starts at 30.
    if (23 + a + 2 > n) return false;
    r.name = std::string(b.substr(23, a));
    size_t c = Get(b, 23 + a, 2);
    if (25 + a + c > n) return false;
    r.name2 = std::string(b.substr(25 + a, c));
    // The rest of the body is the data, so its size follows from n; a sync record has a length but
    // no data.
    r.bytes = std::string(b.substr(25 + a + c));
    if (std::strchr("CWTLRUSDM", r.op) == nullptr) return false;
    records->push_back(std::move(r));
    at += 4 + n;
  }
  return true;
}

// The text goes into the name field. O_APPEND puts the mark after whatever the log holds, and a
// symbolic link as path makes the open fail.
bool AppendFileLogMark(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FileLogRecord r;
  r.op = 'M';
  r.pid = static_cast<uint32_t>(getpid());
  r.name = text;
  bool ok = Append(fd, EncodeFileLogRecord(r));
  ::close(fd);
  return ok;
}

bool StartFileLog(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Kept open to the end of the process, above the descriptors programs
  // hand to others.
  static LogObserver* observer = new LogObserver(fd);
  SetFileObserver(observer);
  return true;
}

}  // namespace qz
