#pragma once

#include <SDL.h>

namespace vellacorde {

// SDL, loaded the first time the joysticks or the sound ask for it rather than when the program starts: with
// the sound servers, codecs and display libraries it brings along, loading it took longer than building the
// whole main window, and neither needs it before the window is on the screen. Without the library there are
// no pads and no sound, and everything else works.
class SdlLibrary {
 public:
  // The runtime library's name, as every SDL 2 release installs it.
  static constexpr const char* kName = "libSDL2-2.0.so.0";

  // The library, loaded on the first call; null when it cannot be loaded (not installed, or too old to have
  // every function below). Thread-safe, and kept loaded to the end of the process.
  static const SdlLibrary* Get();

  decltype(&SDL_Delay) Delay = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_PollEvent) PollEvent = nullptr;
  decltype(&SDL_RWFromConstMem) RWFromConstMem = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;

  decltype(&SDL_JoystickClose) JoystickClose = nullptr;
  decltype(&SDL_JoystickEventState) JoystickEventState = nullptr;
  decltype(&SDL_JoystickGetAttached) JoystickGetAttached = nullptr;
  decltype(&SDL_JoystickGetAxis) JoystickGetAxis = nullptr;
  decltype(&SDL_JoystickGetButton) JoystickGetButton = nullptr;
  decltype(&SDL_JoystickGetDeviceInstanceID) JoystickGetDeviceInstanceID = nullptr;
  decltype(&SDL_JoystickGetGUID) JoystickGetGUID = nullptr;
  decltype(&SDL_JoystickGetGUIDString) JoystickGetGUIDString = nullptr;
  decltype(&SDL_JoystickGetSerial) JoystickGetSerial = nullptr;
  decltype(&SDL_JoystickInstanceID) JoystickInstanceID = nullptr;
  decltype(&SDL_JoystickName) JoystickName = nullptr;
  decltype(&SDL_JoystickNumAxes) JoystickNumAxes = nullptr;
  decltype(&SDL_JoystickNumButtons) JoystickNumButtons = nullptr;
  decltype(&SDL_JoystickOpen) JoystickOpen = nullptr;
  decltype(&SDL_JoystickUpdate) JoystickUpdate = nullptr;
  decltype(&SDL_NumJoysticks) NumJoysticks = nullptr;
  // Since SDL 2.24; null before it, where the pads are known by model and serial only.
  const char* (*JoystickPath)(SDL_Joystick*) = nullptr;

 private:
  SdlLibrary() = default;
  bool Load();
};

}  // namespace vellacorde
