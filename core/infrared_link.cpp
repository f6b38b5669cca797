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
  try {
    if (!port_) throw IoError("I/O error: the tower is closed", 0);
    port_->Write(bytes);
  } catch (const IoError& error) {
    if (observer_) observer_({nextTarget_, command, false, error.what()});
    throw;
  }
  pairComplete_ = nextTarget_ == Alliance::Two;
  nextTarget_ = Other(nextTarget_);
  ++packetsSent_;
  if (observer_) observer_({Other(nextTarget_), command, true, {}});
}

void InfraredLink::SendAlliancePair(const CommandState& state) {
  if (!pairComplete_) return;
  SendCommand(state.CommandOf(Alliance::One));
  SendCommand(state.CommandOf(Alliance::Two));
}

}  // namespace vellacorde
