#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/command.h"
#include "input/pad_memory.h"
#include "input/pads.h"

namespace vellacorde {

// Two joysticks on SDL's joystick subsystem, polled by the caller every capture period. Which device holds
// which place follows PadPlaces, by the device's port (or model and serial); the places are kept in `memory`
// from one run to the next. Only buttons 1 to 4 count.
class JoystickPads final : public PadDevices {
 public:
  // When SDL's joystick subsystem comes up and the devices are first looked for. Bringing it up takes a while
  // (udev, the HID devices): a program that would rather show its window first has it done at the first poll.
  enum class FirstScan { AtSetUp, AtFirstPoll };

  explicit JoystickPads(PadEvents events = {});
  explicit JoystickPads(PadMemory memory, PadEvents events = {});
  JoystickPads(PadMemory memory, FirstScan firstScan);
  ~JoystickPads() override;
  JoystickPads(const JoystickPads&) = delete;
  JoystickPads& operator=(const JoystickPads&) = delete;

  // Takes the joysticks SDL finds: the remembered ones in their places, the others in SDL's order. With
  // FirstScan::AtFirstPoll, the first set-up is left to the next Poll.
  void SetUp();
  void SetUp(PadEvents events) override;
  // Lets both go.
  void Release() override;
  // Reads the devices and reports what changed since the last poll, and plug events.
  void Poll() override;

  bool PadPresent(int pad) const override;
  PadCaps Caps(int pad) const override;
  std::string PadName(int pad) const override;
  bool RememberedButMissing(int pad) const override;
  void Swap() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellacorde
