#pragma once

// What every mode of the monitor shares: its descriptors, its output, the stop signals, the line settings.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace vellacorde::monitor {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what, int error = errno);

// Standard output, flushed at once: tests and scripts read the lines as they come. A failed write throws.
void Write(const std::string& text);

// Blocks the stop signals and hands them over as a descriptor, read in the same poll as the tower.
Fd StopSignals();

// Raw, and on `towerLine` the tower's own settings, so that the monitor reads the line as a tower would.
void MakeRaw(int fd, bool towerLine);

}  // namespace vellacorde::monitor
