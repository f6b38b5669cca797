#pragma once

#include <QByteArrayView>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

#include "console/record/record_format.h"

namespace vellacorde {

// An event's match list, as the operator wrote it (docs/event.md): the matches in the file's order.
struct EventFile {
  // The file's name without its folder and last extension: the results file is named after it.
  QString name;
  std::vector<record::EventMatch> matches;

  // Every team of the list, each once, in the order they first appear.
  QStringList Teams() const;
};

// The longest line and the largest file taken: a match list is a few hundred short lines, and anything far
// beyond that is some other file given by mistake.
inline constexpr qsizetype MaxEventLine = 4096;
inline constexpr qsizetype MaxEventFile = 1024 * 1024;
// The longest team name, in characters: the audience display shows it in full.
inline constexpr qsizetype MaxTeamName = 60;

// Reads `text`, the file named `shownName` on error. FileFormatError "NAME:LINE: what is wrong" for the first
// fault found.
EventFile ParseEventFile(QByteArrayView text, const QString& shownName);

// Reads the file at `path`, which is only ever read. FileFormatError as above, or "PATH: reason" when it
// cannot be read at all.
EventFile ReadEventFile(const std::filesystem::path& path);

}  // namespace vellacorde
