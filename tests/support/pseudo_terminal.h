#pragma once

// A pseudo-terminal for tests: the code under test opens the far end by its path, the test reads what arrives
// at the near end (or closes it to make writes fail).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/packet.h"

namespace vellacorde::testing {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
    if (master_.get() < 0 || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal name");
    slavePath_ = name;
  }

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_.get(); }
  void CloseMaster() { master_.reset(); }

  // A descriptor of the test's own on the far end, for reading back its settings.
  UniqueFd OpenSlave(int flags = O_RDWR) const {
    UniqueFd fd(::open(slavePath_.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw std::runtime_error("cannot open " + slavePath_);
    return fd;
  }

  // What the far end has written, until `want` bytes have come or nothing more arrives within `quiet`.
  std::vector<std::uint8_t> Read(std::size_t want,
                                 std::chrono::milliseconds quiet = std::chrono::milliseconds(1000)) const {
    std::vector<std::uint8_t> got;
    while (got.size() < want) {
      pollfd p{master_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || (p.revents & POLLIN) == 0) break;
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(master_.get(), buffer, std::min(sizeof buffer, want - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Whatever is waiting now, without waiting for more.
  std::vector<std::uint8_t> Drain() const { return Read(SIZE_MAX, std::chrono::milliseconds(0)); }

  // Everything written so far: the terminal layer hands bytes over a moment after the write returns, so this
  // waits briefly for the first of them.
  std::vector<std::uint8_t> ReadAvailable() const { return Read(SIZE_MAX, std::chrono::milliseconds(20)); }

  // The message bytes of the packets written since the last call; any malformed packet fails the test.
  std::vector<MessageValue> ReadMessages() {
    const auto fresh = ReadAvailable();
    pending_.insert(pending_.end(), fresh.begin(), fresh.end());
    std::vector<MessageValue> messages;
    std::size_t at = 0;
    for (; at + PacketSize <= pending_.size(); at += PacketSize) {
      const auto parsed =
          ParsePacket(std::span<const std::uint8_t, PacketSize>(pending_.data() + at, PacketSize));
      EXPECT_TRUE(parsed.has_value()) << "malformed packet at byte " << at;
      messages.push_back(parsed.value_or(0));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return messages;
  }

 private:
  UniqueFd master_;
  std::string slavePath_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace vellacorde::testing
