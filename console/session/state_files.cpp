#include "console/session/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Whether `inner` is `outer` or lies in it, by their components.
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto normalInner = inner.lexically_normal();
  const auto normalOuter = outer.lexically_normal();
  auto i = normalInner.begin();
  for (auto o = normalOuter.begin(); o != normalOuter.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == normalOuter.end()) break;  // a trailing slash
    if (i == normalInner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

MadeFolders MakePrivateFolders(const std::filesystem::path& dir, const std::filesystem::path& ownFrom) {
  std::filesystem::path checkFrom = ownFrom;
  if (checkFrom.empty() && Within(dir, StateDir())) checkFrom = StateDir();
  std::filesystem::path sofar;
  for (const auto& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error != EEXIST || ::stat(sofar.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return {error == EEXIST ? ENOTDIR : error, sofar, {}};
    }
    if (checkFrom.empty() || !Within(sofar, checkFrom)) continue;
    if (st.st_uid != ::geteuid()) return {EPERM, sofar, st.st_uid};
    if ((st.st_mode & S_IWOTH) != 0) return {EPERM, sofar, std::nullopt};
  }
  return {};
}

}  // namespace vellacorde
