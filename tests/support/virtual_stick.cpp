/*
 * Attaches virtual joysticks to SDL, feeds them axis and button values, and detaches them again. A
 * stick can be built only while the joystick subsystem is up, so the fixture holds the subsystem
 * and checks it in SetUp before Plug adds sticks. Failures throw in the constructor and are gtest
 * assertions elsewhere.
 */
#include "tests/support/virtual_stick.h"

#include <stdexcept>

namespace vellacorde::testing {

VirtualStick::VirtualStick(const char* name, int buttons) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) throw std::runtime_error(SDL_GetError());
  // The index may shift when devices change; the instance id stays, and Unplug searches by it.
  id_ = SDL_JoystickGetDeviceInstanceID(index);
  handle_ = SDL_JoystickOpen(index);
  if (handle_ == nullptr) throw std::runtime_error(SDL_GetError());
}

void VirtualStick::Axis(int axis, Sint16 value) {
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(handle_, axis, value), 0);
}

void VirtualStick::Button(int button, bool down) {
  ASSERT_EQ(SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0), 0);
}

void VirtualStick::Unplug() {
  // A null handle means already unplugged, so the destructor may follow an explicit call.
  if (handle_ == nullptr) return;
  // Detaching goes by device index, which shifts as devices come and go.
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    if (SDL_JoystickGetDeviceInstanceID(index) == id_) SDL_JoystickDetachVirtual(index);
  }
  SDL_JoystickClose(handle_);
  handle_ = nullptr;
}

SdlJoysticks::SdlJoysticks() : up_(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
  if (!up_) error_ = SDL_GetError();
}

SdlJoysticks::~SdlJoysticks() {
  if (up_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualSticksTest::SetUp() {
  ASSERT_TRUE(sdl_.up()) << sdl_.error();
  if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
}

void VirtualSticksTest::Plug(int count) {
  for (int i = 0; i < count; ++i) sticks.push_back(std::make_unique<VirtualStick>());
}

}  // namespace vellacorde::testing
