#include "console/windows/audience_display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vellacorde {

namespace {

const QColor Paper(255, 255, 255);
const QColor Ink(0, 0, 0);
// Each alliance's colour, dark enough to read from the back of a hall on white.
const std::array<QColor, 2> AllianceColour{QColor(190, 20, 30), QColor(20, 60, 190)};
const std::array<const char*, 2> AllianceTitle{"Alliance One", "Alliance Two"};
// Layouts kept before the cache starts afresh: far more than the texts of any view, and a bound on a day of
// messages and matches.
constexpr qsizetype MostLayouts = 4000;
// The pictures of the lines kept: a few full 4K screens' worth.
constexpr qint64 MostPicturePixels = 4LL * 3840 * 2160;
// Room around a line's ink in its picture, for the antialiased edge.
constexpr int Pad = 2;

QFont BoldSans(double size = 0) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Bold);
  // Qt refuses (and says so on stderr, every time) a pixel size below 1.
  if (size > 0) font.setPixelSize(std::max(1, static_cast<int>(size)));
  return font;
}

// The blank-separated words of `text` in `count` lines of about equal length.
QStringList Balanced(const QStringList& words, int count) {
  qsizetype total = 0;
  for (const QString& w : words) total += w.size() + 1;
  QStringList lines;
  QString line;
  qsizetype done = 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const qsizetype left = words.size() - i;
    const int linesLeft = count - static_cast<int>(lines.size());
    // A new line once this one holds its share, keeping a word for each line still to come.
    const double share = static_cast<double>(total) * (static_cast<double>(lines.size()) + 1) / count;
    if (!line.isEmpty() && linesLeft > 1 &&
        (static_cast<double>(done + words[i].size() / 2) > share || left < linesLeft)) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.isEmpty()) line += u' ';
    line += words[i];
    done += words[i].size() + 1;
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

QString MatchTitle(int number) {
  return QStringLiteral("Match %1").arg(number);
}

QString RankText(std::optional<int> rank) {
  return rank ? QStringLiteral("Rank %1").arg(*rank) : QString();
}

}  // namespace

double AudienceDisplay::TextFloor(double height) {
  return std::max(12.0, std::round(height / 40));
}

QRectF AudienceDisplay::InkAtThousand(const QString& text) {
  const auto at = inks_.constFind(text);
  if (at != inks_.cend()) return *at;
  if (inks_.size() > MostLayouts) inks_.clear();
  const QRectF ink = QFontMetricsF(BoldSans(1000)).tightBoundingRect(text);
  inks_.insert(text, ink);
  return ink;
}

// The pixel size at which `text` fills `area` by its ink (digits then use the height the font keeps for
// accents and descenders), at most `largest`; 0 when there is no room or no ink.
double AudienceDisplay::FittedSize(const QString& text, const QSizeF& area, double largest) {
  if (text.isEmpty() || area.width() <= 0 || area.height() <= 0) return 0;
  const QRectF ink = InkAtThousand(text);
  if (ink.width() <= 0 || ink.height() <= 0) return 0;
  // A little under the exact fit: hinting at the smaller size may widen the ink by a pixel.
  const double scale = std::min(area.width() / ink.width(), area.height() / ink.height()) * 0.98;
  return std::min(largest, std::max(1.0, std::floor(1000 * scale)));
}

