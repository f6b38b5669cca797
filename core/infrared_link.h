#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/packet.h"
#include "core/tower_port.h"

namespace vellacorde {

// One packet the link tried to put on the air: written whole, or failed with the error's text.
struct PacketAttempt {
  Alliance target = Alliance::One;
  CommandValue command = 0;
  bool written = false;
  std::string error;
};

// The console's only way to the robots. Packets carry no alliance: which alliance one is for follows from its
// place in the written sequence, One, Two, One, Two, and the link keeps that place.
class InfraredLink {
 public:
  explicit InfraredLink(std::unique_ptr<TowerPort> port);

  // Opens the tower by its name ("COM1", or a device path); IoError when it cannot.
  static InfraredLink Open(std::string_view deviceName);

  // One packet to the next target. RangeError for 255 and IoError for a failed write; either way the target
  // and the pairing stay where they were.
  void SendCommand(CommandValue command);
  void SendManual(const CommandState& state) { SendCommand(state.ManualCommand); }
  // Both alliances' commands, One first, but only from a complete pair: a broken pair stays silent.
  void SendAlliancePair(const CommandState& state);

  Alliance NextTarget() const { return nextTarget_; }
  // True when the last packet went to Alliance Two, so that the next one opens a new pair.
  bool PairComplete() const { return pairComplete_; }
  // Packets written since start-up, so that a caller can tell whether anyone else has sent since it last did.
  std::uint64_t PacketsSent() const { return packetsSent_; }

  // Told of every packet written or failed, whoever sent it. One observer: the match, which passes it on.
  void SetObserver(std::function<void(const PacketAttempt&)> observer) { observer_ = std::move(observer); }

  void Close() { port_.reset(); }
  bool isOpen() const { return port_ != nullptr; }
  TowerPort* port() const { return port_.get(); }

 private:
  std::unique_ptr<TowerPort> port_;
  Alliance nextTarget_ = Alliance::One;
  bool pairComplete_ = true;
  std::uint64_t packetsSent_ = 0;
  std::function<void(const PacketAttempt&)> observer_;
};

}  // namespace vellacorde
