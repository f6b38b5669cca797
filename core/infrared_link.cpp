#include "core/infrared_link.h"

#include "core/errors.h"
#include "core/serial_port.h"

namespace vellacorde {

InfraredLink::InfraredLink(std::unique_ptr<TowerPort> port, TowerWriter::Clock now)
    : writer_(std::move(port), std::move(now)) {}

InfraredLink InfraredLink::Open(std::string_view deviceName, TowerWriter::Clock now) {
  return InfraredLink(std::make_unique<SerialPort>(deviceName), std::move(now));
}

std::uint64_t InfraredLink::SendCommand(CommandValue command, PacketOrigin origin) {
  const MessagePacket bytes = BuildPacket(command);
  std::uint64_t number = 0;
  try {
    number = writer_.Write(bytes, origin);
  } catch (const IoError& error) {
    if (observer_) observer_({nextTarget_, command, origin, false, 0, error.what()});
    throw;
  }
  pairComplete_ = nextTarget_ == Alliance::Two;
  nextTarget_ = Other(nextTarget_);
  ++packetsSent_;
  if (observer_) observer_({Other(nextTarget_), command, origin, true, number, {}});
  return number;
}

void InfraredLink::SendAlliancePair(const CommandState& state, PacketOrigin origin) {
  if (!pairComplete_) return;
  SendCommand(state.CommandOf(Alliance::One), origin);
  SendCommand(state.CommandOf(Alliance::Two), origin);
}

}  // namespace vellacorde