const AudienceDisplay::Layout& AudienceDisplay::LayOut(const QString& text, const QSizeF& area,
                                                       double largest, int maxLines, double smallest) {
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|")
                          .arg(area.width())
                          .arg(area.height())
                          .arg(largest)
                          .arg(maxLines)
                          .arg(smallest) +
                      text;
  const auto at = layouts_.constFind(key);
  if (at != layouts_.cend()) return *at;
  if (layouts_.size() > MostLayouts) layouts_.clear();

  Layout best{{text}, FittedSize(text, area, largest), {}};
  // Broken at blanks, each line gets its share of the height and may come out larger: taken when it is
  // clearly larger, so that a name that fits on one line stays on one.
  const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
  for (int count = 2; count <= std::min<qsizetype>(maxLines, words.size()); ++count) {
    const QStringList lines = Balanced(words, count);
    const QSizeF slot(area.width(), area.height() / static_cast<double>(lines.size()));
    double size = largest;
    for (const QString& line : lines) size = std::min(size, FittedSize(line, slot, largest));
    if (size > best.size * 1.1) best = {lines, size, {}};
  }
  const double floor = std::max(TextFloor(height()), std::floor(std::min(smallest, largest)));
  if (best.size < floor && !text.isEmpty()) {
    // Too long for its place even on several lines: at the floor, as many lines as the place holds, the
    // last cut short with an ellipsis. A name with no blank is cut, never squeezed to a thread.
    const QFontMetricsF metrics(BoldSans(floor));
    const int room = std::clamp(static_cast<int>(area.height() / (metrics.height() * 0.95)), 1, maxLines);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < words.size(); ++i) {
      const QString longer = line.isEmpty() ? words[i] : line + u' ' + words[i];
      if (line.isEmpty() || metrics.horizontalAdvance(longer) <= area.width() ||
          static_cast<int>(lines.size()) + 1 >= room) {
        line = longer;
      } else {
        lines.push_back(line);
        line = words[i];
      }
    }
    lines.push_back(line);
    for (QString& l : lines) l = metrics.elidedText(l, Qt::ElideRight, area.width());
    best = {lines, floor, {}};
  }
  const QFontMetricsF metrics(BoldSans(best.size));
  for (const QString& line : best.lines) best.inks.push_back(metrics.tightBoundingRect(line));
  return *layouts_.insert(key, best);
}

const AudienceDisplay::Picture& AudienceDisplay::PictureOf(const QString& line, const QFont& font,
                                                           const QColor& colour) {
  const QString key = QStringLiteral("%1|%2|").arg(font.pixelSize()).arg(colour.rgba()) + line;
  const auto at = pictures_.constFind(key);
  if (at != pictures_.cend()) return *at;
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(line);
  const QSize size(static_cast<int>(std::ceil(ink.width())) + 2 * Pad,
                   static_cast<int>(std::ceil(ink.height())) + 2 * Pad);
  if (picturePixels_ > MostPicturePixels) {
    pictures_.clear();
    picturePixels_ = 0;
  }
  Picture picture{QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied),
                  QPointF(Pad - ink.left(), Pad - ink.top())};
  picture.image.fill(Qt::transparent);
  {
    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(picture.origin, line);
  }
  picturePixels_ += static_cast<qint64>(size.width()) * size.height();
  return *pictures_.insert(key, picture);
}

void AudienceDisplay::Stamp(QPainter& p, const QString& line, const QFont& font, const QColor& colour,
                            QPointF origin) {
  // A number (the countdown, a score, a break's minutes) is stamped a character at a time: the clock's next
  // second is then pictures already made, where a new picture of a screen-high number took several frames.
  const bool number = line.size() > 1 && std::all_of(line.begin(), line.end(), [](QChar c) {
                        return (c >= u'0' && c <= u'9') || c == u':' || c == u'+' || c == u'-';
                      });
  if (number) {
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < line.size(); ++i) {
      Stamp(p, line.mid(i, 1), font, colour, origin + QPointF(metrics.horizontalAdvance(line.left(i)), 0));
    }
    return;
  }
  const Picture& picture = PictureOf(line, font, colour);
  // Whole pixels, so that the picture is copied rather than resampled.
  p.drawImage(
      QPointF(std::round(origin.x() - picture.origin.x()), std::round(origin.y() - picture.origin.y())),
      picture.image);
}

void AudienceDisplay::DrawText(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align,
                               const QColor& colour, double largest, int maxLines, double smallest) {
  if (text.isEmpty() || area.width() <= 0 || area.height() <= 0) return;
  const Layout& layout = LayOut(text, area.size(), largest, maxLines, smallest);
  if (layout.size <= 0) return;
  const QFont font = BoldSans(layout.size);
  const double slot = area.height() / static_cast<double>(layout.lines.size());
  for (qsizetype i = 0; i < layout.lines.size(); ++i) {
    const QRectF& ink = layout.inks[static_cast<std::size_t>(i)];
    const QRectF place(area.left(), area.top() + slot * static_cast<double>(i), area.width(), slot);
    // Placed by its ink: left, centred or right, always centred upright in its line's slot.
    double x = place.center().x() - ink.center().x();
    if (align & Qt::AlignLeft) x = place.left() - ink.left();
    if (align & Qt::AlignRight) x = place.right() - ink.right();
    const QPointF origin(x, place.center().y() - ink.center().y());
    Stamp(p, layout.lines[i], font, colour, origin);
    drawn_.push_back({layout.lines[i], ink.translated(origin), layout.size});
  }
}

