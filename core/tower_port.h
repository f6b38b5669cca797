#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vellacorde {

// Which tower a device is, for what it does besides taking packets: the serial tower echoes every byte it
// sends and falls asleep after a few seconds of quiet; the USB tower does neither; a pseudo-terminal (the
// virtual tower) does what the program at its far end makes it do, and is treated as a serial tower.
enum class TowerKind : std::uint8_t { Serial, UsbTower, Virtual };
// "serial", "USB tower", "virtual": the words of --list-towers and of the match record.
constexpr const char* TowerKindName(TowerKind kind) {
  switch (kind) {
    case TowerKind::Serial:
      return "serial";
    case TowerKind::UsbTower:
      return "USB tower";
    case TowerKind::Virtual:
      return "virtual";
  }
  return "serial";
}

// What one read of the tower brought: the bytes, and whether the device has hung up for good.
struct TowerRead {
  std::size_t bytes = 0;
  bool ended = false;
};

// Where packets go. The serial tower is the real one; tests put other ports behind the link.
class TowerPort {
 public:
  virtual ~TowerPort() = default;
  // Returns once the device has taken every byte; IoError otherwise.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;

  virtual TowerKind Kind() const { return TowerKind::Serial; }
  // The descriptor to watch for bytes coming back, -1 while there is none (closed, or a port that cannot be
  // read). Each open has a number of its own, so that a watcher can tell a reopen that got the same
  // descriptor back.
  virtual int ReadDescriptor() const { return -1; }
  virtual std::uint64_t Opens() const { return 0; }
  // What has come back, without waiting for more.
  virtual TowerRead Read(std::span<std::uint8_t> /*into*/) { return {}; }
};

}  // namespace vellacorde
