#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vellacorde::testing {

// A virtual stick the test moves; SDL hands the pads the same device.
class VirtualStick {
 public:
  VirtualStick() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    if (index < 0) throw std::runtime_error(SDL_GetError());
    id_ = SDL_JoystickGetDeviceInstanceID(index);
    handle_ = SDL_JoystickOpen(index);
    if (handle_ == nullptr) throw std::runtime_error(SDL_GetError());
  }
  ~VirtualStick() { Unplug(); }
  VirtualStick(const VirtualStick&) = delete;
  VirtualStick& operator=(const VirtualStick&) = delete;

  void Axis(int axis, Sint16 value) { ASSERT_EQ(SDL_JoystickSetVirtualAxis(handle_, axis, value), 0); }
  void Button(int button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0), 0);
  }
  void Unplug() {
    if (handle_ == nullptr) return;
    // Detaching goes by device index, which shifts as devices come and go.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
      if (SDL_JoystickGetDeviceInstanceID(index) == id_) SDL_JoystickDetachVirtual(index);
    }
    SDL_JoystickClose(handle_);
    handle_ = nullptr;
  }

 private:
  SDL_JoystickID id_ = -1;
  SDL_Joystick* handle_ = nullptr;
};

}  // namespace vellacorde::testing
