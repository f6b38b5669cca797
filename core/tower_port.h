#pragma once

#include <cstdint>
#include <span>

namespace vellacorde {

// Where packets go. The serial tower is the real one; tests put other ports behind the link.
class TowerPort {
 public:
  virtual ~TowerPort() = default;
  // Returns once the device has taken every byte; IoError otherwise.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace vellacorde
