#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/windows/Unit2.h"
#include "core/command.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using Messages = std::vector<MessageValue>;

// The main window on a pseudo-terminal tower with its override dialog opened from "Basic Control".
class OverrideDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    h.form->Button3Click();
    ASSERT_TRUE(dialog.isVisible());
  }

  void Type(const QString& text) {
    dialog.Edit1->clear();
    QTest::keyClicks(dialog.Edit1, text);
  }
  CommandValue Manual() { return h.form->commands().ManualCommand; }
  std::string Target() { return dialog.Label1->text().toStdString(); }
  std::string Message() { return dialog.Label2->text().toStdString(); }

  testing::ConsoleHarness h;
  TForm2& dialog = *h.form->overrideDialog();
};

TEST_F(OverrideDialog, OpensWithItsDesignAndFreshLabels) {
  EXPECT_EQ(dialog.windowTitle(), "Override");
  EXPECT_FALSE(dialog.isModal());
  // No window manager here, so the window itself takes the whole size, where it was put.
  EXPECT_EQ(dialog.frameGeometry(), QRect(622, 118, 358, 117));
  EXPECT_EQ(dialog.Edit1->text(), "0");
  EXPECT_FALSE(dialog.Edit1->hasFrame());
  EXPECT_EQ(dialog.Edit1->nextInFocusChain(), dialog.Button1);
  EXPECT_EQ(dialog.Button1->nextInFocusChain(), dialog.Button2);
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
  EXPECT_EQ(Message(), DescribeCommand(0));
  EXPECT_TRUE(dialog.Button1->isEnabled());
}

// The decode line of every command byte fits inside the dialog, with the fonts the console falls back to
// where those its windows are laid out for are missing (here the machine's fontconfig fonts).
TEST_F(OverrideDialog, EveryCommandsWordsFitTheDialog) {
  std::vector<int> cut;
  int widest = 0;
  for (int command = 0; command <= 255; ++command) {
    Type(QString::number(command));
    ASSERT_EQ(Message(), DescribeCommand(static_cast<CommandValue>(command)));
    const int right =
        dialog.Label2->x() + dialog.Label2->fontMetrics().horizontalAdvance(dialog.Label2->text());
    widest = std::max(widest, right);
    if (right > dialog.width() || dialog.Label2->geometry().right() >= dialog.width()) cut.push_back(command);
  }
  EXPECT_TRUE(cut.empty()) << cut.size() << " commands cut off, the first " << cut.front() << ": \""
                           << DescribeCommand(static_cast<CommandValue>(cut.front()))
                           << "\"; widest right edge " << widest << " of " << dialog.width();
  RecordProperty("WidestRightEdge", widest);
}

TEST_F(OverrideDialog, TypedTextSetsTheManualCommandAndItsWords) {
  Type("300");
  EXPECT_EQ(Manual(), 44);
  EXPECT_EQ(Message(), "LowBot: effector reverse right  HighBot: effector reverse stop ");

  struct Case {
    QString text;
    CommandValue expected;
  };
  const Case cases[] = {{"-3", 3}, {"abc", 0}, {"", 0}, {"99999999999", 0}, {"-2147483648", 0}, {" 17 ", 17}};
  for (const Case& c : cases) {
    Type("9");
    ASSERT_EQ(Manual(), 9);
    Type(c.text);
    EXPECT_EQ(Manual(), c.expected) << c.text.toStdString();
    EXPECT_EQ(Message(), DescribeCommand(c.expected)) << c.text.toStdString();
  }
  // Not even the smallest integer is the operator's mistake.
  EXPECT_FALSE(h.form->errors().isShowing());
  EXPECT_TRUE(h.Sent().empty());
}

TEST_F(OverrideDialog, SendWritesTheTypedCommandToTheNamedTargetAndTheLabelMovesOn) {
  Type("17");
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
  dialog.Button1->click();
  EXPECT_EQ(h.Sent(), Messages{18});
  EXPECT_EQ(h.link.NextTarget(), Alliance::Two);
  EXPECT_EQ(Target(), "Sending To: Alliance Two ");

  dialog.Button1->click();
  EXPECT_EQ(h.Sent(), Messages{18});
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
}

