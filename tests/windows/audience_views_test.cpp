// The audience display's views on Qt's offscreen platform at a small projector's, a hall's and a 4K screen's
// size: every text within the screen and never below the floor, long names wrapped or cut short, standings
// rows tall enough to read from the back, and every script and emoji in a font that has it.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <set>

#include "tests/support/console_harness.h"
#include "tests/windows/audience_scenes.h"

namespace vellacorde {
namespace {

using Mode = AudienceDisplay::Mode;
using testing::ConsoleHarness;

const std::array<QSize, 3> Sizes{QSize(640, 480), QSize(1280, 720), QSize(3840, 2160)};

// Labels a failure with its size and view: 640 by 480 and "clock" give "640x480 clock".
std::string Where(QSize size, const char* view) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + view;
}

// Qt's own warnings while a block runs ("Pixel size <= 0" among them).
struct Warnings {
  // Empties the shared list before the handler goes in, so warnings from an earlier test do not
  // count here. The handler only collects: it does not pass messages on to the previous one.
  Warnings() {
    seen().clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtDebugMsg && type != QtInfoMsg) seen().push_back(text);
    });
  }
  // Puts the earlier handler back, so two of these must end in the reverse order of their making.
  ~Warnings() { qInstallMessageHandler(previous); }
  // The list is static because Qt takes a plain function pointer as its handler: the lambda can
  // capture nothing, not even the object it serves.
  static QStringList& seen() {
    static QStringList list;
    return list;
  }
  QtMessageHandler previous;
};

TEST(AudienceViews, EveryViewStaysOnTheScreenAndAboveTheFloorAtEverySize) {
  ConsoleHarness h;
  AudienceDisplay& display = h.form->audienceDisplay();
  const Warnings warnings;
  for (const EventMatch& match : {testing::SceneMatch(), testing::NoBlankMatch()}) {
    for (const QSize size : Sizes) {
      display.resize(size);
      // The floor follows from the height alone, so one value serves every view at this size.
      const double floor = AudienceDisplay::TextFloor(size.height());
      for (const auto& [view, name] : testing::SceneViews()) {
        testing::SetScene(display, h.clock, view, match);
        // Stops the test here, since the checks below would otherwise judge the wrong view.
        ASSERT_EQ(display.mode(), view) << name;
        display.grab();
        const std::string where = Where(size, name);
        // A blank view may draw nothing. For the others an empty list would let the loop below
        // pass without checking a single text.
        if (view != Mode::Blank) {
          EXPECT_FALSE(display.drawnTexts().empty()) << where;
        }
        for (const auto& text : display.drawnTexts()) {
          EXPECT_TRUE(QRectF(display.rect()).contains(text.ink)) << where << ": " << text.text.toStdString();
          EXPECT_GE(text.pixelSize, floor) << where << ": " << text.text.toStdString();
        }
      }
    }
  }
  EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join('\n').toStdString();
}

TEST(AudienceViews, LongNamesWrapAtBlanksAndANameWithoutOneIsCutShortNotSqueezed) {
  ConsoleHarness h;
  AudienceDisplay& display = h.form->audienceDisplay();
  for (const QSize size : Sizes) {
    display.resize(size);
    for (const Mode view : {Mode::NextMatch, Mode::Clock, Mode::LastResult, Mode::Break}) {
      const std::string where = Where(size, "");
      testing::SetScene(display, h.clock, view);
      display.grab();
      // The long name with blanks: whole, in lines broken at its blanks (or on one line where it fits).
      QStringList lines;
      // Collects the pieces of the name: its beginning, or a part that follows a blank. A line
      // broken in the middle of a word is not collected, so the joined text then comes out short.
      for (const auto& text : display.drawnTexts()) {
        if (testing::LongName.startsWith(text.text) || testing::LongName.contains(u' ' + text.text)) {
          lines << text.text;
        }
      }
      // The joined lines equal the name only if they were drawn in reading order, with none
      // missing and none drawn twice.
      EXPECT_EQ(lines.join(u' '), testing::LongName) << where << int(view);

      testing::SetScene(display, h.clock, view, testing::NoBlankMatch());
      display.grab();
      bool found = false;
      for (const auto& text : display.drawnTexts()) {
        // Whole or cut short, the name keeps its beginning, so this finds it either way.
        if (!text.text.startsWith(QStringLiteral("Pneumono"))) continue;
        found = true;
        // Ink is the painted shape, which is lower than the font's pixel size, so half the floor
        // is asked: a floor of 20 pixels would need 10 pixels of ink.
        EXPECT_GE(text.ink.height(), AudienceDisplay::TextFloor(size.height()) * 0.5)
            << where << ": a readable line, not a thread";
        // Where the whole name fits it stays as it is; any shorter text must end in the ellipsis
        // character.
        if (text.text != testing::NoBlankName) {
          EXPECT_TRUE(text.text.endsWith(QChar(0x2026))) << where;
        }
      }
      EXPECT_TRUE(found) << where << int(view);
    }
  }
}

