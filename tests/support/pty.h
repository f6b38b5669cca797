#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/command.h"

namespace vellacorde::testing {

// A pseudo-terminal standing in for the tower: the link writes to its slave, the test reads the master.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  // Everything written so far that has not been read yet.
  std::vector<std::uint8_t> ReadAvailable();
  // The message bytes of the packets written so far; fails the test on any malformed packet.
  std::vector<MessageValue> ReadMessages();
  // The far end goes away: writes to the slave fail from now on.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace vellacorde::testing
