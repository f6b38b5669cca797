#include "core/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "core/errors.h"

namespace vellacorde {

std::string DevicePathFor(std::string_view name) {
  if (name.size() > 3 && name.substr(0, 3) == "COM") {
    int number = 0;
    const auto digits = name.substr(3);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec == std::errc() && end == digits.data() + digits.size() && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return std::string(name);
}

termios TowerLineSettings(termios t) {
  cfmakeraw(&t);
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

TowerKind TowerKindOf(const struct stat& device) {
  if (!S_ISCHR(device.st_mode)) return TowerKind::Serial;
  const auto number = major(device.st_rdev);
  if (number == 180) return TowerKind::UsbTower;
  if (number >= 136 && number <= 143) return TowerKind::Virtual;
  return TowerKind::Serial;
}

std::string OpenErrorText(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "File not found";
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(error);
  }
}

std::string AccessAdvice(std::string_view path) {
  std::error_code ec;
  std::filesystem::path device = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) device = std::filesystem::path(path);
  const std::string name = device.filename().string();
  if (name.starts_with("legousbtower") ||
      std::string_view(path).find("legotower") != std::string_view::npos) {
    return "the USB tower is opened by the user at the screen once the console's udev rule is installed "
           "(60-vellacorde-tower.rules, part of the package, in /usr/lib/udev/rules.d or /etc/udev/rules.d); "
           "after installing it, plug the tower in again";
  }
  if (name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
    return "serial devices are open to the dialout group; join it with  sudo adduser $USER dialout  and log "
           "in again";
  }
  return {};
}

namespace {

// The open failure as the operator reads it; a denied permission says what would grant it.
std::string OpenFailureText(int error, const std::string& path) {
  std::string text = OpenErrorText(error) + ": " + path;
  if (error == EACCES || error == EPERM) {
    const std::string advice = AccessAdvice(path);
    if (!advice.empty()) text += " (" + advice + ")";
  }
  return text;
}

[[noreturn]] void ThrowWriteError(const std::string& path, int error, const std::string& detail = {}) {
  std::string text = "I/O error " + std::to_string(error) + " writing to the tower at " + path;
  if (!detail.empty()) text += ": " + detail;
  throw IoError(text, error);
}

// A pseudo-terminal (the virtual tower) has no parity and drops the flag; from the second open on, when
// nothing else changes, the C library reports that as EINVAL although everything else is in place. That is a
// tower we can use; any other difference is not.
bool TakenButParity(int fd, const termios& wanted, int error) {
  termios now{};
  if (error != EINVAL || ::tcgetattr(fd, &now) != 0) return false;
  const auto parity = static_cast<tcflag_t>(PARENB | PARODD);
  return (now.c_cflag & ~parity) == (wanted.c_cflag & ~parity) && now.c_iflag == wanted.c_iflag &&
         now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
         ::cfgetospeed(&now) == ::cfgetospeed(&wanted);
}

// What a virtual tower's maker leaves behind (the monitor, socat's raw,b2400), and no shell or terminal
// window ever does: no line editing, no echo, no output processing, 2400 baud.
bool LooksLikeATower(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0 && ::cfgetospeed(&t) == B2400;
}

}  // namespace

SerialPort::SerialPort(std::string_view name, std::chrono::milliseconds writeTimeout)
    : path_(DevicePathFor(name)), writeTimeout_(writeTimeout) {
  Open(false);
}

SerialPort::~SerialPort() {
  Close();
}

void SerialPort::Open(bool reopen) {
  // Non-blocking so that a serial line without carrier cannot hold the open for ever.
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat device {};
  if (fd >= 0 && ::fstat(fd, &device) == 0 && S_ISFIFO(device.st_mode)) {
    // Opened for reading too, a fifo would be its own reader and swallow every packet: write-only, it
    // refuses to open when nobody reads it, as a device with nothing behind it does.
    ::close(fd);
    fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    const int error = errno;
    if (error == EISDIR) throw IoError(path_ + " is a directory, not a tower", error);
    throw IoError(OpenFailureText(error, path_), error);
  }
  const auto fail = [&](int error) {
    // Nothing to undo: exclusivity is the last thing taken, and clearing it here would clear it for whoever
    // holds the device now.
    ::close(fd);
    throw IoError(OpenFailureText(error, path_), error);
  };
  if (::fstat(fd, &device) != 0) fail(errno);
  if (S_ISREG(device.st_mode)) {
    // Packets written over a file from its first byte would destroy it, and no robot would hear them.
    ::close(fd);
    throw IoError(path_ + " is a regular file, not a tower", EINVAL);
  }
  if (reopen && TowerKindOf(device) == TowerKind::Virtual && !LooksLikeATower(fd)) {
    // The virtual tower went away and somebody else's terminal got its number: not a byte, not a setting.
    ::close(fd);
    const bool repeat = refusedStrangers_;
    refusedStrangers_ = true;
    throw IoError(
        path_ +
            " now leads to a terminal that is not a tower (not raw at 2400 baud); the console leaves "
            "it alone and looks again at the next send",
        EACCES, repeat);
  }
  refusedStrangers_ = false;
  // root passes TIOCEXCL, so the lock is what keeps two consoles apart there.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(errno);
  const bool terminal = ::isatty(fd) == 1;
  if (terminal) {
    termios current{};
    if (::tcgetattr(fd, &current) != 0) fail(errno);
    const termios wanted = TowerLineSettings(current);
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0 && !TakenButParity(fd, wanted, errno)) fail(errno);
    if (::ioctl(fd, TIOCEXCL) != 0) fail(errno);
    // What came in before we held the line (the echo of a console that ran before us) is nobody's now.
    ::tcflush(fd, TCIFLUSH);
  }
  kind_ = TowerKindOf(device);
  // Only a device talks back; a capture file or a fifo has nothing to say.
  readable_ = S_ISCHR(device.st_mode);
  terminal_ = terminal;
  fd_ = fd;
  ++opens_;
}

void SerialPort::Close() noexcept {
  if (fd_ < 0) return;
  // Left set, the flag would outlive us on a terminal whose other side is still held, and lock out the next
  // open.
  if (terminal_) ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

TowerRead SerialPort::Read(std::span<std::uint8_t> into) {
  if (fd_ < 0 || !readable_ || into.empty()) return {};
  for (;;) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) return {static_cast<std::size_t>(n), false};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (n == 0 && terminal_) {
      // A raw line that asks for no bytes reads nothing as 0; only a hangup says it is over.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return {};
    }
    // The end of the device, or a terminal whose other side hung up (EIO): nothing more will come until a
    // reopen.
    return {0, true};
  }
}

void SerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) Open(true);
  const auto deadline = std::chrono::steady_clock::now() + writeTimeout_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      Close();
      ThrowWriteError(path_, error);
    }
    // The device is full: wait until it drains, but not for ever.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), 60'000);
    const int ready = wait > 0 ? ::poll(&p, 1, static_cast<int>(wait)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      Close();
      ThrowWriteError(path_, ETIMEDOUT, "the device did not take the packet in time");
    }
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      const int pollError = ready < 0 ? errno : EIO;
      Close();
      ThrowWriteError(path_, pollError);
    }
  }
}

}  // namespace vellacorde