AudienceDisplay::AudienceDisplay(Session& session, QWidget* keyboardOwner)
    : QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      session_(session),
      keyboardOwner_(keyboardOwner),
      placement_(*this, keyboardOwner),
      director_(session.clock()) {
  setObjectName("AudienceDisplay");
  setWindowTitle("Vellacorde Audience Display");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The console ends with its main window, whatever the room is still looking at.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(AudiencePlacement::WindowedSize);
  stepTimer_.setInterval(250);
  connect(&stepTimer_, &QTimer::timeout, this, &AudienceDisplay::StepBreak);
  director_.OnChange([this] {
    update();
    Follow();
  });
  session_.match().AddListener(director_);
  session_.AddListener(director_);
}

AudienceDisplay::~AudienceDisplay() {
  session_.RemoveListener(director_);
  session_.match().RemoveListener(director_);
}

bool AudienceDisplay::ShowFullScreenOn(QScreen* screen) {
  return placement_.ShowFullScreenOn(screen);
}

void AudienceDisplay::ShowWindowed() {
  placement_.ShowWindowed();
}

void AudienceDisplay::ToggleFullScreen() {
  placement_.ToggleFullScreen();
}

void AudienceDisplay::ShowAsBefore() {
  placement_.ShowAsBefore();
}

void AudienceDisplay::SetEventMatch(const std::optional<EventMatch>& match) {
  director_.SetEventMatch(match);
}

void AudienceDisplay::SetMatchList(const std::vector<ScheduledMatch>& schedule) {
  std::vector<EventMatch> list;
  list.reserve(schedule.size());
  for (const ScheduledMatch& m : schedule) list.push_back(m.match);
  director_.SetMatchList(std::move(list));
}

void AudienceDisplay::SetLastResult(const std::optional<MatchResult>& result) {
  director_.SetLastResult(result);
}

void AudienceDisplay::SetStandings(std::vector<Standing> standings) {
  director_.SetStandings(std::move(standings));
}

void AudienceDisplay::SetMode(Mode mode) {
  director_.Pick(mode);
}

void AudienceDisplay::StartBreak(std::chrono::seconds length, std::function<void()> ended) {
  director_.StartBreak(length, std::move(ended));
}

void AudienceDisplay::ShowMessage(const QString& text) {
  director_.ShowMessage(text);
}

void AudienceDisplay::StepBreak() {
  director_.Step();
  Follow();
}

void AudienceDisplay::Follow() {
  if (director_.Timed() && !stepTimer_.isActive()) stepTimer_.start();
  if (!director_.Timed()) stepTimer_.stop();
}

void AudienceDisplay::resizeEvent(QResizeEvent* event) {
  // Laid out for the old size: every place has changed.
  layouts_.clear();
  pictures_.clear();
  picturePixels_ = 0;
  QWidget::resizeEvent(event);
}

void AudienceDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawn_.clear();
  const Mode mode = director_.view();
  if (mode == Mode::Blank) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.fillRect(rect(), Paper);
  switch (mode) {
    case Mode::Clock:
      PaintClock(p, director_.countdownText(), director_.stateText());
      break;
    case Mode::GetReady:
      PaintClock(p, QStringLiteral("Get Ready"), QString());
      break;
    case Mode::Ended:
      PaintClock(p, director_.endedText(), QString());
      break;
    case Mode::NextMatch:
      PaintNextMatch(p);
      break;
    case Mode::LastResult:
      PaintLastResult(p);
      break;
    case Mode::Standings:
      PaintStandings(p);
      break;
    case Mode::Break:
      PaintBreak(p);
      break;
    case Mode::Message:
      PaintMessage(p);
      break;
    case Mode::Blank:
      break;
  }
}

