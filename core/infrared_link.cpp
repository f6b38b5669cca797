#include "core/infrared_link.h"

#include "core/errors.h"
#include "core/serial_port.h"

namespace vellacorde {

InfraredLink::InfraredLink(std::unique_ptr<TowerPort> port) : port_(std::move(port)) {}

InfraredLink InfraredLink::Open(std::string_view deviceName) {
  return InfraredLink(std::make_unique<SerialPort>(deviceName));
}

void InfraredLink::SendCommand(CommandValue command) {
  const MessagePacket bytes = BuildPacket(command);
  if (!port_) throw IoError("I/O error: the tower is closed", 0);
  port_->Write(bytes);
  pairComplete_ = nextTarget_ == Alliance::Two;
  nextTarget_ = Other(nextTarget_);
  ++packetsSent_;
}

void InfraredLink::SendAlliancePair(const CommandState& state) {
  if (!pairComplete_) return;
  SendCommand(state.CommandOf(Alliance::One));
  SendCommand(state.CommandOf(Alliance::Two));
}

}  // namespace vellacorde
