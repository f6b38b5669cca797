#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/command.h"
#include "input/pads.h"

namespace vellacorde {

// Two joysticks on SDL's joystick subsystem, polled by the caller every capture period. Devices are kept by
// SDL instance id in two slots; a slot keeps its device while it stays attached, and a device plugged in
// later takes the lowest free slot.
class JoystickPads final : public PadDevices {
 public:
  explicit JoystickPads(PadEvents events = {});
  ~JoystickPads() override;
  JoystickPads(const JoystickPads&) = delete;
  JoystickPads& operator=(const JoystickPads&) = delete;

  // Takes the first and second joystick SDL finds as joystick 1 and 2.
  void SetUp();
  void SetUp(PadEvents events) override;
  // Lets both go.
  void Release() override;
  // Reads the devices and reports what changed since the last poll, and plug events.
  void Poll() override;

  bool PadPresent(int pad) const override;
  PadCaps Caps(int pad) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellacorde
