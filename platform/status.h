// Status: the one result of an operation that can fail below the program's
// reporter.  A failure carries its kind, the file it concerns, the operation
// that failed ("open", "write", "sync", ...) and the reason in words; the
// reporter above decides how to show it and whether the program goes on.
// Nothing below the reporter exits or draws.
//
//   Status s = file.WriteAt(offset, bytes);
//   if (!s.ok()) return s;              // "QZC1.DAT: write: disk full"
#ifndef QZ_PLATFORM_STATUS_H_
#define QZ_PLATFORM_STATUS_H_

#include <cerrno>
#include <string>
#include <utility>

namespace qz {

// The reason an errno value gives, in the words the suite shows: ENOSPC is
// "disk full", EACCES "permission denied", EFBIG "file size limit reached",
// ELOOP "is a symbolic link"; others as strerror has them.
std::string ErrnoReason(int err);

class Status {
 public:
  // kIoError: the system refused an operation on a file (errno()).
  enum Code { kOk = 0, kNotFound, kInvalid, kDamaged, kTooLong, kBusy, kIoError };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(kNotFound, std::move(msg)); }
  static Status Invalid(std::string msg) { return Status(kInvalid, std::move(msg)); }
  static Status Damaged(std::string msg) { return Status(kDamaged, std::move(msg)); }
  static Status TooLong(std::string msg) { return Status(kTooLong, std::move(msg)); }
  static Status Busy(std::string msg) { return Status(kBusy, std::move(msg)); }

  // A failure of operation on file, with its reason in words.
  static Status Failure(Code kind, std::string file, std::string operation, std::string reason) {
    Status s(kind, std::string());
    s.file_ = std::move(file);
    s.operation_ = std::move(operation);
    s.reason_ = std::move(reason);
    s.message_ = Compose(s.file_, s.operation_, s.reason_);
    return s;
  }
  // The system refused operation on file with errno err (ENOENT comes back
  // as kNotFound, every other value as kIoError).
  static Status FromErrno(int err, std::string file, std::string operation) {
    Status s = Failure(err == ENOENT ? kNotFound : kIoError, std::move(file), std::move(operation),
                       ErrnoReason(err));
    s.errno_ = err;
    return s;
  }

  // The same failure told of another file (a temporary's failure under
  // the name it was to get).
  Status WithFile(std::string file) const {
    if (ok() || (file_.empty() && operation_.empty())) return *this;
    Status s = *this;
    s.file_ = std::move(file);
    s.message_ = Compose(s.file_, s.operation_, s.reason_);
    return s;
  }

  bool ok() const { return code_ == kOk; }
  Code code() const { return code_; }
  Code kind() const { return code_; }
  bool IsNotFound() const { return code_ == kNotFound; }
  bool IsDamaged() const { return code_ == kDamaged; }
  bool IsIoError() const { return code_ == kIoError; }
  // The file, the operation and the reason; file and operation are empty
  // for a status made from a message alone (the reason is then the message).
  const std::string& file() const { return file_; }
  const std::string& operation() const { return operation_; }
  const std::string& reason() const {
    return file_.empty() && operation_.empty() ? message_ : reason_;
  }
  // The errno value of a system failure, 0 for any other status.
  int error_number() const { return errno_; }
  // The text shown to the user; empty for OK.  A failure with a file reads
  // "FILE: operation: reason".
  const std::string& message() const { return message_; }

 private:
  static std::string Compose(const std::string& file, const std::string& op,
                             const std::string& reason) {
    std::string m = file;
    if (!op.empty()) m += (m.empty() ? "" : ": ") + op;
    if (!reason.empty()) m += (m.empty() ? "" : ": ") + reason;
    return m;
  }
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = kOk;
  std::string message_;
  std::string file_;
  std::string operation_;
  std::string reason_;
  int errno_ = 0;
};

}  // namespace qz

#endif  // QZ_PLATFORM_STATUS_H_