void AudienceDisplay::PaintClock(QPainter& p, const QString& headline, const QString& state) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.03;
  const double inner = w - 2 * margin;
  double top = margin;
  const std::optional<EventMatch>& match = director_.eventMatch();
  // The match's number on a band of its own above everything, as large as the teams or larger, so that it
  // never crowds the first team on a 4:3 screen.
  const double teamLine = h * 0.05;
  if (match) {
    DrawText(p, MatchTitle(match->number), QRectF(margin, top, inner, h * 0.075), Qt::AlignHCenter, Ink,
             h * 0.075, 1);
    top += h * 0.085;
  }
  const double band = h * 0.075;
  const double side = inner * 0.46;
  for (std::size_t a = 0; a < 2; ++a) {
    const QRectF area(a == 0 ? margin : w - margin - side, top, side, band);
    DrawText(p, QString::fromUtf8(AllianceTitle[a]), area, a == 0 ? Qt::AlignLeft : Qt::AlignRight,
             AllianceColour[a], band, 1);
  }
  top += band;
  if (match) {
    const QRectF teams(margin, top + h * 0.01, inner, teamLine * 2.4);
    for (std::size_t a = 0; a < 2; ++a) {
      const QStringList& list = match->teams[a];
      const double line = teams.height() / 2;
      for (qsizetype i = 0; i < list.size(); ++i) {
        const QRectF area(a == 0 ? teams.left() : teams.right() - side, teams.top() + i * line, side,
                          line * 0.92);
        DrawText(p, list[i], area, a == 0 ? Qt::AlignLeft : Qt::AlignRight, AllianceColour[a], teamLine, 2);
      }
    }
    top = teams.bottom();
  }
  const QRectF stateArea(margin, h - margin - band, inner, band);
  if (!state.isEmpty() && state != headline) {
    DrawText(p, state, stateArea.adjusted(w * 0.28, 0, -w * 0.28, 0), Qt::AlignHCenter, Ink, band, 1);
  }
  // A robot the operator holds at rest, in its alliance's corner, so the room knows why it stands still.
  const RobotFlags held = director_.held();
  for (std::size_t a = 0; a < 2; ++a) {
    const bool low = held[2 * a];
    const bool high = held[2 * a + 1];
    if (!low && !high) continue;
    const QString text = low && high ? QStringLiteral("LowBot, HighBot held")
                         : low       ? QStringLiteral("LowBot held")
                                     : QStringLiteral("HighBot held");
    const double corner = inner * 0.26;
    const QRectF area(a == 0 ? stateArea.left() : stateArea.right() - corner, stateArea.top(), corner, band);
    DrawText(p, text, area, a == 0 ? Qt::AlignLeft : Qt::AlignRight, AllianceColour[a], band, 2);
  }
  const double gap = h * 0.03;
  const QRectF headlineArea(margin, top + gap, inner, stateArea.top() - gap - top - gap);
  // Every count of as many digits at one size, that of the widest: the clock keeps still from one second to
  // the next, and its digits' pictures serve every second.
  double largest = 1e9;
  if (!headline.isEmpty() &&
      std::all_of(headline.begin(), headline.end(), [](QChar c) { return c.isDigit(); }))
    largest = FittedSize(QString(headline.size(), u'8'), headlineArea.size(), largest);
  DrawText(p, headline, headlineArea, Qt::AlignHCenter, Ink, largest, 2);
}

void AudienceDisplay::PaintTeams(QPainter& p, const EventMatch& match, const QRectF& area, double largest,
                                 bool ranks) {
  const double gap = area.width() * 0.04;
  const double column = (area.width() - gap) / 2;
  const double titleBand = area.height() * 0.2;
  for (std::size_t a = 0; a < 2; ++a) {
    const double left = area.left() + static_cast<double>(a) * (column + gap);
    DrawText(p, QString::fromUtf8(AllianceTitle[a]), QRectF(left, area.top(), column, titleBand * 0.8),
             Qt::AlignHCenter, AllianceColour[a], titleBand * 0.8, 1);
    const QStringList& list = match.teams[a];
    const double slot = (area.height() - titleBand) / 2;
    for (qsizetype i = 0; i < list.size(); ++i) {
      const double y = area.top() + titleBand + static_cast<double>(i) * slot;
      const std::optional<int> rank = ranks ? director_.RankOf(list[i]) : std::nullopt;
      const double nameHeight = rank ? slot * 0.68 : slot * 0.9;
      DrawText(p, list[i], QRectF(left, y, column, nameHeight), Qt::AlignHCenter, AllianceColour[a], largest,
               3);
      if (rank) {
        DrawText(p, RankText(rank), QRectF(left, y + slot * 0.7, column, slot * 0.22), Qt::AlignHCenter, Ink,
                 slot * 0.22, 1);
      }
    }
  }
}

void AudienceDisplay::PaintNextMatch(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  const std::optional<EventMatch> next = director_.nextMatch();
  if (!next) {
    // Picked by hand after the last match of the list.
    DrawText(p, QStringLiteral("No more matches"), QRectF(margin, h * 0.4, w - 2 * margin, h * 0.12),
             Qt::AlignHCenter, Ink);
    return;
  }
  DrawText(p, QStringLiteral("Next: ") + MatchTitle(next->number),
           QRectF(margin, margin, w - 2 * margin, h * 0.13), Qt::AlignHCenter, Ink, h * 0.13, 1);
  PaintTeams(p, *next, QRectF(margin, margin + h * 0.2, w - 2 * margin, h - 2 * margin - h * 0.2), h * 0.09,
             true);
}

