#pragma once

#include <QString>
#include <optional>

namespace vellacorde {

// The longest team name, in characters as a reader counts them: the audience display shows it in full.
inline constexpr qsizetype MaxTeamName = 60;

// A name as the console keeps it: blanks at its ends dropped, each run of blanks inside it one blank, and
// composed (NFC), so that a name typed with a combining accent and one typed with the accented letter are
// stored alike.
QString TidyTeamName(const QString& name);

// What makes two spellings one team: the tidied name, case folded, without the direction marks (which change
// how a line is laid out, not the letters). "Café" typed either way and "CAFÉ  " are one team.
QString TeamKey(const QString& name);

// The characters of `name` as a reader sees them: grapheme clusters, so that an accent on its letter, an
// emoji sequence joined by ZWJ or a flag counts once.
qsizetype VisibleLength(const QString& name);

// Why a tidied name cannot be a team's name, or nothing when it can. Refused: control characters, line and
// paragraph separators, invisible format characters (bidirectional overrides and isolates, zero-width spaces,
// soft hyphens) and the invisible tag characters of U+E0000 to U+E007F, a name of nothing visible, and more
// than MaxTeamName characters. Taken: the joiners that scripts and emoji sequences need (ZWNJ, ZWJ) and the
// left-to-right, right-to-left and Arabic letter marks.
std::optional<QString> TeamNameProblem(const QString& name);

}  // namespace vellacorde
