#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vellacorde::testing {

// A virtual stick the test moves; SDL hands the pads the same device. A named stick is a model of its own:
// its name goes into the GUID that identifies it when there is no port.
class VirtualStick {
 public:
  VirtualStick() : VirtualStick(nullptr) {}
  explicit VirtualStick(const char* name, int buttons = 4) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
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
