// Start-up: the tower is opened before any window exists, and a console that cannot reach its tower does not
// start.

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include "console/event/event_file.h"
#include "console/event/event_store.h"
#include "console/match/match_clock.h"
#include "console/record/match_record.h"
#include "console/session/session.h"
#include "console/session/state_files.h"
#include "console/sound/clips.h"
#include "console/sound/mixer_sound_bank.h"
#include "console/startup/auto_repeat_marker.h"
#include "console/startup/log.h"
#include "console/startup/options.h"
#include "console/startup/signal_closer.h"
#include "console/startup/standard_error.h"
#include "console/startup/virtual_tower.h"
#include "console/startup/x11_keyboard.h"
#include "console/windows/Unit1.h"
#include "console/windows/audience_display.h"
#include "console/windows/audience_placement.h"
#include "console/windows/error_reporter.h"
#include "console/windows/event_control.h"
#include "console/windows/looks.h"
#include "console/windows/start_window.h"
#include "core/errors.h"
#include "core/infrared_link.h"
#include "core/terminal_text.h"
#include "core/tower_discovery.h"
#include "core/version.h"
#include "input/joystick_pads.h"

namespace {

// Returns the options, or the exit status when the program should end here.
std::variant<vellacorde::Options, int> ParseOptions(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  auto parsed = vellacorde::ParseOptions(arguments);
  if (auto* options = std::get_if<vellacorde::Options>(&parsed)) return std::move(*options);
  const auto& end = std::get<vellacorde::OptionsExit>(parsed);
  std::fputs(end.out.c_str(), stdout);
  std::fputs(end.err.c_str(), stderr);
  return end.status;
}

int ListTowers(const vellacorde::Options& options) {
  std::vector<std::filesystem::path> links(options.towerLinks.begin(), options.towerLinks.end());
  std::fputs(vellacorde::DescribeTowers(vellacorde::FindTowers(vellacorde::SystemTowerSearch(links))).c_str(),
             stdout);
  return 0;
}

// A box nobody can close would hang a headless start: only a real display gets one.
bool OnRealDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && (std::string_view(platform) == "offscreen" || std::string_view(platform) == "minimal")) {
    return false;
  }
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

struct XcbCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbCloser>;

// Qt ends the program when it finds no display, with a message about reinstalling it. Asked first, the
// operator learns which display was meant; nothing has gone on the air yet. The connection that asked is held
// until Qt has its own: an X server whose last client leaves resets itself, and refuses the next connection
// while it does (xvfb-run's server, with the console as its only client).
std::variant<XcbConnection, std::string> ConnectDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && !std::string_view(platform).starts_with("xcb")) return XcbConnection();
  if (!platform && std::getenv("WAYLAND_DISPLAY")) return XcbConnection();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    return std::string(
        "no display to show the console on: DISPLAY is not set (start it from a desktop session, "
        "or under xvfb-run)");
  }
  // A server that is starting over refuses for a moment; one that is not there refuses every time.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XcbConnection connection(xcb_connect(display, nullptr));
    if (xcb_connection_has_error(connection.get()) == 0) return connection;
  }
  return "cannot open the display DISPLAY=" + std::string(display) + ": no X server answers there";
}

// The fonts' configuration, read on a thread of its own while the tower opens and Qt connects to the display.
// The window's size depends on its fonts, so Qt reads that configuration before the window can show, and
// reading it (a few dozen files, the font caches) took as long as everything else the window needs. Qt's own
// call then finds it done; fontconfig keeps one configuration per process, and a second caller either waits
// for it or discards its own copy. Joined before the window is built, and on any way out before that.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp() {
    try {
      thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
      // No thread to spare: Qt reads the configuration itself, as it would anyway.
    }
  }
  ~FontConfigWarmUp() { Join(); }
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Called by exit() when the program ends without returning from main: Qt ends it that way when the display
// connection breaks. The stack, and the console on it, is still there then.
std::function<void()> lastWords;
void SayLastWords() {
  if (lastWords) std::exchange(lastWords, {})();
}

// The line on stderr is the whole report; the box repeats it for an operator who started the console from a
// menu. Qt ends the program on a display that does not answer, so the box needs one that does.
int StartFailed(int argc, char** argv, const std::string& text) {
  qCWarning(vellacorde::lcStartup, "%s", text.c_str());
  if (!OnRealDisplay()) return 1;
  auto display = ConnectDisplay();
  if (std::holds_alternative<std::string>(display)) return 1;
  QApplication app(argc, argv);
  display = XcbConnection();
  QMessageBox::critical(nullptr, "Vellacorde", QString::fromStdString(text));
  return 1;
}

