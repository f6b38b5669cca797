#pragma once

#include <stdexcept>
#include <string>

namespace vellacorde {

// A value that does not fit the field it is meant for. Raised instead of wrapping.
class RangeError : public std::range_error {
 public:
  using std::range_error::range_error;
};

// The tower, or the device behind it, refused or failed. `code` is the errno behind it, 0 when there is none.
class IoError : public std::runtime_error {
 public:
  IoError(const std::string& what, int code, bool repeat = false)
      : std::runtime_error(what), code_(code), repeat_(repeat) {}
  int code() const noexcept { return code_; }
  // The same failure as the one before, already shown to the operator: the send fails, and nobody needs
  // telling again.
  bool repeat() const noexcept { return repeat_; }

 private:
  int code_;
  bool repeat_;
};

// A file the operator gave that is not what it should be. `what` is the whole report, "FILE:LINE: what is
// wrong", ready for standard error.
class FileFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vellacorde
