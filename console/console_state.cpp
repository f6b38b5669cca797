#include "console/console_state.h"

namespace vellacorde {

std::uint8_t AdvancePulse(PulseState& pulse) {
  if (pulse.PulseLevel < 8) {
    pulse.PulseFalling = !pulse.PulseFalling;
    pulse.PulseLevel = 8;
  }
  if (pulse.PulseLevel > 249) {
    pulse.PulseFalling = !pulse.PulseFalling;
    pulse.PulseLevel = 249;
  }
  pulse.PulseLevel =
      static_cast<std::uint8_t>(pulse.PulseFalling ? pulse.PulseLevel - 7 : pulse.PulseLevel + 7);
  return pulse.PulseLevel;
}

std::array<std::string, 4> StatusLines(const SetControlTable& sets) {
  const auto line = [&](const char* label, InputSet set) {
    const SetControl& c = sets[set];
    std::string text = label;
    text += EffectorText.at(c.effector);
    text += DriveText.at(c.drive);
    return text;
  };
  return {line("Pad One: ", InputSet::PadOne), line("Pad Two: ", InputSet::PadTwo),
          line("Key One: ", InputSet::KeyOne), line("Key Two: ", InputSet::KeyTwo)};
}

void SendMatchTraffic(MatchState& match, CommandState& commands, InfraredLink& link) {
  const auto before = commands.AllianceCommand;
  ComputeCommands(commands);
  for (std::size_t a = 0; a < 2; ++a) {
    if (commands.AllianceCommand[a] != before[a]) match.Owed[a] = true;
  }
  // A packet sent by anyone else since the half pair makes the open pair theirs: automatic traffic keeps out.
  if (match.OpenPairAt != link.PacketsSent()) match.OpenPairAt.reset();
  if (match.OpenPairAt) {
    // Finished at once, even when nobody moved, so that the pairing is never left open by automatic traffic.
    // Alliance One, if still owed, follows next tick.
    link.SendCommand(commands.CommandOf(Alliance::Two));
    match.Owed[1] = false;
    match.OpenPairAt.reset();
    return;
  }
  if (!link.PairComplete() || (!match.Owed[0] && !match.Owed[1])) return;
  link.SendCommand(commands.CommandOf(Alliance::One));
  match.Owed[0] = false;
  match.OpenPairAt = link.PacketsSent();
  link.SendCommand(commands.CommandOf(Alliance::Two));
  match.Owed[1] = false;
  match.OpenPairAt.reset();
}

void SendOwedAllStops(MatchState& match, InfraredLink& link) {
  while (match.OwedAllStops > 0) {
    link.SendCommand(0);
    --match.OwedAllStops;
  }
}

}  // namespace vellacorde
