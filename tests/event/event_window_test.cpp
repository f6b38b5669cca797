// The event on the console's window and audience display, on the offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QSpinBox>
#include <QTest>
#include <algorithm>

#include "console/event/event_file.h"
#include "console/event/event_store.h"
#include "console/windows/audience_display.h"
#include "console/windows/event_control.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using testing::TempDir;

struct EventRig {
  EventRig() : control(h.Desk(), EventStore::Open(SAMPLE_EVENT, EventStore::Access::Console, dir.path())) {
    h.form->show();
    h.form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  }
  void PlayMatch() {
    Guarded(h.form->errors(), [&] { h.form->StartMatch(); });
    h.Tick();
    Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
  }
  // A reader of the event's database, as the monitor is.
  EventStore Read() const { return EventStore::Open(SAMPLE_EVENT, EventStore::Access::ReadOnly, dir.path()); }
  ConsoleHarness h;
  TempDir dir;
  EventControl control;
};

// One owner composes the title: the match and its teams stay through a mute, and "(muted)" through a move
// along the list.
TEST(EventWindow, TheTitleKeepsTheMatchAndTheMuteWhicheverChanges) {
  EventRig rig;
  const QString one =
      "Vellacorde Control Centre - Match 1: Gearbox Owls & Rust Buckets v Tin Herons & Bolt Brigade";
  QTest::keyClick(rig.h.form.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(rig.h.form->windowTitle(), one + " (muted)");
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(rig.h.form->windowTitle().startsWith("Vellacorde Control Centre - Match 2: "));
  EXPECT_TRUE(rig.h.form->windowTitle().endsWith(" (muted)"));
  QTest::keyClick(rig.h.form.get(), Qt::Key_P, Qt::ControlModifier);
  QTest::keyClick(rig.h.form.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(rig.h.form->windowTitle(), one);
}

// F8 between matches stops the robots on the bench; no match ran, so there is nothing to score.
TEST(EventWindow, AStopBetweenMatchesLeavesNothingToScore) {
  EventRig rig;
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StopMatch(); });
  EXPECT_FALSE(rig.control.EnterResultAction->isEnabled());
  EXPECT_EQ(rig.control.event().Schedule().front().state, PlayState::ToPlay);
  rig.PlayMatch();
  EXPECT_TRUE(rig.control.EnterResultAction->isEnabled()) << "a match that ran is scored";
}

TEST(EventWindow, MovesAlongTheListAndOffersNothingDuringAMatch) {
  EventRig rig;
  EXPECT_EQ(rig.h.form->windowTitle(),
            "Vellacorde Control Centre - Match 1: Gearbox Owls & Rust Buckets v Tin Herons & Bolt Brigade");
  EXPECT_FALSE(rig.control.PreviousMatchAction->isEnabled());
  EXPECT_FALSE(rig.control.EnterResultAction->isEnabled()) << "no result before the match is played";
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 2);
  EXPECT_TRUE(
      rig.h.form->windowTitle().endsWith("Match 2: Sprocket Foxes v Cogs, Cams & Levers & Dynamo Dormice"));
  QTest::keyClick(rig.h.form.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 1);

  rig.h.form->audienceDisplay().SetMode(AudienceDisplay::Mode::Standings);
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StartMatch(); });
  ASSERT_TRUE(rig.h.form->MatchRunning());
  EXPECT_EQ(rig.h.form->audienceDisplay().mode(), AudienceDisplay::Mode::Clock) << "a match shows the clock";
  for (QAction* action :
       {rig.control.NextMatchAction, rig.control.PreviousMatchAction, rig.control.EnterResultAction}) {
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  }
  for (const auto& [mode, action] : rig.control.views) EXPECT_FALSE(action->isEnabled());
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 1) << "the match in play stays the current one";
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StopMatch(); });
  EXPECT_TRUE(rig.control.EnterResultAction->isEnabled());
  EXPECT_TRUE(rig.control.NextMatchAction->isEnabled());
}

