// Status: the result of an operation that can fail for a reason the caller
// should see (bad input, a damaged file, a refused name).  Unexpected I/O
// errors do not come back as a Status: they stop the program through
// FatalIoError (platform/fatal.h).
#ifndef QZ_PLATFORM_STATUS_H_
#define QZ_PLATFORM_STATUS_H_

#include <string>
#include <utility>

namespace qz {

class Status {
 public:
  enum Code { kOk = 0, kNotFound, kInvalid, kDamaged, kTooLong, kBusy };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(kNotFound, std::move(msg)); }
  static Status Invalid(std::string msg) { return Status(kInvalid, std::move(msg)); }
  static Status Damaged(std::string msg) { return Status(kDamaged, std::move(msg)); }
  static Status TooLong(std::string msg) { return Status(kTooLong, std::move(msg)); }
  static Status Busy(std::string msg) { return Status(kBusy, std::move(msg)); }

  bool ok() const { return code_ == kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == kNotFound; }
  bool IsDamaged() const { return code_ == kDamaged; }
  // The text shown to the user; empty for OK.
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = kOk;
  std::string message_;
};

}  // namespace qz

#endif  // QZ_PLATFORM_STATUS_H_
