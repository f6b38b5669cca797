#include "console/session/state_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vellacorde {

std::filesystem::path StateDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && home[0] == '/' ? home : "/") / ".local" / "state";
  }
  return base / "vellacorde";
}

MadeFolders MakePrivateFolders(const std::filesystem::path& dir) {
  std::filesystem::path sofar;
  for (const auto& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(sofar.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return {error == EEXIST ? ENOTDIR : error, sofar};
  }
  return {};
}

}  // namespace vellacorde
