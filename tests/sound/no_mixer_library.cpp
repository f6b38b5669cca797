// Preloaded into a test to play a machine without SDL_mixer installed: every attempt to load it fails, as it
// would there, while everything else loads as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) noexcept {
  using Load = void* (*)(const char*, int);
  static const auto load = reinterpret_cast<Load>(::dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::strstr(file, "SDL2_mixer") != nullptr) return nullptr;
  return load(file, mode);
}
