// Preloaded into a test to play a machine without a library installed: every attempt to load a library whose
// name contains MISSING_LIBRARY (fixed when this is built) fails, as it would there, while everything else
// loads as usual. Only loads at run time are refused; what the test program itself links is already there.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) noexcept {
  using Load = void* (*)(const char*, int);
  static const auto load = reinterpret_cast<Load>(::dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::strstr(file, MISSING_LIBRARY) != nullptr) return nullptr;
  return load(file, mode);
}
