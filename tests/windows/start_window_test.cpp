// The start window of a start from the menu, on Qt's offscreen platform with two screens ("console" and
// "projector"): the towers as --list-towers finds them (real pseudo-terminals behind links, and devices this
// machine does not have from a discovery of the test's own), the choices kept and offered again, and the keys
// that start or end.

#include "console/windows/start_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/windows/audience_placement.h"
#include "input/pad_memory.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

namespace fs = std::filesystem;
using testing::PseudoTerminal;
using testing::TempDir;

// Choices written out in full: the compiler warns of every member a designated initializer leaves out.
StartChoices Chose(std::string tower, bool virtualTower = false, std::optional<std::string> event = {},
                   std::optional<QString> screen = {}) {
  return {.tower = std::move(tower),
          .virtualTower = virtualTower,
          .event = std::move(event),
          .audienceScreen = std::move(screen)};
}
StartChoices OnAVirtualTower() {
  return Chose({}, true);
}
StartMemory::Remembered Offered(StartChoices choices) {
  return {.choices = std::move(choices), .recentEvents = {}};
}

// Two virtual towers as the monitor makes them (links to pseudo-terminals in the runtime folder), and a
// discovery that finds them for real, with whatever devices of its own a test adds after them.
class StartWindowTest : public ::testing::Test {
 protected:
  StartWindowTest() {
    fs::create_directories(dir.path() / "dev");
    fs::create_directories(dir.path() / "runtime");
    fs::create_symlink(first.slavePath(), FirstLink());
    fs::create_symlink(second.slavePath(), SecondLink());
    search.dev = dir.path() / "dev";
    search.sysClassTty = dir.path() / "sys";
    search.linkFolders = {dir.path() / "runtime"};
  }

  fs::path FirstLink() const { return dir.path() / "runtime" / "tower-a"; }
  fs::path SecondLink() const { return dir.path() / "runtime" / "tower-b"; }
  fs::path Settings() const { return dir.path() / "Vellacorde.conf"; }

  StartWindow::FindTowersFn Discovery() {
    return [this] {
      std::vector<TowerCandidate> found = FindTowers(search);
      found.insert(found.end(), extra.begin(), extra.end());
      return found;
    };
  }

  fs::path EventFile(const std::string& name) const {
    const fs::path path = dir.path() / name;
    std::ofstream(path) << "match,red1,red2,blue1,blue2\n";
    return path;
  }

  static std::vector<QString> Lines(const QListWidget& list) {
    std::vector<QString> lines;
    for (int i = 0; i < list.count(); ++i) lines.push_back(list.item(i)->text());
    return lines;
  }
  static bool Enabled(const QListWidgetItem* item) { return item->flags() & Qt::ItemIsEnabled; }

  TempDir dir{"vellacorde-start"};
  PseudoTerminal first;
  PseudoTerminal second;
  TowerSearch search;
  std::vector<TowerCandidate> extra;
};

TEST_F(StartWindowTest, ListsTheTowersAsTheListOfTowersDoesAndWhatToDoWhereDenied) {
  extra = {
      {.path = "/dev/ttyUSB0",
       .kind = TowerKind::Serial,
       .target = {},
       .permitted = false,
       .held = false,
       .heldChecked = true},
      {.path = "/dev/usb/legousbtower0",
       .kind = TowerKind::UsbTower,
       .target = {},
       .permitted = false,
       .held = false,
       .heldChecked = true},
      {.path = "/dev/ttyS3",
       .kind = TowerKind::Serial,
       .target = {},
       .permitted = true,
       .held = true,
       .heldChecked = true},
  };
  StartWindow window(Discovery(), {});
  const std::vector<QString> lines = Lines(window.towerList());
  ASSERT_EQ(lines.size(), 6u);
  // Each line is the tower's line of --list-towers, the virtual tower to rehearse on last.
  std::vector<TowerCandidate> listed = FindTowers(search);
  listed.insert(listed.end(), extra.begin(), extra.end());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(lines[i].toStdString() + "\n", DescribeTowers({listed[i]}));
  }
  EXPECT_EQ(lines[0].toStdString(), FirstLink().string() + "  virtual (" + first.slavePath() + ")  free");
  EXPECT_TRUE(lines[2].contains("access denied: serial devices are open to the dialout group"))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].contains("log in again"));
  EXPECT_TRUE(lines[3].contains("access denied: the USB tower")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].contains("udev rule"));
  EXPECT_TRUE(lines[3].contains("plug the tower in again"));
  EXPECT_TRUE(lines[4].endsWith("in use by another program"));
  EXPECT_EQ(lines[5], StartWindow::VirtualTowerText);
  // A tower that would fail at once cannot be chosen; the others and the virtual tower can.
  const QListWidget& list = window.towerList();
  const std::vector<bool> enabled{true, true, false, false, false, true};
  for (int i = 0; i < list.count(); ++i)
    EXPECT_EQ(Enabled(list.item(i)), enabled[static_cast<std::size_t>(i)]) << i;
  // Nothing kept: the first tower that can be had is chosen.
  EXPECT_EQ(window.choices(), Chose(FirstLink().string()));
}

