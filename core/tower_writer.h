#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/listeners.h"
#include "core/tower_port.h"

namespace vellacorde {

// Who put a write on the tower.
enum class PacketOrigin : std::uint8_t { StartBurst, Traffic, AllStop, Manual, KeepAlive, Refresh };
// "start burst", "traffic", "all-stop", "manual", "keep-alive", "refresh": the words of the match record.
const char* NameOf(PacketOrigin origin);

// One write to the tower as it happened: its bytes, who sent it, and its number. Every write the tower took
// has a number of its own, counted from 1 at start-up, keep-alive bytes included; a failed write has none.
struct TowerWrite {
  std::uint64_t number = 0;
  PacketOrigin origin = PacketOrigin::Manual;
  std::span<const std::uint8_t> bytes;
  bool written = false;
  std::string error;
  std::chrono::steady_clock::time_point at{};
};

// Hears every write, on the thread that writes, at the moment it happened; must not throw, and must not
// block: the next packet of a pair or a burst follows at once.
class TowerWriteListener {
 public:
  virtual ~TowerWriteListener() = default;
  virtual void Wrote(const TowerWrite& write) = 0;
};

// The one writer to the tower: it owns the port, puts every byte on it (packets and the keep-alive byte),
// numbers each write once and tells its listeners. Packets are the link's; the keep-alive is its own, sent
// after a quiet spell and never while it is held (between the halves of a pair).
class TowerWriter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit TowerWriter(std::unique_ptr<TowerPort> port, Clock now = {});
  TowerWriter(TowerWriter&&) noexcept;
  TowerWriter& operator=(TowerWriter&&) noexcept;
  ~TowerWriter();

  // Returns the write's number once the device has taken every byte; IoError otherwise (listeners hear
  // both).
  std::uint64_t Write(std::span<const std::uint8_t> bytes, PacketOrigin origin);

  // Writes the keep-alive byte when nothing has been written for KeepAliveQuiet (or nothing yet), the tower
  // is one that sleeps and the keep-alive is not held. A failed keep-alive is no error of the operator's:
  // the listeners hear it, and the next packet reports its own failure. True when the byte went out.
  bool KeepAwake();
  // The next write opens a run of its own on the air. Robots tell the console's runs apart by the quiet
  // between them; when the line may still be busy with earlier writes, or fell quiet less than RunQuiet ago,
  // SpacerBytes keep-alive bytes go first. They carry no message, so to a robot they are quiet as long as a
  // packet: what follows looks like a run that lost one packet, which a robot's framing already allows for,
  // never like the next half of a pair. A failed spacer is no error of the operator's, as for the
  // keep-alive. True when the spacer went out.
  bool SeparateRun();
  static constexpr std::size_t SpacerBytes = 9;
  static constexpr std::chrono::milliseconds RunQuiet{50};

  // The next write is a stop meant for everyone: it waits, writing nothing, until the line has been silent
  // for StopQuiet. A brickOS receiver that took a damaged byte for the head of a frame of its own swallows
  // every byte until its inter-byte timeout (12 to 14 ms of silence); keep-alive bytes would keep that frame
  // going, silence ends it, so that the stop that follows is heard whole. As long as the spacer, the silence
  // also keeps the stop apart from what went before: its first packet completes more than 90 ms after the
  // last one, which no robot takes for back to back. Returns how long it waited.
  std::chrono::steady_clock::duration QuietForStop();
  static constexpr std::chrono::milliseconds StopQuiet{50};
  // How QuietForStop waits: the thread sleeps, unless a test's clock is to move instead.
  using Sleep = std::function<void(std::chrono::steady_clock::duration)>;
  void SetSleep(Sleep sleep);

  // When the keep-alive is next due; none for a tower that does not sleep.
  std::optional<std::chrono::steady_clock::time_point> KeepAliveDue() const;
  // While held, no keep-alive goes out: a pair whose second half is owed must be finished first.
  void HoldKeepAlive(bool held) { held_ = held; }
  bool KeepAliveHeld() const { return held_; }

  void AddListener(TowerWriteListener& listener);
  void RemoveListener(TowerWriteListener& listener);

  // Writes the tower took so far: the number of the last one.
  std::uint64_t Writes() const { return writes_; }
  std::optional<std::chrono::steady_clock::time_point> LastWrite() const { return lastWrite_; }
  std::chrono::steady_clock::time_point Now() const { return now_(); }

  void Close() { port_.reset(); }
  bool isOpen() const { return port_ != nullptr; }
  // For reading the tower's echo; the writer alone writes to it.
  TowerPort* port() const { return port_.get(); }

 private:
  void Tell(const TowerWrite& write);

  std::unique_ptr<TowerPort> port_;
  Clock now_;
  Sleep sleep_;
  std::uint64_t writes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastWrite_;
  // When the line falls quiet after everything written so far, at 2400 baud 8O1.
  std::optional<std::chrono::steady_clock::time_point> lineQuietAt_;
  bool held_ = false;
  ListenerList<TowerWriteListener> listeners_;
};

}  // namespace vellacorde
