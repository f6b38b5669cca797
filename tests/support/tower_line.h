#pragma once

#include <termios.h>

#include <stdexcept>

namespace vellacorde::testing {

// What a virtual tower's maker does to its pseudo-terminal: raw, at the tower's 2400 baud. The console takes
// a pseudo-terminal it reconnects to only when it looks like this.
inline void GiveTowerLine(int ptyFd) {
  termios t{};
  if (::tcgetattr(ptyFd, &t) != 0) throw std::runtime_error("not a terminal");
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B2400);
  ::cfsetospeed(&t, B2400);
  if (::tcsetattr(ptyFd, TCSANOW, &t) != 0) throw std::runtime_error("cannot set the tower's line");
}

}  // namespace vellacorde::testing