// The application's names and looks, before its first window.
void SetUpApplication() {
  // The name only: a display name would be appended to every window caption.
  QApplication::setApplicationName("Vellacorde");
  QApplication::setApplicationVersion(vellacorde::ProgramVersion);
  vellacorde::looks::UseConsoleStyle();
}

// The screen the audience display opens full screen on: none when none was asked for, or when the one asked
// for by name is not connected (a warning: the console starts without it). A number with no screen behind it
// is the operator's mistake, as before: status 2.
std::variant<QScreen*, int> AudienceScreen(const vellacorde::Options& options) {
  if (options.audienceScreen) {
    QScreen* screen = vellacorde::ScreenNumbered(*options.audienceScreen);
    if (!screen) {
      qCWarning(vellacorde::lcStartup, "there is no screen %d for the audience display; this display has %d",
                *options.audienceScreen, static_cast<int>(QGuiApplication::screens().size()));
      return 2;
    }
    return screen;
  }
  if (options.audienceScreenName) {
    const QString name = QString::fromStdString(*options.audienceScreenName);
    if (QScreen* screen = vellacorde::ScreenNamed(name)) return screen;
    qCWarning(
        vellacorde::lcStartup,
        "the audience screen %s is not connected: the console starts without the audience display on it "
        "(View > Show Audience Display opens it as a window)",
        vellacorde::TerminalText(name.toStdString()).c_str());
  }
  return static_cast<QScreen*>(nullptr);
}

// Everything from the application object on, once the tower is open: the devices, the match and its
// followers, the window, the event loop. Returns the exit status.
int RunConsole(QApplication& app, FontConfigWarmUp& fonts, const vellacorde::Options& options,
               vellacorde::InfraredLink& towerLink, std::optional<vellacorde::EventStore>& event,
               const std::string& towerName) {
  const auto seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // Asked before any window can take a key.
  const vellacorde::X11AutoRepeat repeats = vellacorde::AskForPressOnlyAutoRepeat();
  if (repeats == vellacorde::X11AutoRepeat::ReleasePressPairs) {
    qCWarning(vellacorde::lcStartup,
              "the X server sends a held key's auto-repeat as releases and presses: every key's release "
              "waits %d ms for the press that would make it a repeat before it reaches the robots",
              static_cast<int>(vellacorde::KeyTracker::DefaultReleaseGrace.count()));
  }
  const auto screenAsked = AudienceScreen(options);
  if (const int* status = std::get_if<int>(&screenAsked)) return *status;
  QScreen* audienceScreen = std::get<QScreen*>(screenAsked);

  // The sound device and the joysticks come up once the window is on the screen (below).
  vellacorde::MixerSoundBank sound(vellacorde::LoadClipImages);
  vellacorde::MatchClock clock;
  // The drivers find their pads on the robots they drove last time, and the window its zoom: both are kept
  // in the user's settings.
  const vellacorde::SettingsFile settings = vellacorde::SettingsFile::Platform();
  vellacorde::JoystickPads pads(vellacorde::PadMemory(settings),
                                vellacorde::JoystickPads::FirstScan::AtFirstPoll);
  fonts.Join();
  // Start-up owns the match and its followers; the window shows what they report.
  vellacorde::ErrorReporter errors;
  vellacorde::Session session(
      towerLink, sound, clock, errors,
      {.randomSeed = seed, .hearTower = true, .traffic = vellacorde::TrafficFor(options)});
  session.match().SetWarningAt(options.warningAt);
  vellacorde::TForm1 form1({session, pads, errors, settings});
  form1.SetStartCheck(options.startCheck);
  // Without releases between a held key's repeats, a release is a real one: it counts at once, and the
  // repeats are told apart here instead.
  std::optional<vellacorde::AutoRepeatMarker> repeatMarker;
  if (repeats == vellacorde::X11AutoRepeat::PressesOnly) {
    repeatMarker.emplace(vellacorde::X11KeysDown);
    app.installEventFilter(&*repeatMarker);
    form1.SetKeyReleaseGrace(std::chrono::milliseconds::zero());
  }
  vellacorde::SignalCloser closeOnSignals(&app, [&](int) { form1.CloseFor(vellacorde::StopReason::Signal); });
  lastWords = [&] { form1.LastWords(); };
  std::atexit(SayLastWords);
  // The record and the event know nothing of each other: both follow the session, which carries the
  // event's match and its results. Both go before the window they work on.
  std::optional<vellacorde::MatchRecord> record;
  if (options.record) {
    record.emplace(session.match(), errors,
                   vellacorde::RecordSettings{
                       .dir = options.recordDir ? std::filesystem::path(*options.recordDir)
                                                : vellacorde::DefaultRecordDir(),
                       .tower = vellacorde::DescribeTower(towerLink, towerName),
                       .version = vellacorde::ProgramVersion,
                       .eventMatch = [&] { return session.CurrentEventMatch(); },
                   },
                   session.tower());
    session.AddListener(*record);
  }
  std::optional<vellacorde::EventControl> eventControl;
  if (event) {
    eventControl.emplace(vellacorde::EventDesk{.session = session,
                                               .eventMenu = *form1.AddMenu(QStringLiteral("&Event")),
                                               .viewMenu = *form1.ViewMenu,
                                               .audience = form1.audienceDisplay(),
                                               .window = form1},
                         std::move(*event));
  }
  form1.show();
  if (audienceScreen && !form1.audienceDisplay().ShowFullScreenOn(audienceScreen)) {
    qCWarning(vellacorde::lcStartup,
              "screen %s is the console's own screen: the audience display opens there as a window beside "
              "the console, full screen only on another screen",
              options.audienceScreen
                  ? std::to_string(*options.audienceScreen).c_str()
                  : vellacorde::TerminalText(audienceScreen->name().toStdString()).c_str());
  }
  // Neither is needed to show the window, and together they took longer than the window itself. A match
  // started before the sound is open opens it on demand; the pads show in their lines when found.
  QTimer::singleShot(0, &form1, [&] {
    vellacorde::Guarded(form1.errors(), [&] { pads.Poll(); });
    QTimer::singleShot(0, &form1, [&] { sound.Open(); });
  });
  int status = app.exec();
  lastWords = nullptr;
  // Robots that did not get their stops on the way out are no success.
  if (form1.StopsUnwritten()) status = 1;
  return status;
}

