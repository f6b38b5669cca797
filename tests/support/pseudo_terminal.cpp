/*
 * Opens the near end of a pseudo-terminal and reads back what was written at the far end's path.
 * Two families of calls take bytes from the same descriptor, so a byte goes to whichever asks
 * first: Drain and WaitFor gather theirs in received_, while ReadMessages goes through
 * ReadAvailable and Read and keeps an unfinished packet in pending_. A test that mixes them splits
 * the stream between the two buffers.
 */
#include "tests/support/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <span>
#include <stdexcept>

#include "core/echo_check.h"

namespace vellacorde::testing {

PseudoTerminal::PseudoTerminal(Master master)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
  if (master_.get() < 0 || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) throw std::runtime_error("no pseudo-terminal name");
  slavePath_ = name;
  // On Linux, settings made through the near end are those of the far end's line. Without raw mode
  // its output processing may alter binary data, for example by turning 0x0A into 0x0D 0x0A.
  if (master == Master::Raw) {
    termios t{};
    if (::tcgetattr(master_.get(), &t) != 0)
      throw std::runtime_error("cannot read the pseudo-terminal's line");
    ::cfmakeraw(&t);
    if (::tcsetattr(master_.get(), TCSANOW, &t) != 0) {
      throw std::runtime_error("cannot make the pseudo-terminal raw");
    }
  }
}

UniqueFd PseudoTerminal::OpenSlave(int flags) const {
  UniqueFd fd(::open(slavePath_.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw std::runtime_error("cannot open " + slavePath_);
  return fd;
}

std::vector<std::uint8_t> PseudoTerminal::Read(std::size_t want, std::chrono::milliseconds quiet) const {
  std::vector<std::uint8_t> got;
  while (got.size() < want) {
    pollfd p{master_.get(), POLLIN, 0};
    // The quiet time starts afresh for each chunk, so a slow but steady writer can keep this going
    // well beyond one `quiet`.
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || (p.revents & POLLIN) == 0) break;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_.get(), buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

std::vector<std::uint8_t> PseudoTerminal::Drain() {
  std::vector<std::uint8_t> fresh;
  std::uint8_t buffer[4096];
  for (;;) {
    // The near end is opened non-blocking, so an empty line makes read fail and ends the loop
    // instead of hanging it.
    const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    fresh.insert(fresh.end(), buffer, buffer + n);
  }
  received_.insert(received_.end(), fresh.begin(), fresh.end());
  return fresh;
}

void PseudoTerminal::WaitFor(std::size_t total, std::chrono::milliseconds quiet) {
  Drain();
  while (received_.size() < total) {
    pollfd p{master_.get(), POLLIN, 0};
    // A far end that has hung up polls ready at once and for ever; only bytes count as more arriving.
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || (p.revents & POLLIN) == 0) return;
    Drain();
  }
}

std::vector<std::uint8_t> PseudoTerminal::ReadAvailable() const {
  // SIZE_MAX is never reached, so the read ends after 20 ms without new bytes.
  return Read(SIZE_MAX, std::chrono::milliseconds(20));
}

std::vector<MessageValue> PseudoTerminal::ReadMessages() {
  const auto fresh = ReadAvailable();
  pending_.insert(pending_.end(), fresh.begin(), fresh.end());
  std::vector<MessageValue> messages;
  std::size_t at = 0;
  while (true) {
    // Keep-alive bytes between packets carry no message, as to a robot.
    while (at < pending_.size() && pending_[at] == KeepAliveByte) ++at;
    if (at + PacketSize > pending_.size()) break;
    const auto parsed =
        ParsePacket(std::span<const std::uint8_t, PacketSize>(pending_.data() + at, PacketSize));
    EXPECT_TRUE(parsed.has_value()) << "malformed packet at byte " << at;
    // A malformed packet counts as message 0 and is stepped over whole, so later packets are still
    // parsed on the same boundaries.
    messages.push_back(parsed.value_or(0));
    at += PacketSize;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return messages;
}

}  // namespace vellacorde::testing
