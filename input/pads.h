#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
  // Another pad, or none, holds this place now (plugged, unplugged, swapped): its set rests until the new
  // pad tells where its stick stands, and what the window shows of the place is out of date.
  std::function<void(int pad)> placeChanged;
};

// The two joysticks, as the main window sees them: taken when it starts, read every capture period, let go
// when it closes. Events are only reported from Poll, on the caller's thread.
class PadDevices {
 public:
  virtual ~PadDevices() = default;
  // Takes the pads and reports their events from now on.
  virtual void SetUp(PadEvents events) = 0;
  virtual void Release() = 0;
  virtual void Poll() = 0;
  virtual bool PadPresent(int pad) const = 0;
  virtual PadCaps Caps(int pad) const = 0;
  // The name the pad in this place gives itself; empty when the place is free.
  virtual std::string PadName(int pad) const = 0;
  // The place remembers a pad and none is in it: the pad a driver used here before is not plugged in. A pad
  // layer that remembers nothing never misses one.
  virtual bool RememberedButMissing(int /*pad*/) const { return false; }
  // Exchanges the pads of joystick 1 and joystick 2, and what is remembered of their places.
  virtual void Swap() = 0;
};

}  // namespace vellacorde
