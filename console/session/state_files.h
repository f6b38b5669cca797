#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace vellacorde {

// $XDG_STATE_HOME/vellacorde, or ~/.local/state/vellacorde: where the match records and the events live. The
// environment's value is taken only when it is an absolute path, as the base directory rules ask.
std::filesystem::path StateDir();

// Every missing folder on the way to `dir`, private to the operator (0700). A folder that exists already from
// `ownFrom` down (`ownFrom` being `dir` or a folder that holds it) must be one the console could have made:
// the operator's own and not writable by every user, since another user could otherwise put files there for
// the console to take. Without `ownFrom`, that is the state folder when `dir` lies in it, else nothing.
struct MadeFolders {
  // 0, or the error that stopped it (ENOTDIR where something else stands in the way, EPERM for a folder that
  // is not the operator's own).
  int error = 0;
  // The folder it stopped at.
  std::filesystem::path at;
  // For EPERM: the folder's owner when that is another user; else the folder is writable by every user.
  std::optional<uid_t> owner;
};
MadeFolders MakePrivateFolders(const std::filesystem::path& dir, const std::filesystem::path& ownFrom = {});

}  // namespace vellacorde
