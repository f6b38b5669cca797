/*
 * Fills a table of SDL function pointers at run time rather than through the linker. Get runs Load
 * once and hands every caller the same table; Load opens the library by name and looks each
 * function up by its symbol. The table is given out only when every required function was found,
 * so JoystickPath is the one pointer a caller must test for null.
 */
#include "input/sdl_library.h"

#include <dlfcn.h>

namespace vellacorde {
namespace {

// The cast takes its type from the pointer passed in, so the compiler cannot tell when the symbol
// string names a different function: the two must be kept in step by hand.
template <typename Function>
bool Resolve(void* handle, Function& function, const char* symbol) {
  function = reinterpret_cast<Function>(::dlsym(handle, symbol));
  return function != nullptr;
}

}  // namespace

const SdlLibrary* SdlLibrary::Get() {
  // Initialising a function-local static runs once, and other threads wait for it. A failure is
  // kept too: null stays null until the process ends, with no second try.
  static const SdlLibrary* const library = [] {
    static SdlLibrary loaded;
    return loaded.Load() ? &loaded : nullptr;
  }();
  return library;
}

bool SdlLibrary::Load() {
  // Never unloaded (RTLD_NODELETE): SDL's threads and its libraries' globals are not made to go away while
  // the process lives, and SDL_mixer, loaded later, binds to this same copy by its name.
  void* handle = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return false;
  const bool found =
      Resolve(handle, Delay, "SDL_Delay") && Resolve(handle, InitSubSystem, "SDL_InitSubSystem") &&
      Resolve(handle, QuitSubSystem, "SDL_QuitSubSystem") && Resolve(handle, PollEvent, "SDL_PollEvent") &&
      Resolve(handle, RWFromConstMem, "SDL_RWFromConstMem") && Resolve(handle, SetHint, "SDL_SetHint") &&
      Resolve(handle, JoystickClose, "SDL_JoystickClose") &&
      Resolve(handle, JoystickEventState, "SDL_JoystickEventState") &&
      Resolve(handle, JoystickGetAttached, "SDL_JoystickGetAttached") &&
      Resolve(handle, JoystickGetAxis, "SDL_JoystickGetAxis") &&
      Resolve(handle, JoystickGetButton, "SDL_JoystickGetButton") &&
      Resolve(handle, JoystickGetDeviceInstanceID, "SDL_JoystickGetDeviceInstanceID") &&
      Resolve(handle, JoystickGetGUID, "SDL_JoystickGetGUID") &&
      Resolve(handle, JoystickGetGUIDString, "SDL_JoystickGetGUIDString") &&
      Resolve(handle, JoystickGetSerial, "SDL_JoystickGetSerial") &&
      Resolve(handle, JoystickInstanceID, "SDL_JoystickInstanceID") &&
      Resolve(handle, JoystickName, "SDL_JoystickName") &&
      Resolve(handle, JoystickNumAxes, "SDL_JoystickNumAxes") &&
      Resolve(handle, JoystickNumButtons, "SDL_JoystickNumButtons") &&
      Resolve(handle, JoystickOpen, "SDL_JoystickOpen") &&
      Resolve(handle, JoystickUpdate, "SDL_JoystickUpdate") &&
      Resolve(handle, NumJoysticks, "SDL_NumJoysticks");
  // Pointers found before the missing one stay set, but Get then returns null, so no caller
  // reaches them.
  if (!found) {
    ::dlclose(handle);
    return false;
  }
  Resolve(handle, JoystickPath, "SDL_JoystickPath");
  return true;
}

}  // namespace vellacorde