void AudienceDisplay::PaintLastResult(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  const std::optional<MatchResult>& last = director_.lastResult();
  if (!last) {
    DrawText(p, QStringLiteral("No result yet"), QRectF(margin, h * 0.4, w - 2 * margin, h * 0.12),
             Qt::AlignHCenter, Ink);
    return;
  }
  const MatchResult& r = *last;
  DrawText(p, MatchTitle(r.match.number) + QStringLiteral(" result"),
           QRectF(margin, margin, w - 2 * margin, h * 0.11), Qt::AlignHCenter, Ink, h * 0.11, 1);
  const double gap = (w - 2 * margin) * 0.04;
  const double column = (w - 2 * margin - gap) / 2;
  for (std::size_t a = 0; a < 2; ++a) {
    const double left = margin + static_cast<double>(a) * (column + gap);
    DrawText(p, QString::number(r.score[a]), QRectF(left, h * 0.18, column, h * 0.24), Qt::AlignHCenter,
             AllianceColour[a], h * 0.24, 1);
  }
  // The teams with the ranks this result gave them.
  PaintTeams(p, r.match, QRectF(margin, h * 0.45, w - 2 * margin, h * 0.43), h * 0.06, true);
  const int winner = r.score[0] > r.score[1] ? 0 : r.score[1] > r.score[0] ? 1 : -1;
  const QString verdict = winner < 0 ? QStringLiteral("A tie")
                                     : QString::fromUtf8(AllianceTitle[static_cast<std::size_t>(winner)]) +
                                           QStringLiteral(" wins");
  DrawText(p, verdict, QRectF(margin, h - margin - h * 0.07, w - 2 * margin, h * 0.07), Qt::AlignHCenter,
           winner < 0 ? Ink : AllianceColour[static_cast<std::size_t>(winner)], h * 0.07, 1);
}

void AudienceDisplay::PaintStandings(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  const std::span<const Standing> rows = director_.StandingsPage();
  DrawText(p, QStringLiteral("Standings"), QRectF(margin, margin, w - 2 * margin, h * 0.09), Qt::AlignHCenter,
           Ink, h * 0.09, 1);
  if (rows.empty()) {
    DrawText(p, QStringLiteral("No results yet"), QRectF(margin, h * 0.4, w - 2 * margin, h * 0.12),
             Qt::AlignHCenter, Ink);
    return;
  }
  const double footer = h * 0.05;
  const double top = margin + h * 0.11;
  // A page is always the same number of rows, so that each is as tall on the last page as on the first: a
  // twelfth and a header in what is left, about 1/18 of the screen's height.
  const double row = (h - margin - footer - top) / (AudienceDirector::RowsPerPage + 1);
  // Rank, team, then played, won, lost, tied and the points difference; the name takes what is left.
  const double inner = w - 2 * margin;
  const std::array<double, 7> share{0.08, 0.48, 0.08, 0.08, 0.08, 0.08, 0.12};
  const auto cells = [&](int index, const std::array<QString, 7>& texts, const QColor& colour) {
    double x = margin;
    for (std::size_t c = 0; c < texts.size(); ++c) {
      const double cw = inner * share[c];
      const QRectF cell(x + cw * 0.04, top + index * row + row * 0.12, cw * 0.92, row * 0.76);
      // The names alike down the table: one too long for its cell is cut short, not shrunk.
      DrawText(p, texts[c], cell, c == 1 ? Qt::AlignLeft : Qt::AlignRight, colour, row * 0.55, 1,
               c == 1 ? row * 0.52 : 0);
      x += cw;
    }
  };
  cells(0, {"#", "Team", "P", "W", "L", "T", "+/-"}, Ink);
  int index = 0;
  for (const Standing& s : rows) {
    ++index;
    cells(index,
          {s.rank > 0 ? QString::number(s.rank) : QStringLiteral("-"), s.team, QString::number(s.matches),
           QString::number(s.wins), QString::number(s.losses), QString::number(s.ties),
           QString::asprintf("%+d", s.difference())},
          Ink);
  }
  if (director_.pages() > 1) {
    DrawText(p, QStringLiteral("Page %1 of %2").arg(director_.page() + 1).arg(director_.pages()),
             QRectF(w * 0.3, h - margin - footer, w * 0.4, footer), Qt::AlignHCenter, Ink, footer, 1);
  }
}

