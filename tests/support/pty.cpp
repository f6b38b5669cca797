/*
 * Opens a raw pseudo-terminal and turns the bytes written to its slave into message values.
 * ReadMessages appends what ReadAvailable took to pending_ and parses whole packets from the
 * front, so a packet split between two calls is joined by the second. The master is a plain
 * descriptor owned by the object, with -1 for closed.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <span>
#include <stdexcept>

#include "core/packet.h"

namespace vellacorde::testing {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slavePath_ = ::ptsname(master_);
  // Raw on the far side too, so that the test reads exactly the bytes written.
  termios t{};
  ::tcgetattr(master_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master_, TCSANOW, &t);
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
}

void PseudoTerminal::CloseMaster() {
  // A test may close the master before the destructor does; the -1 keeps the second call from
  // closing a number that has since been reused.
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::vector<std::uint8_t> PseudoTerminal::ReadAvailable() {
  std::vector<std::uint8_t> bytes;
  if (master_ < 0) return bytes;
  for (;;) {
    // The master is blocking here, so read is only called once poll has seen bytes; otherwise an
    // empty line would hang the test.
    pollfd p{master_, POLLIN, 0};
    // A short grace lets bytes already written cross the terminal layer.
    if (::poll(&p, 1, bytes.empty() ? 20 : 5) <= 0 || (p.revents & POLLIN) == 0) break;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::vector<MessageValue> PseudoTerminal::ReadMessages() {
  const auto fresh = ReadAvailable();
  pending_.insert(pending_.end(), fresh.begin(), fresh.end());
  std::vector<MessageValue> messages;
  std::size_t at = 0;
  // Fewer than PacketSize bytes at the end stay in pending_ for the next call.
  for (; at + PacketSize <= pending_.size(); at += PacketSize) {
    const auto parsed =
        ParsePacket(std::span<const std::uint8_t, PacketSize>(pending_.data() + at, PacketSize));
    EXPECT_TRUE(parsed.has_value()) << "malformed packet at byte " << at;
    messages.push_back(parsed.value_or(0));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return messages;
}

}  // namespace vellacorde::testing