struct Offer {
  const char* what;
  StartChoices offered;
  // The start of the line chosen; none: not looked at.
  std::string chosenLine;
  StartChoices chosen;
};

TEST_F(StartWindowTest, OffersTheTowerAskedForWhenItCanBeHad) {
  extra = {{.path = "/dev/ttyS0",
            .kind = TowerKind::Serial,
            .target = {},
            .permitted = true,
            .held = false,
            .heldChecked = true}};
  const std::string second = SecondLink().string();
  const std::vector<Offer> offers{
      {"COM1 is the first serial port", Chose("COM1"), "/dev/ttyS0  serial  free", Chose("/dev/ttyS0")},
      {"a virtual tower of its own", Chose("COM1", true), "", OnAVirtualTower()},
      {"a link found", Chose(second), second, Chose(second)},
      {"a tower that is gone", Chose("/dev/ttyUSB7"), "", Chose(FirstLink().string())},
  };
  for (const Offer& offer : offers) {
    SCOPED_TRACE(offer.what);
    StartWindow window(Discovery(), Offered(offer.offered));
    EXPECT_EQ(window.choices(), offer.chosen);
    if (!offer.chosenLine.empty()) {
      EXPECT_TRUE(
          window.towerList().currentItem()->text().startsWith(QString::fromStdString(offer.chosenLine)));
    }
  }
  // The one that is gone is shown so, and cannot be chosen until it is back.
  StartWindow window(Discovery(), Offered(Chose("/dev/ttyUSB7")));
  const QListWidget& list = window.towerList();
  const QListWidgetItem* gone = list.item(list.count() - 2);
  EXPECT_EQ(gone->text(), "/dev/ttyUSB7  not found: plug the tower in, then look again (F5)");
  EXPECT_FALSE(Enabled(gone));
}

TEST_F(StartWindowTest, TheAudienceScreenIsKnownByItsNameAndOneNotConnectedIsShownSo) {
  ASSERT_EQ(ScreenNamed("projector"), QGuiApplication::screens().at(1));
  EXPECT_EQ(ScreenNamed("HDMI-9"), nullptr);

  StartWindow none(Discovery(), {});
  EXPECT_EQ(none.screenBox().currentText(), StartWindow::NoScreenText);
  EXPECT_EQ(none.screenBox().count(), 3) << "no audience display, and the two screens";
  EXPECT_EQ(none.screenBox().itemText(2), "projector  1280×720");

  StartWindow connected(Discovery(), Offered(Chose("COM1", false, {}, "projector")));
  EXPECT_EQ(connected.screenBox().currentText(), "projector  1280×720");
  EXPECT_EQ(connected.choices().audienceScreen, "projector");

  StartWindow missing(Discovery(), Offered(Chose("COM1", false, {}, "HDMI-9")));
  EXPECT_EQ(missing.screenBox().currentText(),
            "HDMI-9  not connected: the console starts without the audience display");
  // The start goes on with it, and start-up starts without the display on it.
  EXPECT_EQ(missing.choices().audienceScreen, "HDMI-9");
  missing.LookAgain();
  EXPECT_EQ(missing.choices().audienceScreen, "HDMI-9") << "looking again keeps what is chosen";
}

TEST_F(StartWindowTest, TheChoicesAreKeptAndOfferedNextTime) {
  const StartMemory memory = StartMemory::AtFile(Settings());
  EXPECT_EQ(memory.Load().choices, Chose("")) << "nothing kept yet";
  const std::string league = EventFile("league.csv").string();
  const std::string cup = EventFile("cup.csv").string();

  StartWindow window(Discovery(), memory.Load());
  window.towerList().setCurrentRow(1);
  window.ChooseEvent(QString::fromStdString(league));
  window.screenBox().setCurrentIndex(window.screenBox().findData("projector"));
  const StartChoices chosen = window.choices();
  EXPECT_EQ(chosen, Chose(SecondLink().string(), false, league, "projector"));
  memory.Save(chosen);
  // The joysticks' places share the file and leave the choices alone.
  PadMemory::AtFile(Settings()).Save({"usb-port-1", "usb-port-2"});
  EXPECT_EQ(memory.Load().choices, chosen);

  StartWindow again(Discovery(), memory.Load());
  EXPECT_EQ(again.choices(), chosen) << "offered as it was chosen";
  again.ChooseEvent(QString::fromStdString(cup));
  again.towerList().setCurrentRow(again.towerList().count() - 1);
  memory.Save(again.choices());
  const StartMemory::Remembered kept = memory.Load();
  EXPECT_TRUE(kept.choices.virtualTower);
  EXPECT_EQ(kept.recentEvents, (std::vector<std::string>{cup, league})) << "the latest first";

  StartWindow third(Discovery(), kept);
  QComboBox& events = third.eventBox();
  ASSERT_EQ(events.count(), 3);
  EXPECT_EQ(events.itemText(0), StartWindow::NoEventText);
  EXPECT_EQ(events.currentText().toStdString(), cup);
  EXPECT_EQ(events.itemText(2).toStdString(), league);
  // A recent event moved away is offered no more; the one chosen last is shown as not found.
  fs::remove(league);
  fs::remove(cup);
  StartWindow moved(Discovery(), memory.Load());
  ASSERT_EQ(moved.eventBox().count(), 2);
  EXPECT_EQ(moved.eventBox().currentText().toStdString(), cup + "  (not found)");
  EXPECT_EQ(moved.choices().event, cup) << "a start with it says why it cannot be had";
}

TEST_F(StartWindowTest, KeepsTheLatestEventsOnlyAndIgnoresWhatItDidNotWrite) {
  const StartMemory memory = StartMemory::AtFile(Settings());
  for (int i = 0; i < StartMemory::RecentEventsKept + 3; ++i) {
    memory.Save(Chose("COM1", false, "/events/" + std::to_string(i) + ".csv"));
  }
  const auto recent = memory.Load().recentEvents;
  ASSERT_EQ(recent.size(), static_cast<std::size_t>(StartMemory::RecentEventsKept));
  EXPECT_EQ(recent.front(), "/events/10.csv");
  EXPECT_EQ(recent.back(), "/events/3.csv");

  {
    QSettings file(QString::fromStdString(Settings().string()), QSettings::IniFormat);
    file.setValue("start/tower", 42);
    file.setValue("start/audienceScreen", QString(5000, 'x'));
    file.setValue("start/recentEvents", QStringList{"", "/events/a.csv", "/events/a.csv"});
  }
  const StartMemory::Remembered odd = memory.Load();
  EXPECT_EQ(odd.choices.tower, "") << "a value the console did not write is not offered";
  EXPECT_FALSE(odd.choices.audienceScreen);
  EXPECT_EQ(odd.choices.event, "/events/10.csv") << "the others stand";
  EXPECT_EQ(odd.recentEvents, (std::vector<std::string>{"/events/a.csv"}));
}

// Return starts with what is shown wherever the keyboard is in the window; Escape ends it. The window opens
// nothing either way: the towers it lists are neither written to nor held.
TEST_F(StartWindowTest, ReturnStartsWithWhatIsShownAndEscapeOpensNothing) {
  const std::string league = EventFile("league.csv").string();
  const StartChoices offered = Chose(SecondLink().string(), false, league, "projector");
  for (const char* focus : {"towers", "event", "screen"}) {
    SCOPED_TRACE(focus);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      StartWindow window(Discovery(), Offered(offered));
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      QWidget* target = std::string(focus) == "towers"  ? static_cast<QWidget*>(&window.towerList())
                        : std::string(focus) == "event" ? static_cast<QWidget*>(&window.eventBox())
                                                        : static_cast<QWidget*>(&window.screenBox());
      target->setFocus();
      QTest::keyClick(target, key);
      EXPECT_FALSE(window.isVisible());
      EXPECT_EQ(window.result(), key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted) << key;
      EXPECT_EQ(window.choices(), offered);
    }
  }
  EXPECT_TRUE(first.ReadAvailable().empty());
  EXPECT_TRUE(second.ReadAvailable().empty());
  for (const TowerCandidate& tower : FindTowers(search)) EXPECT_FALSE(tower.held) << tower.path;
}

TEST_F(StartWindowTest, AFailedStartIsShownAndTheWindowOfferedAgain) {
  StartWindow window(Discovery(), Offered(Chose(FirstLink().string())));
  EXPECT_TRUE(window.problem().isHidden());
  // The tower went away meanwhile: looking again shows so, and the choice moves to one that is there.
  first.CloseMaster();
  fs::remove(FirstLink());
  window.ShowProblem("File not found: " + QString::fromStdString(FirstLink().string()));
  window.LookAgain();
  EXPECT_FALSE(window.problem().isHidden());
  EXPECT_EQ(window.problem().text().toStdString(), "File not found: " + FirstLink().string());
  EXPECT_EQ(window.choices().tower, SecondLink().string());
  window.show();
  QTest::keyClick(&window.towerList(), Qt::Key_Return);
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vellacorde