TEST(EventWindow, TakesAResultFromTheKeyboardAndKeepsItBeforeShowingIt) {
  EventRig rig;
  rig.PlayMatch();
  QTest::keyClick(rig.h.form.get(), Qt::Key_R, Qt::ControlModifier);
  ResultDialog& dialog = rig.control.dialog();
  ASSERT_TRUE(dialog.isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The focus moves once the window system has activated the dialog.
  QDeadlineTimer deadline(5000);
  while (!dialog.spinBox(0)->hasFocus() && !deadline.hasExpired()) QTest::qWait(10);
  ASSERT_TRUE(dialog.spinBox(0)->hasFocus()) << "Alliance One's score takes the keys first";
  QTest::keyClicks(QApplication::focusWidget(), "12");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "7");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  const auto kept = rig.Read().Results(1);
  ASSERT_EQ(kept.size(), 1u) << "on the disk once the dialog has closed";
  EXPECT_EQ(kept[0].score, (std::array<int, 2>{12, 7}));
  const auto table = rig.control.CurrentStandings();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0].wins, 1);

  // Entered again, the dialog starts from the earlier score and the new one replaces it.
  rig.control.EnterResult();
  EXPECT_EQ(dialog.spinBox(0)->value(), 12);
  dialog.spinBox(1)->setValue(20);
  QTest::keyClick(dialog.spinBox(1), Qt::Key_Return);
  EXPECT_EQ(rig.Read().Results(1).size(), 2u);
  const auto again = rig.control.CurrentStandings();
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const Standing& s) { return s.wins == 1; }), 2)
      << "Alliance Two's two teams won instead";
}

TEST(EventWindow, ARestartOpensAtTheFirstMatchWithoutAResult) {
  ConsoleHarness h;
  TempDir dir;
  const auto open = [&] { return EventStore::Open(SAMPLE_EVENT, EventStore::Access::Console, dir.path()); };
  {
    EventStore event = open();
    const QDateTime now = QDateTime::currentDateTime();
    event.StartRun(1, now);
    event.EndRun(StopReason::Time, now);
    event.SetResult(1, {1, 0}, now);
    event.StartRun(2, now);  // and the console is killed with match 2's clock running
  }
  EventControl control(h.Desk(), open());
  EXPECT_EQ(control.Current().number, 2);
  EXPECT_TRUE(control.EnterResultAction->isEnabled())
      << "the match played before the kill can still be scored";
}

TEST(AudienceViews, EveryTextFitsAtEverySizeWithTheLongestNames) {
  EventRig rig;
  AudienceDisplay& display = rig.h.form->audienceDisplay();
  const EventFile event = ReadEventFile(SAMPLE_EVENT);
  // Match 5 has the sample's longest names on both sides.
  const EventMatch& longest = event.matches[4];
  display.SetEventMatch(longest);
  display.SetLastResult(MatchResult{longest, {123, 9999}, "2026-12-18T14:03:07.000+01:00"});
  std::vector<ScoredMatch> results;
  for (const auto& match : event.matches) results.push_back({match.teams, {match.number, 3}});
  display.SetStandings(Standings(results, event.Teams()));
  using Mode = AudienceDisplay::Mode;
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(3840, 2160)}) {
    display.resize(size);
    for (const Mode mode : {Mode::Clock, Mode::NextMatch, Mode::LastResult, Mode::Standings}) {
      display.SetMode(mode);
      display.grab();  // paints
      const QString where =
          QStringLiteral("%1x%2 mode %3").arg(size.width()).arg(size.height()).arg(int(mode));
      QString all;
      for (const auto& text : display.drawnTexts()) {
        all += text.text + u' ';
        EXPECT_TRUE(QRectF(display.rect()).contains(text.ink))
            << where.toStdString() << ": " << text.text.toStdString() << " runs off";
        // Readable from the hall: no text shrinks to a smudge.
        EXPECT_GE(text.ink.height(), 6) << where.toStdString() << ": " << text.text.toStdString();
      }
      if (mode != Mode::Standings) {
        for (const QStringList& side : longest.teams) {
          for (const QString& team : side) EXPECT_TRUE(all.contains(team)) << where.toStdString();
        }
      }
    }
    // Texts that stand side by side do not run into each other.
    display.SetMode(Mode::NextMatch);
    display.grab();
    const auto& drawn = display.drawnTexts();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        EXPECT_FALSE(drawn[i].ink.intersects(drawn[j].ink))
            << drawn[i].text.toStdString() << " / " << drawn[j].text.toStdString();
      }
    }
  }
  display.SetMode(Mode::Blank);
  const QImage blank = display.grab().toImage();
  EXPECT_EQ(blank.pixelColor(blank.width() / 2, blank.height() / 2), QColor(Qt::black));
}

}  // namespace
}  // namespace vellacorde
