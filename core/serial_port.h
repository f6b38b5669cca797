#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "core/tower_port.h"

namespace vellacorde {

// "COMn" names the n-th serial port (/dev/ttyS(n-1)); anything else is a device path used as it stands.
std::string DevicePathFor(std::string_view name);

// What the RCX tower speaks: raw 2400 baud, 8 data bits, odd parity, 1 stop bit, no flow control,
// no modem lines. Everything else of `current` is kept.
termios TowerLineSettings(termios current);

// The text the operator sees for a failed open, by errno: "File not found", "File access denied", "I/O error
// N".
std::string OpenErrorText(int error);

// What a user who may not open the device can do about it: join the dialout group for a serial device,
// install the udev rule for the USB tower. Empty where neither applies (a virtual tower of another user,
// say).
std::string AccessAdvice(std::string_view path);

// What kind of tower a device is, from its character device numbers: the USB tower's driver is on the usbmisc
// major (180), pseudo-terminals' far ends on 136-143.
TowerKind TowerKindOf(const struct stat& device);

// The infrared tower on a serial device, held exclusively so that a second console cannot interleave packets.
// Opened for reading too, for the echo. After a failed write the device is closed, and the next write opens
// it again by the same name, so that a tower that was pulled out and put back works again without a restart.
// A regular file is no tower.
class SerialPort final : public TowerPort {
 public:
  explicit SerialPort(std::string_view name,
                      std::chrono::milliseconds writeTimeout = std::chrono::seconds(1));
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void Write(std::span<const std::uint8_t> bytes) override;
  TowerKind Kind() const override { return kind_; }
  int ReadDescriptor() const override { return readable_ ? fd_ : -1; }
  std::uint64_t Opens() const override { return opens_; }
  TowerRead Read(std::span<std::uint8_t> into) override;

  const std::string& path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }
  bool isTerminal() const { return terminal_; }

 private:
  // A reopen after a failed write takes a pseudo-terminal only when it is a tower's; the first open takes
  // what the operator named.
  void Open(bool reopen);
  void Close() noexcept;

  std::string path_;
  std::chrono::milliseconds writeTimeout_;
  int fd_ = -1;
  bool terminal_ = false;
  // The stranger's terminal has been reported; further refusals fail quietly until a tower is back.
  bool refusedStrangers_ = false;
  bool readable_ = false;
  TowerKind kind_ = TowerKind::Serial;
  std::uint64_t opens_ = 0;
};

}  // namespace vellacorde
