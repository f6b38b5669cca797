#pragma once

// A pseudo-terminal for tests and the benchmark: the code under test opens the far end by its path, the test
// reads what arrives at the near end (or closes it to make writes fail).

#include <fcntl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/packet.h"
#include "tests/support/unique_fd.h"

namespace vellacorde::testing {

class PseudoTerminal {
 public:
  // The near end's line as the system opens it, or raw as a real tower's reader sets its own. Both ends are
  // read without waiting.
  enum class Master { AsOpened, Raw };

  explicit PseudoTerminal(Master master = Master::AsOpened);

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_.get(); }
  void CloseMaster() { master_.reset(); }

  // A descriptor of the test's own on the far end, for reading back its settings.
  UniqueFd OpenSlave(int flags = O_RDWR) const;

  // What the far end has written, until `want` bytes have come or nothing more arrives within `quiet`.
  std::vector<std::uint8_t> Read(std::size_t want,
                                 std::chrono::milliseconds quiet = std::chrono::milliseconds(1000)) const;

  // Whatever is waiting now, without waiting for more. It is also kept in received(), so that a caller that
  // drains often to keep the line from filling can judge the whole stream at the end.
  std::vector<std::uint8_t> Drain();
  // Drains until received() holds `total` bytes, or nothing more arrives within `quiet`.
  void WaitFor(std::size_t total, std::chrono::milliseconds quiet = std::chrono::milliseconds(1000));
  // Everything Drain and WaitFor have taken so far; the other reads leave it alone.
  const std::vector<std::uint8_t>& received() const { return received_; }

  // Everything written so far: the terminal layer hands bytes over a moment after the write returns, so this
  // waits briefly for the first of them.
  std::vector<std::uint8_t> ReadAvailable() const;

  // The message bytes of the packets written since the last call, keep-alive bytes between them skipped;
  // any malformed packet fails the test.
  std::vector<MessageValue> ReadMessages();

 private:
  UniqueFd master_;
  std::string slavePath_;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> received_;
};

}  // namespace vellacorde::testing
