#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellacorde::bench {

// Seconds on CLOCK_MONOTONIC, the clock the console's own timers run on.
inline double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Nearest-rank percentile, so that p100 is the worst sample and every figure is one that was measured.
inline double Percentile(std::vector<double> samples, double percent) {
  if (samples.empty()) return std::nan("");
  std::sort(samples.begin(), samples.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// A pseudo-terminal as the tower: the console writes to the slave, the bench reads the master.
class TowerPty {
 public:
  TowerPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      if (master_ >= 0) ::close(master_);
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slavePath_ = ::ptsname(master_);
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
    // Non-blocking so that draining never waits.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~TowerPty() {
    if (master_ >= 0) ::close(master_);
  }
  TowerPty(const TowerPty&) = delete;
  TowerPty& operator=(const TowerPty&) = delete;

  int fd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Whatever has arrived, without waiting.
  std::vector<std::uint8_t> Drain() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace vellacorde::bench
