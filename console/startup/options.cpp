#include "console/startup/options.h"

#include <QCommandLineParser>
#include <algorithm>

#include "core/version.h"

namespace vellacorde {

namespace {

// Written out rather than made by the parser: its help text needs the application object, which does not
// exist yet.
constexpr const char* kUsage =
    "usage: vellacorde [--tower DEVICE] [--audience-screen N|NAME] [--record-dir DIR | --no-record]\n"
    "                  [--pair-spacing MS] [--refresh MS] [--warning-at N] [--event FILE]\n"
    "                  [--no-start-check] [--start-window]\n"
    "       vellacorde --list-towers [LINK...]\n"
    "\n"
    "  --tower DEVICE  the infrared tower: COM1 (the default, /dev/ttyS0), COMn, or a device path\n"
    "  --audience-screen N|NAME\n"
    "                  open the audience display full screen on screen N (from 1), or on the screen named\n"
    "                  NAME (as the system names its outputs: HDMI-1, say); a named screen that is not\n"
    "                  connected is a warning, and the console starts without the audience display on it\n"
    "  --record-dir DIR\n"
    "                  write the match records to DIR (default $XDG_STATE_HOME/vellacorde/matches)\n"
    "  --no-record     keep no match records\n"
    "  --event FILE    run the event whose match list is the CSV file FILE (or whose database is FILE);\n"
    "                  the event is kept in $XDG_STATE_HOME/vellacorde/events\n"
    "  --pair-spacing MS\n"
    "                  start a pair of packets no sooner than MS after the last (default 200). The\n"
    "                  reference robots follow 200 to 1000: below, they miss commands or stop on changes\n"
    "                  in consecutive ticks; above, they stop by their dead-man between pairs. 0: any\n"
    "                  tick, and no spacer bytes before what is written in one go\n"
    "  --refresh MS    in a match, send the pair again when none went out for MS (default 500; 0: never).\n"
    "                  Above 1000, or 0, the reference robots stop by their dead-man while their drivers\n"
    "                  hold still. --pair-spacing 0 --refresh 0 gives the plain traffic: every change at\n"
    "                  the next tick and nothing else\n"
    "  --warning-at N  play the warning cue when N seconds are left (1 to 119; default: no warning cue)\n"
    "  --no-start-check\n"
    "                  start a match without asking when the tower does not echo or a joystick the\n"
    "                  console remembers is not plugged in\n"
    "  --start-window  first show a window to choose the tower (or a virtual tower to rehearse on), the\n"
    "                  event and the audience screen, before any tower is opened; the choices are kept\n"
    "                  for next time, and the options given here are chosen in it. The menu entry starts\n"
    "                  the console this way\n"
    "  --list-towers   list the towers on this machine (serial ports, USB serial adapters, USB towers, and\n"
    "                  virtual towers in $XDG_RUNTIME_DIR or among the LINKs), whether you may open each, "
    "and\n"
    "                  whether another program has it; then exit\n"
    "  --help          show this and exit\n"
    "  --version       show the version and exit\n";

OptionsExit UsageError(const QString& problem) {
  return {2, {}, "vellacorde: " + problem.toStdString() + "\n" + kUsage};
}

}  // namespace

std::variant<Options, OptionsExit> ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-tower" is not three short options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "");
  const QCommandLineOption version("version", "");
  const QCommandLineOption tower("tower", "", "DEVICE");
  const QCommandLineOption listTowers("list-towers", "");
  const QCommandLineOption audienceScreen("audience-screen", "", "N");
  const QCommandLineOption recordDir("record-dir", "", "DIR");
  const QCommandLineOption noRecord("no-record", "");
  const QCommandLineOption pairSpacing("pair-spacing", "", "MS");
  const QCommandLineOption refresh("refresh", "", "MS");
  const QCommandLineOption warningAt("warning-at", "", "N");
  const QCommandLineOption event("event", "", "FILE");
  const QCommandLineOption noStartCheck("no-start-check", "");
  const QCommandLineOption startWindow("start-window", "");
  parser.addOptions({help, version, tower, listTowers, audienceScreen, recordDir, noRecord, pairSpacing,
                     refresh, warningAt, event, noStartCheck, startWindow});
  parser.addPositionalArgument("LINK", "");
  if (!parser.parse(arguments)) return UsageError(parser.errorText());

  if (parser.isSet(help)) return OptionsExit{0, kUsage, {}};
  if (parser.isSet(version)) return OptionsExit{0, std::string("vellacorde ") + ProgramVersion + "\n", {}};

