// Start-up: the tower is opened before any window exists, and a console that cannot reach its tower does not
// start.

#include <QApplication>
#include <QMessageBox>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/Unit1.h"
#include "console/audience_display.h"
#include "console/clips.h"
#include "console/match_clock.h"
#include "console/match_record.h"
#include "console/sound_cue_bank.h"
#include "core/infrared_link.h"
#include "input/joystick_pads.h"

namespace {

constexpr const char* kVersion = VELLACORDE_VERSION;

constexpr const char* kUsage =
    "usage: vellacorde [--tower DEVICE] [--audience-screen N] [--record-dir DIR | --no-record]\n"
    "\n"
    "  --tower DEVICE        the infrared tower: COM1 (the default, /dev/ttyS0), COMn, or a device path\n"
    "  --audience-screen N   open the audience display full screen on screen N (from 1)\n"
    "  --record-dir DIR      write the match records to DIR\n"
    "                        (default $XDG_STATE_HOME/vellacorde/matches)\n"
    "  --no-record           keep no match records\n"
    "  --help          show this and exit\n"
    "  --version       show the version and exit\n";

struct Options {
  std::string tower = "COM1";
  std::optional<int> audienceScreen;
  std::optional<std::string> recordDir;
  bool record = true;
};

// Returns the options, or the exit status when the program should end here.
std::variant<Options, int> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vellacorde %s\n", kVersion);
      return 0;
    }
    if (arg == "--tower" && i + 1 < argc) {
      options.tower = argv[++i];
    } else if (arg.starts_with("--tower=") && arg.size() > 8) {
      options.tower = std::string(arg.substr(8));
    } else if (arg == "--audience-screen" && i + 1 < argc) {
      const std::string_view number = argv[++i];
      int screen = 0;
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), screen);
      if (error != std::errc() || end != number.data() + number.size() || screen < 1) {
        std::fprintf(stderr, "vellacorde: --audience-screen takes a screen number from 1, not '%s'\n",
                     argv[i]);
        return 2;
      }
      options.audienceScreen = screen;
    } else if (arg == "--record-dir" && i + 1 < argc && argv[i + 1][0] != '\0') {
      options.recordDir = argv[++i];
    } else if (arg == "--no-record") {
      options.record = false;
    } else {
      std::fprintf(stderr, "vellacorde: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return options;
}

// A box nobody can close would hang a headless start: only a real display gets one.
bool OnRealDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && (std::string_view(platform) == "offscreen" || std::string_view(platform) == "minimal")) {
    return false;
  }
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

int StartFailed(int argc, char** argv, const std::string& text) {
  std::fprintf(stderr, "vellacorde: %s\n", text.c_str());
  if (OnRealDisplay()) {
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, "Vellacorde", QString::fromStdString(text));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);

  // A tower whose reader went away (a pipe, a monitor that quit) must fail the write, not end the console.
  std::signal(SIGPIPE, SIG_IGN);

  const auto seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());

  std::optional<vellacorde::InfraredLink> link;
  try {
    link.emplace(vellacorde::InfraredLink::Open(options.tower));
  } catch (const std::exception& error) {
    return StartFailed(argc, argv, error.what());
  }

  int status = 0;
  try {
    QApplication app(argc, argv);
    // The name only: a display name would be appended to every window caption.
    QApplication::setApplicationName("Vellacorde");
    QApplication::setApplicationVersion(kVersion);
    QScreen* audienceScreen = nullptr;
    if (options.audienceScreen) {
      audienceScreen = vellacorde::ScreenNumbered(*options.audienceScreen);
      if (!audienceScreen) {
        std::fprintf(stderr,
                     "vellacorde: there is no screen %d for the audience display; this display has %d\n",
                     *options.audienceScreen, static_cast<int>(QGuiApplication::screens().size()));
        link->Close();
        return 2;
      }
    }

    vellacorde::MixerSoundBank sound(vellacorde::LoadClipImages());
    vellacorde::MatchClock clock;
    vellacorde::JoystickPads pads;
    vellacorde::TForm1 form1({*link, sound, clock, pads, seed});
    std::optional<vellacorde::MatchRecord> record;
    if (options.record) {
      record.emplace(form1.match(), form1.errors(),
                     vellacorde::RecordSettings{
                         .dir = options.recordDir ? std::filesystem::path(*options.recordDir)
                                                  : vellacorde::DefaultRecordDir(),
                         .tower = vellacorde::DescribeTower(*link, options.tower),
                         .version = kVersion,
                     });
    }
    form1.show();
    if (audienceScreen) form1.audienceDisplay().ShowFullScreenOn(audienceScreen);
    status = app.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellacorde: %s\n", error.what());
    status = 1;
  }
  link->Close();
  return status;
}