TEST_F(OverrideDialog, ShutOffSendsTwoAllStopsAndLeavesTheTextForTheNextEdit) {
  Type("300");
  dialog.Button1->click();
  ASSERT_EQ(h.Sent(), Messages{45});

  dialog.Button2->click();
  EXPECT_EQ(h.Sent(), (Messages{1, 1}));
  EXPECT_EQ(Manual(), 0);
  EXPECT_EQ(dialog.Edit1->text(), "300");
  EXPECT_EQ(Message(), DescribeCommand(44));
  EXPECT_EQ(Target(), "Sending To: Alliance Two ");

  // The box still says 300, but what goes out is the all-stop until the text is edited again.
  dialog.Button1->click();
  EXPECT_EQ(h.Sent(), Messages{1});
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
}

TEST_F(OverrideDialog, SendOf255WritesNothingAndSaysWhy) {
  Type("255");
  ASSERT_EQ(Manual(), 255);
  dialog.Button1->click();
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_EQ(h.link.NextTarget(), Alliance::One);
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
  ASSERT_TRUE(h.form->errors().isShowing());
  const QString shown = h.form->errors().shownText();
  EXPECT_TRUE(shown.contains("255 cannot go on the air")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("254 is the largest command")) << shown.toStdString();
}

TEST_F(OverrideDialog, FailedWriteIsReportedAndTheDialogStaysOpen) {
  h.tower.CloseMaster();
  dialog.Button2->click();
  EXPECT_TRUE(h.form->errors().isShowing());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
}

TEST_F(OverrideDialog, EveryWayOfClosingSwitchesTheIdlePulseOn) {
  const std::pair<const char*, std::function<void()>> routes[] = {
      {"escape", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }},
      {"close", [&] { dialog.close(); }},
      {"window", [&] { dialog.windowHandle()->close(); }},
  };
  for (const auto& [name, closeIt] : routes) {
    h.form->Button3Click();
    ASSERT_TRUE(dialog.isVisible()) << name;
    h.form->Timer1->stop();
    closeIt();
    EXPECT_FALSE(dialog.isVisible()) << name;
    EXPECT_TRUE(h.form->Timer1->isActive()) << name;
  }
}

TEST_F(OverrideDialog, ClosingDuringAMatchStartsTheIdlePulseBesideTheTick) {
  h.form->StartMatch();
  ASSERT_FALSE(h.form->Timer1->isActive());
  dialog.close();
  EXPECT_TRUE(h.form->Timer1->isActive());
  EXPECT_TRUE(h.form->DXTimer1->isActive());
  EXPECT_TRUE(h.form->MatchRunning());
}

TEST_F(OverrideDialog, OpeningWhileVisibleOnlyBringsItForward) {
  // A command it did not type stays until the dialog is shown afresh.
  h.form->match().SetManualCommand(9);
  h.form->Button3Click();
  EXPECT_EQ(Manual(), 9);

  dialog.close();
  h.form->Button3Click();
  EXPECT_EQ(Manual(), 0);
}

TEST_F(OverrideDialog, SendingToFollowsEveryPacketWhileShown) {
  h.link.SendCommand(0);  // traffic the dialog did not send
  EXPECT_EQ(Target(), "Sending To: Alliance Two ");
  dialog.Button1Click();
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
  // A match started with the dialog open: its burst ends on a complete pair.
  dialog.Button1Click();
  h.form->StartMatch();
  EXPECT_EQ(Target(), "Sending To: Alliance One ");
}

TEST_F(OverrideDialog, OpeningDuringAMatchStopsItFirst) {
  dialog.close();
  h.form->StartMatch();
  h.Sent();
  h.form->Button3Click();
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(h.Sent(), (Messages{1, 1, 1, 1}));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.Button1->isEnabled());
}

TEST_F(OverrideDialog, OneSendOutsideAMatchMakesTheNextStartWriteFiveAllStops) {
  Type("5");
  dialog.Button1->click();
  ASSERT_EQ(h.Sent(), Messages{6});
  h.form->StartMatch();
  EXPECT_EQ(h.Sent(), (Messages{1, 1, 1, 1, 1}));
  EXPECT_TRUE(h.link.PairComplete());
}

TEST_F(OverrideDialog, SendIsOfferedOnlyOutsideAMatchWhileShutOffStays) {
  h.form->StartMatch();
  h.Sent();
  EXPECT_FALSE(dialog.Button1->isEnabled());
  EXPECT_TRUE(dialog.Button2->isEnabled());

  // Shut Off keeps the pairing, so the drivers' next change still goes out as a pair.
  dialog.Button2->click();
  EXPECT_EQ(h.Sent(), (Messages{1, 1}));
  EXPECT_TRUE(h.link.PairComplete());

  h.form->StopMatch();
  EXPECT_TRUE(dialog.Button1->isEnabled());
}

}  // namespace
}  // namespace vellacorde
