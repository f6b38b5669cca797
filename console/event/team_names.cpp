#include "console/event/team_names.h"

#include <QChar>
#include <QList>
#include <QTextBoundaryFinder>

namespace vellacorde {

namespace {

constexpr char32_t ZeroWidthNonJoiner = 0x200C;
constexpr char32_t ZeroWidthJoiner = 0x200D;
constexpr char32_t LeftToRightMark = 0x200E;
constexpr char32_t RightToLeftMark = 0x200F;
constexpr char32_t ArabicLetterMark = 0x061C;

bool IsDirectionMark(char32_t c) {
  return c == LeftToRightMark || c == RightToLeftMark || c == ArabicLetterMark;
}

// Invisible, but needed: Persian and the Indic scripts write with the joiners, emoji sequences join with ZWJ,
// and a name in a right-to-left script beside Latin digits may need a mark to read right.
bool IsNeededFormat(char32_t c) {
  return c == ZeroWidthNonJoiner || c == ZeroWidthJoiner || IsDirectionMark(c);
}

bool IsTag(char32_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
}

QString CodePoint(char32_t c) {
  return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
}

}  // namespace

QString TidyTeamName(const QString& name) {
  return name.simplified().normalized(QString::NormalizationForm_C);
}

QString TeamKey(const QString& name) {
  QString kept;
  for (const char32_t c : name.toUcs4()) {
    if (!IsDirectionMark(c)) kept.append(QString::fromUcs4(&c, 1));
  }
  // Folding can leave a sequence that composes differently (a folded capital with its accent): compose again.
  return TidyTeamName(TidyTeamName(kept).toCaseFolded());
}

qsizetype VisibleLength(const QString& name) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

std::optional<QString> TeamNameProblem(const QString& name) {
  bool visible = false;
  // By code point: a tag character is two UTF-16 units, neither of which is a format character on its own.
  for (const char32_t c : name.toUcs4()) {
    const QChar::Category category = QChar::category(c);
    if (IsTag(c)) {
      return QStringLiteral("a team name with an invisible tag character (%1)").arg(CodePoint(c));
    }
    if (category == QChar::Other_Control || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate) {
      return QStringLiteral("a team name with a control character (%1)").arg(CodePoint(c));
    }
    if (category == QChar::Other_Format && !IsNeededFormat(c)) {
      return QStringLiteral("a team name with an invisible character (%1)").arg(CodePoint(c));
    }
    if (!IsNeededFormat(c) && !QChar::isSpace(c)) visible = true;
  }
  if (!name.isEmpty() && !visible) return QStringLiteral("a team name of invisible characters only");
  if (VisibleLength(name) > MaxTeamName) {
    return QStringLiteral("a team name longer than %1 characters").arg(MaxTeamName);
  }
  return std::nullopt;
}

}  // namespace vellacorde
