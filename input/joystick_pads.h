#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/command.h"

namespace vellacorde {

// The largest x and y positions a pad reports; positions run from 0.
struct PadCaps {
  std::uint16_t wXmax = 65535;
  std::uint16_t wYmax = 65535;
};

// Stick position to drive: back before forward before right before left; 0.3 of the half range about the
// centre is the dead zone, exactly 0.3 inside it.
DriveIndex PadDrive(std::uint16_t x, std::uint16_t y, PadCaps caps);
// Buttons now down (bit 0 is button 1) to effector: button 1 forward, else button 2 reverse, else off.
EffectorIndex PadButtonsEffector(std::uint32_t buttons);

// What the pads tell the main window; pad is 0 for joystick 1 and 1 for joystick 2.
struct PadEvents {
  std::function<void(int pad, std::uint16_t x, std::uint16_t y)> move;
  std::function<void(int pad, std::uint32_t buttons)> buttonDown;
  std::function<void(int pad, std::uint32_t buttons)> buttonUp;
  // The pad was unplugged; its set must come to rest.
  std::function<void(int pad)> removed;
};

// Two joysticks on SDL's joystick subsystem, polled by the caller every capture period. Devices are kept by
// SDL instance id in two slots; a slot keeps its device while it stays attached, and a device plugged in
// later takes the lowest free slot.
class JoystickPads {
 public:
  explicit JoystickPads(PadEvents events);
  ~JoystickPads();
  JoystickPads(const JoystickPads&) = delete;
  JoystickPads& operator=(const JoystickPads&) = delete;

  // Takes the first and second joystick SDL finds as joystick 1 and 2.
  void SetUp();
  // Lets both go.
  void Release();
  // Reads the devices and reports what changed since the last poll, and plug events.
  void Poll();

  bool PadPresent(int pad) const;
  PadCaps Caps(int pad) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellacorde
