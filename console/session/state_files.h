#pragma once

#include <filesystem>

namespace vellacorde {

// $XDG_STATE_HOME/vellacorde, or ~/.local/state/vellacorde: where the match records and the results live. The
// environment's value is taken only when it is an absolute path, as the base directory rules ask.
std::filesystem::path StateDir();

// Every missing folder on the way to `dir`, private to the operator (0700); an existing one is taken as it
// is.
struct MadeFolders {
  // 0, or the error that stopped it (ENOTDIR where something else stands in the way).
  int error = 0;
  // The folder it stopped at.
  std::filesystem::path at;
};
MadeFolders MakePrivateFolders(const std::filesystem::path& dir);

}  // namespace vellacorde