void AudienceDisplay::PaintBreak(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  DrawText(p, QStringLiteral("Break"), QRectF(margin, margin, w - 2 * margin, h * 0.1), Qt::AlignHCenter, Ink,
           h * 0.1, 1);
  const std::optional<EventMatch> next = director_.nextMatch();
  const double clockHeight = next ? h * 0.33 : h * 0.6;
  DrawText(p, director_.breakText(), QRectF(margin, h * 0.19, w - 2 * margin, clockHeight), Qt::AlignHCenter,
           Ink, 1e9, 1);
  if (!next) return;
  // What the room waits for, under its countdown.
  const double y = h * 0.19 + clockHeight + h * 0.03;
  DrawText(p, QStringLiteral("Next: ") + MatchTitle(next->number),
           QRectF(margin, y, w - 2 * margin, h * 0.07), Qt::AlignHCenter, Ink, h * 0.07, 1);
  PaintTeams(p, *next, QRectF(margin, y + h * 0.08, w - 2 * margin, h - margin - y - h * 0.08), h * 0.06,
             false);
}

void AudienceDisplay::PaintMessage(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.06;
  DrawText(p, director_.message(), QRectF(margin, h * 0.12, w - 2 * margin, h * 0.76), Qt::AlignHCenter, Ink,
           h * 0.2, 6);
}

void AudienceDisplay::TakeOwnersShortcuts() {
  if (!keyboardOwner_) return;
  QList<QAction*> owned = keyboardOwner_->actions();
  QList<QMenu*> menus;
  if (const auto* bar = keyboardOwner_->findChild<QMenuBar*>()) {
    for (QAction* a : bar->actions()) {
      if (a->menu()) menus.push_back(a->menu());
    }
  }
  while (!menus.isEmpty()) {
    for (QAction* a : menus.takeFirst()->actions()) {
      if (a->menu()) menus.push_back(a->menu());
      owned.push_back(a);
    }
  }
  // A shortcut counts in each window its action is added to: added here, F9 starts a match while this window
  // has the keyboard, as at the console. Each time, for the items another part of the console added since.
  for (QAction* a : owned) {
    if (!a->shortcuts().isEmpty() && !actions().contains(a)) addAction(a);
  }
}

bool AudienceDisplay::event(QEvent* event) {
  // The main window decides which keys are not shortcuts there (the keypad driver's Ctrl with a digit, say):
  // here the same.
  if (event->type() == QEvent::ShortcutOverride && keyboardOwner_) {
    QCoreApplication::sendEvent(keyboardOwner_, event);
    if (event->isAccepted()) return true;
  }
  return QWidget::event(event);
}

void AudienceDisplay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) emit WindowChanged();
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    TakeOwnersShortcuts();
    // A window manager that hands out focus on its own: the keyboard goes straight back to the drivers'
    // window. A Wayland compositor may not let it go, and then the keys work here.
    if (keyboardOwner_ && keyboardOwner_->isVisible()) keyboardOwner_->activateWindow();
  }
  QWidget::changeEvent(event);
}

void AudienceDisplay::showEvent(QShowEvent* event) {
  TakeOwnersShortcuts();
  QWidget::showEvent(event);
  emit WindowChanged();
}

void AudienceDisplay::hideEvent(QHideEvent* event) {
  // Moved by the operator since it opened, perhaps to another screen: that is where it shows again.
  placement_.RememberWindowedPlace();
  QWidget::hideEvent(event);
  emit WindowChanged();
}

void AudienceDisplay::keyPressEvent(QKeyEvent* event) {
  // Not a shortcut: a driver's key, Space or Escape, which belong to the main window.
  if (keyboardOwner_) {
    QCoreApplication::sendEvent(keyboardOwner_, event);
    keyboardOwner_->activateWindow();
  }
}

void AudienceDisplay::keyReleaseEvent(QKeyEvent* event) {
  if (keyboardOwner_) QCoreApplication::sendEvent(keyboardOwner_, event);
}

void AudienceDisplay::mousePressEvent(QMouseEvent* event) {
  if (keyboardOwner_) {
    keyboardOwner_->activateWindow();
  }
  QWidget::mousePressEvent(event);
}

QScreen* ScreenNumbered(int number) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (number < 1 || number > screens.size()) return nullptr;
  return screens[number - 1];
}

}  // namespace vellacorde