TEST(AudienceViews, StandingsRowsAreTallEnoughAndPagesSaySo) {
  ConsoleHarness h;
  AudienceDisplay& display = h.form->audienceDisplay();
  for (const QSize size : Sizes) {
    display.resize(size);
    testing::SetScene(display, h.clock, Mode::Standings);
    display.grab();
    // The set sorts the centres from top to bottom and merges equal ones. Rounding lets texts on
    // one row count once though their centres differ by a fraction.
    std::set<double> rows;
    bool paged = false;
    for (const auto& text : display.drawnTexts()) {
      if (text.text == QStringLiteral("Page 1 of 4")) paged = true;
      if (text.text.startsWith(QStringLiteral("Team ")) || text.text == QStringLiteral("Gearbox Owls")) {
        rows.insert(std::round(text.ink.center().y()));
      }
    }
    EXPECT_TRUE(paged) << Where(size, "standings");
    // With fewer than two rows the loop below would compare nothing and pass.
    ASSERT_GE(rows.size(), 2u);
    std::vector<double> ys(rows.begin(), rows.end());
    for (std::size_t i = 1; i < ys.size(); ++i) {
      // At a height of 720 the rows must be 720 / 30 - 1 = 23 pixels apart. The pixel taken off
      // covers the rounding, which can move each of two centres by half a pixel.
      EXPECT_GE(ys[i] - ys[i - 1], size.height() / 30.0 - 1) << Where(size, "standings");
    }
  }
}

TEST(AudienceViews, TheMatchNumberIsAsLargeAsTheTeamsAndClearOfThemAt4To3) {
  ConsoleHarness h;
  AudienceDisplay& display = h.form->audienceDisplay();
  for (const QSize size : {QSize(640, 480), QSize(1024, 768), QSize(1280, 720)}) {
    display.resize(size);
    testing::SetScene(display, h.clock, Mode::Clock);
    display.grab();
    const auto& drawn = display.drawnTexts();
    const auto number = std::find_if(drawn.begin(), drawn.end(),
                                     [](const auto& t) { return t.text == QStringLiteral("Match 12"); });
    // The iterator is dereferenced below, so a missing number has to end the test here.
    ASSERT_NE(number, drawn.end());
    for (const QStringList& side : testing::SceneMatch().teams) {
      for (const QString& team : side) {
        for (const auto& text : drawn) {
          // A name may be wrapped over several lines, so every text that is part of it is
          // compared.
          if (!team.startsWith(text.text) && !team.contains(text.text)) continue;
          EXPECT_GE(number->pixelSize, text.pixelSize) << Where(size, "clock") << text.text.toStdString();
          // Y grows downwards, so the number must end above the team's line with a gap of 2
          // percent of the height: 9.6 pixels at 480.
          EXPECT_LT(number->ink.bottom() + size.height() * 0.02, text.ink.top())
              << Where(size, "clock") << ": clear of " << text.text.toStdString();
        }
      }
    }
  }
}

TEST(AudienceViews, ATinyWindowPaintsWithoutAWarning) {
  ConsoleHarness h;
  AudienceDisplay& display = h.form->audienceDisplay();
  const Warnings warnings;
  // At these sizes a font size worked out from the window can fall to zero, which Qt answers with
  // a warning.
  for (const QSize size : {QSize(1, 1), QSize(40, 20), QSize(3, 300)}) {
    display.resize(size);
    for (const auto& [view, name] : testing::SceneViews()) {
      testing::SetScene(display, h.clock, view);
      display.grab();
    }
  }
  EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join('\n').toStdString();
}

// Every script a team's name may hold and the emoji have a font here: no glyph is the font's empty box.
TEST(AudienceViews, EveryScriptAndEmojiHasItsGlyphs) {
  ConsoleHarness h;
  // This is only the first choice: for characters it lacks, Qt falls back to other installed
  // fonts, and each glyph run names the font really used.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(40);
  font.setWeight(QFont::Bold);
  for (const QString& name :
       {QStringLiteral("東京ロボット工房"), QStringLiteral("서울 로봇"), QStringLiteral("فريق الروبوتات"),
        QStringLiteral("צוות רובוטים"), QStringLiteral("रोबोट दल"), QStringLiteral("Ρομπότ Ομάδα"),
        QStringLiteral("🤖🚀"), QStringLiteral("🇯🇵"), QStringLiteral("👩‍🔧")}) {
    QTextLayout layout(name, font);
    // The layout has glyph runs only for lines that were created between beginLayout() and
    // endLayout().
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (const quint32 glyph : run.glyphIndexes()) {
        ++glyphs;
        // Glyph 0 is the one a font shows for a character it does not have.
        EXPECT_NE(glyph, 0u) << name.toStdString() << " in " << run.rawFont().familyName().toStdString();
      }
    }
    // A layout without glyphs would pass the loop above unchecked.
    EXPECT_GT(glyphs, 0) << name.toStdString();
  }
}

}  // namespace
}  // namespace vellacorde
