#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/packet.h"
#include "core/tower_port.h"
#include "core/tower_writer.h"

namespace vellacorde {

// One packet the link tried to put on the air: written whole (with the tower writer's number for it), or
// failed with the error's text.
struct PacketAttempt {
  Alliance target = Alliance::One;
  CommandValue command = 0;
  PacketOrigin origin = PacketOrigin::Manual;
  bool written = false;
  std::uint64_t number = 0;
  std::string error;
};

// Packets carry no alliance: which alliance one is for follows from its place in the written sequence, One,
// Two, One, Two, and the link keeps that place. It writes through the tower writer it owns, the one way to
// the port.
class InfraredLink {
 public:
  explicit InfraredLink(std::unique_ptr<TowerPort> port, TowerWriter::Clock now = {});

  // Opens the tower by its name ("COM1", or a device path); IoError when it cannot.
  static InfraredLink Open(std::string_view deviceName, TowerWriter::Clock now = {});

  // One packet to the next target; returns the write's number. RangeError for 255 and IoError for a failed
  // write; either way the target and the pairing stay where they were.
  std::uint64_t SendCommand(CommandValue command, PacketOrigin origin = PacketOrigin::Manual);
  void SendManual(const CommandState& state, PacketOrigin origin = PacketOrigin::Manual) {
    SendCommand(state.ManualCommand, origin);
  }
  // Both alliances' commands, One first, but only from a complete pair: a broken pair stays silent.
  void SendAlliancePair(const CommandState& state, PacketOrigin origin = PacketOrigin::Traffic);

  // Gives up a pair whose second half never went out: the next packet opens a new pair for Alliance One.
  // Robots tell pairs apart by the quiet between them, so the half that went out alone is no pair to them.
  void AbandonHalfPair() {
    nextTarget_ = Alliance::One;
    pairComplete_ = true;
  }

  Alliance NextTarget() const { return nextTarget_; }
  // True when the last packet went to Alliance Two, so that the next one opens a new pair.
  bool PairComplete() const { return pairComplete_; }
  // Packets written since start-up.
  std::uint64_t PacketsSent() const { return packetsSent_; }

  // Told of every packet written or failed, with who sent it. One observer: the match, which passes it on.
  void SetObserver(std::function<void(const PacketAttempt&)> observer) { observer_ = std::move(observer); }

  TowerWriter& writer() { return writer_; }
  const TowerWriter& writer() const { return writer_; }
  void Close() { writer_.Close(); }
  bool isOpen() const { return writer_.isOpen(); }
  TowerPort* port() const { return writer_.port(); }

 private:
  TowerWriter writer_;
  Alliance nextTarget_ = Alliance::One;
  bool pairComplete_ = true;
  std::uint64_t packetsSent_ = 0;
  std::function<void(const PacketAttempt&)> observer_;
};

}  // namespace vellacorde
