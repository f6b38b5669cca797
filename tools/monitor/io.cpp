#include "tools/monitor/io.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/serial_port.h"

namespace vellacorde::monitor {

void Fail(const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

void Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw std::runtime_error("cannot write the output");
  }
}

Fd StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) Fail("sigprocmask");
  Fd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (fd.get() < 0) Fail("signalfd");
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is reported as a failed write instead
  return fd;
}

void MakeRaw(int fd, bool towerLine) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;  // not a terminal: read as it is
  if (towerLine) {
    t = TowerLineSettings(t);
  } else {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // A pseudo-terminal refuses parity; what it takes of the rest is all a monitor needs.
  ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace vellacorde::monitor