  Options options;
  if (parser.isSet(tower)) {
    const QStringList values = parser.values(tower);
    if (values.size() > 1) return UsageError("--tower is given more than once");
    if (values.front().isEmpty()) return UsageError("--tower needs a device");
    options.tower = values.front().toStdString();
    options.towerGiven = true;
  }
  if (parser.isSet(audienceScreen)) {
    const QString value = parser.value(audienceScreen);
    if (parser.values(audienceScreen).size() > 1)
      return UsageError("--audience-screen is given more than once");
    if (value.isEmpty()) return UsageError("--audience-screen needs a screen number or name");
    // Digits are a number, with or without a sign; no output is named so.
    const qsizetype digitsFrom = value.front() == '-' || value.front() == '+' ? 1 : 0;
    const bool numeric = value.size() > digitsFrom && std::all_of(value.begin() + digitsFrom, value.end(),
                                                                  [](QChar c) { return c.isDigit(); });
    if (numeric) {
      bool number = false;
      const int screen = value.toInt(&number);
      if (!number || screen < 1) {
        return UsageError("--audience-screen takes a screen number from 1 or a screen's name, not '" + value +
                          "'");
      }
      options.audienceScreen = screen;
    } else {
      options.audienceScreenName = value.toStdString();
    }
  }
  if (parser.isSet(recordDir)) {
    if (parser.value(recordDir).isEmpty()) return UsageError("--record-dir needs a folder");
    if (parser.isSet(noRecord)) return UsageError("--record-dir and --no-record ask for opposite things");
    options.recordDir = parser.value(recordDir).toStdString();
  }
  options.record = !parser.isSet(noRecord);
  if (parser.isSet(event)) {
    if (parser.values(event).size() > 1) return UsageError("--event is given more than once");
    if (parser.value(event).isEmpty()) return UsageError("--event needs a match list");
    options.event = parser.value(event).toStdString();
  }
  options.startCheck = !parser.isSet(noStartCheck);
  options.startWindow = parser.isSet(startWindow);
  // Up to a minute: the robots' own limits are a warning (TrafficWarnings), not a refusal.
  const auto milliseconds = [&](const QCommandLineOption& option, int& into) -> std::optional<OptionsExit> {
    if (!parser.isSet(option)) return std::nullopt;
    bool number = false;
    const int value = parser.value(option).toInt(&number);
    if (!number || value < 0 || value > 60000) {
      return UsageError("--" + option.names().front() + " takes milliseconds from 0 to 60000, not '" +
                        parser.value(option) + "'");
    }
    into = value;
    return std::nullopt;
  };
  if (auto bad = milliseconds(pairSpacing, options.pairSpacingMs)) return *bad;
  if (auto bad = milliseconds(refresh, options.refreshMs)) return *bad;
  if (parser.isSet(warningAt)) {
    bool number = false;
    const int seconds = parser.value(warningAt).toInt(&number);
    if (!number || seconds < 1 || seconds >= 120) {
      return UsageError("--warning-at takes the seconds left, from 1 to 119, not '" +
                        parser.value(warningAt) + "'");
    }
    options.warningAt = seconds;
  }
  options.listTowers = parser.isSet(listTowers);
  const QStringList positional = parser.positionalArguments();
  if (!options.listTowers && !positional.isEmpty()) {
    return UsageError("unexpected argument '" + positional.front() + "'");
  }
  for (const QString& link : positional) options.towerLinks.push_back(link.toStdString());
  return options;
}

TrafficRules TrafficFor(const Options& options) {
  return {.pairSpacing = std::chrono::milliseconds(options.pairSpacingMs),
          .refresh = std::chrono::milliseconds(options.refreshMs),
          .wholePairs = true,
          .runsApart = options.pairSpacingMs > 0};
}

std::vector<std::string> TrafficWarnings(const Options& options) {
  std::vector<std::string> warnings;
  const std::string spacing = "--pair-spacing " + std::to_string(options.pairSpacingMs);
  if (options.pairSpacingMs < FramedPairSpacingMs) {
    warnings.push_back(spacing + ": pairs closer than " + std::to_string(FramedPairSpacingMs) +
                       " ms run together on the air; the reference robots cannot tell them apart and miss "
                       "commands, or stop, on changes in consecutive ticks");
  } else if (options.pairSpacingMs > DeadManSafeGapMs) {
    warnings.push_back(spacing + ": more than " + std::to_string(DeadManSafeGapMs) +
                       " ms between pairs; the reference robots stop by their dead-man between pairs");
  }
  const std::string refresh = "--refresh " + std::to_string(options.refreshMs);
  if (options.refreshMs == 0) {
    warnings.push_back(refresh +
                       ": no refresh; the reference robots stop by their dead-man while their drivers hold "
                       "still");
  } else if (options.refreshMs > DeadManSafeGapMs) {
    warnings.push_back(refresh + ": more than " + std::to_string(DeadManSafeGapMs) +
                       " ms between refreshes; the reference robots stop by their dead-man while their "
                       "drivers hold still");
  }
  return warnings;
}

}  // namespace vellacorde
