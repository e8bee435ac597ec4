// The outcome of a call that can fail, carried as a value and never dropped: ok, or a code with
// its message. The code is the failed call's own (an errno, a SQLite result code); 0 is success
// for both, so that a code handed on as it came keeps its meaning. Nothing throws.
#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace collector {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure with its code and message; a code of 0 is success, whatever the message.
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
  // The errno of a failed system call, with the system's text for it (strerror's).
  static Status from_errno(int error) {
    return error == 0 ? Status() : Status(error, std::strerror(error));
  }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  // Empty for success.
  const std::string& message() const { return message_; }

  bool operator==(const Status&) const = default;

 private:
  int code_ = 0;
  std::string message_;
};

}  // namespace collector