// What a start from the start window opened: kept in this order, so that the link goes before the virtual
// tower it may be on. It goes before the application object, which the virtual tower's process needs.
struct Opened {
  Opened() = default;
  ~Opened() { Drop(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  std::optional<vellacorde::EventStore> event;
  std::optional<vellacorde::VirtualTower> virtualTower;
  std::optional<vellacorde::InfraredLink> link;
  std::string towerName;

  void Drop() {
    if (link) link->Close();
    link.reset();
    virtualTower.reset();
    event.reset();
  }
};

// Opens what was chosen, the event first as a command line's start does; the text that tells why not, as
// the command line's start says it, when something cannot be opened.
std::optional<std::string> OpenChosen(const vellacorde::StartChoices& chosen, Opened& opened) {
  opened.Drop();
  if (chosen.event) {
    try {
      opened.event.emplace(vellacorde::EventStore::Open(*chosen.event));
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    for (const QString& note : opened.event->notes()) {
      std::fprintf(stderr, "vellacorde: %s\n", qPrintable(note));
    }
  }
  try {
    opened.towerName = chosen.tower;
    if (chosen.virtualTower) {
      std::filesystem::path log;
      if (vellacorde::MakePrivateFolders(vellacorde::StateDir()).error == 0) {
        log = vellacorde::StateDir() / "virtual-tower.log";
      }
      opened.virtualTower.emplace(vellacorde::VirtualTower::MonitorProgram(),
                                  vellacorde::VirtualTower::LinkForThisRun(), log);
      opened.towerName = opened.virtualTower->link().string();
    }
    opened.link.emplace(vellacorde::InfraredLink::Open(opened.towerName));
  } catch (const std::exception& error) {
    opened.Drop();
    return std::string(error.what());
  }
  if (opened.virtualTower) {
    const std::string log =
        opened.virtualTower->log().empty() ? std::string("nowhere") : opened.virtualTower->log().string();
    qCInfo(vellacorde::lcStartup, "rehearsing on a virtual tower at %s; what it hears is written to %s",
           opened.towerName.c_str(), log.c_str());
  }
  return std::nullopt;
}

// A start from the menu: the start window first, before any tower is opened. Escape or closing it ends the
// program with status 0, having opened nothing. A tower or an event that cannot be opened is said on stderr
// as on the command line, and shown in the window, which is offered again: the operator picks another tower
// or fixes the access without starting over from the menu.
int RunFromStartWindow(int argc, char** argv, const vellacorde::Options& given) {
  auto display = ConnectDisplay();
  if (const auto* problem = std::get_if<std::string>(&display)) {
    qCWarning(vellacorde::lcStartup, "%s", problem->c_str());
    return 1;
  }
  int status = 0;
  FontConfigWarmUp fonts;
  try {
    QApplication app(argc, argv);
    display = XcbConnection();
    SetUpApplication();
    Opened opened;
    const vellacorde::StartMemory memory = vellacorde::StartMemory::Platform();
    // The command line's choices go before last time's.
    vellacorde::StartMemory::Remembered offered = memory.Load();
    if (given.towerGiven) {
      offered.choices.tower = given.tower;
      offered.choices.virtualTower = false;
    }
    if (given.event) offered.choices.event = given.event;
    if (given.audienceScreenName)
      offered.choices.audienceScreen = QString::fromStdString(*given.audienceScreenName);
    if (given.audienceScreen) {
      if (QScreen* screen = vellacorde::ScreenNumbered(*given.audienceScreen)) {
        offered.choices.audienceScreen = screen->name();
      }
    }
    std::optional<vellacorde::StartWindow> window;
    // The window opens no device to list it: a serial port's modem lines would move, the USB tower reset.
    window.emplace(
        [] {
          vellacorde::TowerSearch search = vellacorde::SystemTowerSearch();
          search.openDevices = false;
          return vellacorde::FindTowers(search);
        },
        offered);
    vellacorde::StartChoices chosen;
    for (;;) {
      if (window->exec() != QDialog::Accepted) return 0;
      chosen = window->choices();
      const std::optional<std::string> problem = OpenChosen(chosen, opened);
      if (!problem) break;
      qCWarning(vellacorde::lcStartup, "%s", problem->c_str());
      window->ShowProblem(QString::fromStdString(*problem) +
                          QStringLiteral("\nChoose another tower or event, or Quit."));
      window->LookAgain();
    }
    window.reset();
    memory.Save(chosen);
    vellacorde::Options options = given;
    options.tower = opened.towerName;
    options.event = chosen.event;
    options.audienceScreen.reset();
    options.audienceScreenName.reset();
    if (chosen.audienceScreen) options.audienceScreenName = chosen.audienceScreen->toStdString();
    status = RunConsole(app, fonts, options, *opened.link, opened.event, opened.towerName);
  } catch (const std::exception& error) {
    qCWarning(vellacorde::lcStartup, "%s", error.what());
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vellacorde::LogToStandardError();
  const auto parsed = ParseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const vellacorde::Options& options = std::get<vellacorde::Options>(parsed);
  if (options.listTowers) return ListTowers(options);
  for (const std::string& warning : vellacorde::TrafficWarnings(options)) {
    qCWarning(vellacorde::lcStartup, "%s", warning.c_str());
  }
  // A tower whose reader went away (a pipe, a monitor that quit) must fail the write, not end the console.
  std::signal(SIGPIPE, SIG_IGN);
  if (options.startWindow) return RunFromStartWindow(argc, argv, options);

  // A match list that is no match list, or an event that cannot be kept, ends the start before anything
  // reaches the tower.
  std::optional<vellacorde::EventStore> event;
  if (options.event) {
    try {
      event.emplace(vellacorde::EventStore::Open(*options.event));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vellacorde: %s\n", error.what());
      return 2;
    }
    for (const QString& note : event->notes()) std::fprintf(stderr, "vellacorde: %s\n", qPrintable(note));
  }

  std::optional<vellacorde::InfraredLink> link;
  try {
    link.emplace(vellacorde::InfraredLink::Open(options.tower));
  } catch (const std::exception& error) {
    return StartFailed(argc, argv, error.what());
  }

  auto display = ConnectDisplay();
  if (const auto* problem = std::get_if<std::string>(&display)) {
    qCWarning(vellacorde::lcStartup, "%s", problem->c_str());
    link->Close();
    return 1;
  }

  int status = 0;
  FontConfigWarmUp fonts;
  try {
    QApplication app(argc, argv);
    display = XcbConnection();
    SetUpApplication();
    status = RunConsole(app, fonts, options, *link, event, options.tower);
  } catch (const std::exception& error) {
    qCWarning(vellacorde::lcStartup, "%s", error.what());
    status = 1;
  }
  link->Close();
  return status;
}
