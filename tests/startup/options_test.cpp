// The command line, read as start-up reads it: before any application object exists (this program makes
// none).
#include "console/startup/options.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vellacorde::Options;
using vellacorde::OptionsExit;
using vellacorde::ParseOptions;
using vellacorde::TrafficFor;
using vellacorde::TrafficRules;
using vellacorde::TrafficWarnings;

std::variant<Options, OptionsExit> Parse(QStringList arguments) {
  arguments.prepend("vellacorde");
  return ParseOptions(arguments);
}

struct TowerRow {
  QStringList arguments;
  std::string tower;
};

TEST(Options, NameTheTower) {
  const std::vector<TowerRow> rows{
      {{}, "COM1"},
      {{"--tower", "COM2"}, "COM2"},
      {{"--tower=/dev/ttyUSB0"}, "/dev/ttyUSB0"},
      {{"-tower", "/tmp/tower"}, "/tmp/tower"},
      {{"--tower", "--odd name"}, "--odd name"},
  };
  for (const TowerRow& row : rows) {
    const auto parsed = Parse(row.arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << row.arguments.join(' ').toStdString();
    EXPECT_EQ(std::get<Options>(parsed).tower, row.tower);
    EXPECT_FALSE(std::get<Options>(parsed).listTowers);
  }
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(Options, HelpAndVersionEndWithStatusZero) {
  for (const QStringList& arguments :
       {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--tower", "x", "--help"}}) {
    const auto parsed = Parse(arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsExit>(parsed));
    const auto& end = std::get<OptionsExit>(parsed);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.out.starts_with("usage: vellacorde [--tower DEVICE]")) << end.out;
    EXPECT_NE(end.out.find("--list-towers"), std::string::npos);
    EXPECT_TRUE(end.err.empty());
  }
  const auto version = std::get<OptionsExit>(Parse({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("vellacorde ") + VELLACORDE_VERSION + "\n");
}

TEST(Options, NonsenseIsAUsageErrorWithStatusTwo) {
  const std::vector<std::pair<QStringList, std::string>> rows{
      {{"--no-such-option"}, "no-such-option"},
      {{"--tower"}, "tower"},
      {{"--tower="}, "needs a device"},
      {{"--tower", "a", "--tower", "b"}, "more than once"},
      {{"COM2"}, "unexpected argument 'COM2'"},
      {{"--audience-screen", "0"}, "screen number from 1 or a screen's name, not '0'"},
      {{"--audience-screen", "-1"}, "not '-1'"},
      {{"--audience-screen", ""}, "needs a screen number or name"},
      {{"--audience-screen", "1", "--audience-screen", "2"}, "more than once"},
      {{"--record-dir", ""}, "needs a folder"},
      {{"--record-dir", "/tmp/r", "--no-record"}, "opposite"},
  };
  for (const auto& [arguments, named] : rows) {
    const auto parsed = Parse(arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsExit>(parsed)) << arguments.join(' ').toStdString();
    const auto& end = std::get<OptionsExit>(parsed);
    EXPECT_EQ(end.status, 2);
    EXPECT_TRUE(end.out.empty());
    EXPECT_TRUE(end.err.starts_with("vellacorde: ")) << end.err;
    EXPECT_NE(end.err.find(named), std::string::npos) << end.err;
    EXPECT_NE(end.err.find("usage: vellacorde"), std::string::npos);
  }
}

TEST(Options, TheHallsOptions) {
  const auto plain = std::get<Options>(Parse({}));
  EXPECT_FALSE(plain.audienceScreen);
  EXPECT_FALSE(plain.recordDir);
  EXPECT_TRUE(plain.record);
  const auto hall = std::get<Options>(Parse({"--audience-screen", "2", "--record-dir", "/srv/records"}));
  EXPECT_EQ(hall.audienceScreen, 2);
  EXPECT_EQ(hall.recordDir, "/srv/records");
  EXPECT_FALSE(std::get<Options>(Parse({"--no-record"})).record);
  EXPECT_TRUE(plain.startCheck);
  EXPECT_FALSE(std::get<Options>(Parse({"--no-start-check"})).startCheck);
}

// A screen by its number or by the name the system gives its output; digits are always a number.
TEST(Options, TheAudienceScreenByNumberOrName) {
  const std::vector<std::tuple<QString, std::optional<int>, std::optional<std::string>>> rows{
      {"2", 2, std::nullopt},
      {"+3", 3, std::nullopt},
      {"HDMI-1", std::nullopt, "HDMI-1"},
      {"two", std::nullopt, "two"},
      {"DP-1-2", std::nullopt, "DP-1-2"},
  };
  for (const auto& [value, number, name] : rows) {
    const auto parsed = Parse({"--audience-screen", value});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << value.toStdString();
    EXPECT_EQ(std::get<Options>(parsed).audienceScreen, number) << value.toStdString();
    EXPECT_EQ(std::get<Options>(parsed).audienceScreenName, name) << value.toStdString();
  }
}

TEST(Options, TheStartWindowKeepsTheOtherOptions) {
  const auto plain = std::get<Options>(Parse({}));
  EXPECT_FALSE(plain.startWindow);
  EXPECT_FALSE(plain.towerGiven) << "COM1 is the default, not a choice";
  const auto menu =
      std::get<Options>(Parse({"--start-window", "--tower", "/dev/ttyUSB0", "--event", "a.csv"}));
  EXPECT_TRUE(menu.startWindow);
  EXPECT_TRUE(menu.towerGiven);
  EXPECT_EQ(menu.tower, "/dev/ttyUSB0");
  EXPECT_EQ(menu.event, "a.csv");
  EXPECT_NE(std::get<OptionsExit>(Parse({"--help"})).out.find("--start-window"), std::string::npos);
}

TEST(Options, ListTowersTakesLinks) {
  const auto plain = std::get<Options>(Parse({"--list-towers"}));
  EXPECT_TRUE(plain.listTowers);
  EXPECT_TRUE(plain.towerLinks.empty());
  const auto links = std::get<Options>(Parse({"--list-towers", "/tmp/a", "/tmp/b"}));
  EXPECT_EQ(links.towerLinks, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
}

}  // namespace

TEST(Options, TheTrafficsSpacingAndRefreshTakeMilliseconds) {
  const auto defaults = std::get<Options>(Parse({}));
  EXPECT_EQ(defaults.pairSpacingMs, 200);
  EXPECT_EQ(defaults.refreshMs, 500);
  const auto off = std::get<Options>(Parse({"--pair-spacing", "0", "--refresh=0"}));
  EXPECT_EQ(off.pairSpacingMs, 0);
  EXPECT_EQ(off.refreshMs, 0);
  for (const QStringList& arguments : {QStringList{"--refresh", "-1"}, QStringList{"--pair-spacing", "fast"},
                                       QStringList{"--refresh", "60001"}}) {
    const auto parsed = Parse(arguments);
    ASSERT_TRUE(std::holds_alternative<OptionsExit>(parsed)) << arguments.join(' ').toStdString();
    EXPECT_EQ(std::get<OptionsExit>(parsed).status, 2);
    EXPECT_NE(std::get<OptionsExit>(parsed).err.find("milliseconds"), std::string::npos);
  }
}

// How the two options become the traffic: 0 spacing is the plain traffic, without the spacer bytes, and
// nothing else changes (repairs go on by whole pairs).
TEST(Options, TheTrafficFollowsTheOptionsAndPlainTrafficHasNoSpacer) {
  struct Row {
    QStringList arguments;
    int spacing;
    int refresh;
    bool runsApart;
  };
  for (const Row& row : std::vector<Row>{
           {{}, 200, 500, true},
           {{"--pair-spacing", "0", "--refresh", "0"}, 0, 0, false},
           {{"--pair-spacing", "0"}, 0, 500, false},
           {{"--refresh", "0"}, 200, 0, true},
           {{"--pair-spacing", "300", "--refresh", "800"}, 300, 800, true},
       }) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const TrafficRules rules = TrafficFor(std::get<Options>(Parse(row.arguments)));
    EXPECT_EQ(rules.pairSpacing.count(), row.spacing);
    EXPECT_EQ(rules.refresh.count(), row.refresh);
    EXPECT_TRUE(rules.wholePairs);
    EXPECT_EQ(rules.runsApart, row.runsApart);
  }
}

// Outside what the reference robots follow, a line says what they will do; the options are taken all the
// same.
TEST(Options, ValuesTheRobotsCannotFollowWarnOfWhatTheyWillDo) {
  struct Row {
    QStringList arguments;
    std::vector<std::string> says;  // one entry a line, a word of each
  };
  for (const Row& row : std::vector<Row>{
           {{}, {}},
           {{"--pair-spacing", "200", "--refresh", "1000"}, {}},
           {{"--pair-spacing", "1000", "--refresh", "1"}, {}},
           {{"--pair-spacing", "199"}, {"--pair-spacing 199: pairs closer than 200 ms"}},
           {{"--pair-spacing", "1001"}, {"--pair-spacing 1001: more than 1000 ms between pairs"}},
           {{"--refresh", "1001"}, {"--refresh 1001: more than 1000 ms between refreshes"}},
           {{"--refresh", "0"}, {"--refresh 0: no refresh"}},
           {{"--pair-spacing", "0", "--refresh", "0"},
            {"--pair-spacing 0: pairs closer", "--refresh 0: no refresh"}},
           {{"--pair-spacing", "60000", "--refresh", "60000"},
            {"--pair-spacing 60000: more than", "--refresh 60000: more than"}},
       }) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const auto parsed = Parse(row.arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const std::vector<std::string> lines = TrafficWarnings(std::get<Options>(parsed));
    ASSERT_EQ(lines.size(), row.says.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(row.says[i])) << lines[i];
      EXPECT_EQ(lines[i].find('\n'), std::string::npos) << "one line";
      const bool spacing =
          lines[i].starts_with("--pair-spacing") && lines[i].find("closer") != std::string::npos;
      EXPECT_NE(lines[i].find(spacing ? "miss commands" : "stop by their dead-man"), std::string::npos)
          << lines[i];
    }
  }
  const std::string help = std::get<OptionsExit>(Parse({"--help"})).out;
  for (const char* says : {"follow 200 to 1000", "miss commands", "dead-man", "plain traffic"}) {
    EXPECT_NE(help.find(says), std::string::npos) << says;
  }
}
