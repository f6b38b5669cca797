#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellacorde::testing {

// A virtual stick the test moves; SDL hands the pads the same device. A named stick is a model of its own:
// its name goes into the GUID that identifies it when there is no port.
class VirtualStick {
 public:
  VirtualStick() : VirtualStick(nullptr) {}
  explicit VirtualStick(const char* name, int buttons = 4);
  ~VirtualStick() { Unplug(); }
  VirtualStick(const VirtualStick&) = delete;
  VirtualStick& operator=(const VirtualStick&) = delete;

  void Axis(int axis, Sint16 value);
  void Button(int button, bool down);
  void Unplug();

 private:
  SDL_JoystickID id_ = -1;
  SDL_Joystick* handle_ = nullptr;
};

// SDL's joystick subsystem, up for as long as the object lives.
class SdlJoysticks {
 public:
  SdlJoysticks();
  ~SdlJoysticks();
  SdlJoysticks(const SdlJoysticks&) = delete;
  SdlJoysticks& operator=(const SdlJoysticks&) = delete;

  bool up() const { return up_; }
  // Why it did not come up.
  const std::string& error() const { return error_; }

 private:
  bool up_ = false;
  std::string error_;
};

// A test on SDL's virtual sticks, skipped where a real joystick is attached, since that would take a virtual
// one's place. Members are destroyed in reverse order and a derived fixture's before these, so whatever the
// test holds lets go of the sticks first, the sticks are unplugged next, and SDL's joysticks go down last. A
// derived SetUp calls this one first and returns when IsSkipped().
class VirtualSticksTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Plugs in `count` more sticks, after those already in `sticks`.
  void Plug(int count);

 private:
  SdlJoysticks sdl_;

 protected:
  std::vector<std::unique_ptr<VirtualStick>> sticks;
};

}  // namespace vellacorde::testing
