#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <filesystem>
#include <map>
#include <vector>

#include "console/event/team_names.h"
#include "console/session/event_match.h"

namespace vellacorde {

// An event's match list, as the operator wrote it (docs/event.md): the matches in the file's order.
struct EventFile {
  // The file's name without its folder and last extension: the event is named after it.
  QString name;
  // Each team under the spelling of its first appearance: a team written twice alike (TeamKey) is one team.
  std::vector<EventMatch> matches;
  // The line each match is on, by its number.
  std::map<int, int> lines;
  // SHA-256 of the file's bytes: whether the list changed since an event read it.
  QByteArray digest;

  // Every team of the list, each once, in the order they first appear.
  QStringList Teams() const;
};

// The longest line and the largest file taken: a match list is a few hundred short lines, and anything far
// beyond that is some other file given by mistake.
inline constexpr qsizetype MaxEventLine = 4096;
inline constexpr qsizetype MaxEventFile = 1024 * 1024;

// Reads `text`, the file named `shownName` on error. FileFormatError "NAME:LINE: what is wrong" for the first
// fault found.
EventFile ParseEventFile(QByteArrayView text, const QString& shownName);

// Reads the file at `path`, which is only ever read. FileFormatError as above, or "PATH: reason" when it
// cannot be read at all.
EventFile ReadEventFile(const std::filesystem::path& path);

}  // namespace vellacorde
