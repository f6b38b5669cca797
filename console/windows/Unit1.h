#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/match/match.h"
#include "console/match/match_clock.h"
#include "console/session/session.h"
#include "console/sound/sound_cue_bank.h"
#include "console/tower/tower_watch.h"
#include "console/windows/console_state.h"
#include "console/windows/error_reporter.h"
#include "console/windows/panel_host.h"
#include "console/windows/window_zoom.h"
#include "core/infrared_link.h"
#include "input/key_tracker.h"
#include "input/pads.h"

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace vellacorde {

class TForm2;
class TitleShown;
class TAboutBox;
class KeysDialog;
class AudienceDisplay;

// What the main window works with, owned by whoever starts it: the session that runs the match, and the pads.
struct ConsoleDevices {
  Session& session;
  PadDevices& pads;
  // The error box, the session's reporter: the window places it beside itself.
  ErrorReporter& errors;
  // Where the window keeps its zoom between runs: nowhere unless start-up says.
  SettingsFile settings = {};
};

// Asks the operator whether to start a match in spite of `why`; true to start. No is the default: Return and
// Escape answer No, and only a deliberate Yes starts.
bool AskStartAnyway(QWidget* parent, const QString& why);

// The operator's console: the window, the match it runs and the drivers' input it reads, with room to the
// right of its controls for a panel (the event's schedule).
class TForm1 : public QMainWindow, public PanelHost {
  Q_OBJECT
 public:
  explicit TForm1(ConsoleDevices devices, QWidget* parent = nullptr);
  ~TForm1() override;

  // Match control: buttons, menu and the override opener.
  void StartMatch();
  void StopMatch(StopReason reason = StopReason::Button);
  bool MatchRunning() const { return match_.Running(); }
  // The window's part of each tick of the session's: the countdown, its pulse and the status list.
  void TimerTimer(const TickReport& tick);
  void Timer1Timer();
  // On the countdown while the start cue plays.
  static constexpr const char* StartCueText = "Get Ready";
  void RefreshStatusList();
  // The fifth status line, under the drivers' four.
  static constexpr int TowerLineRow = 4;
  QString TowerLine() const;

  // "Start Game" by the operator: the start check first, then the start.
  void StartGame();
  // What the start check would ask about, a line for each; empty when nothing is amiss or the check is off.
  QString StartWorries() const;
  void SetStartCheck(bool on) { startCheck_ = on; }
  // How long a key's release waits for a press that would make it half of an auto-repeat: none where the
  // window system sends auto-repeat without releases. Set before the first key.
  void SetKeyReleaseGrace(std::chrono::milliseconds grace) { session_.inputs().SetReleaseGrace(grace); }
  // Who asks the start check's question; AskStartAnyway unless a test says otherwise.
  using StartAsker = std::function<bool(QWidget* parent, const QString& why)>;
  void SetStartAsker(StartAsker asker) { askStart_ = std::move(asker); }
  // A robot held at rest, or driven again: from its menu item or its Ctrl+digit.
  void HoldRobot(Robot robot, bool held);

  void Button1Click() { StartGame(); }
  void Button2Click() { StopMatch(StopReason::Button); }
  void Button3Click();
  // Space on the main window: stops a running match at once, or every robot outside one.
  void EmergencyStop();
  void Begin1Click() { StartGame(); }
  void End1Click() { StopMatch(StopReason::Menu); }
  void Messages1Click() { Button3Click(); }
  void Exit1Click() { close(); }
  // Closes as F4 does, on behalf of a signal or of a display that went away.
  void CloseFor(StopReason reason);
  // The console is ending without its event loop (the display went away): the all-stops a running match or
  // a stop still owes, sent as far as the tower takes them.
  void LastWords();
  void About1Click();
  // Help > Keys.
  void ShowKeys();
  // View > Zoom: the window at `percent` of its design (one of ZoomPercents), at once, and kept for the
  // next start.
  void SetZoom(int percent);
  int Zoom() const { return zoom_.percent(); }
  // Refused while a match runs: a robot would change driver under way.
  void SwapJoysticks();
  // Shows or hides the audience display (View > Show Audience Display).
  void ShowOrHideAudienceDisplay();
  // F11: the audience display full screen on its screen, or back to a window.
  void ToggleAudienceFullScreen();
  // Escape at the console. Menus and dialogs close on their own Escape before it comes here.
  void EscapePressed();
  // The cues once each, outside a match, with what plays shown on the countdown.
  void SoundCheck();
  void ToggleMute();
  // A break of `minutes` on the audience display, its chime at the end; asked for by AskForBreak.
  void StartBreak(int minutes);
  void AskForBreak();
  // A line the operator typed, on the audience display between matches; asked for by AskForMessage.
  void ShowMessage(const QString& text);
  void AskForMessage();

  // Drivers' input. The pads' events arrive here, joystick 1's at Joy1*, joystick 2's at Joy2*; virtual so
  // that a test can watch them arrive.
  void FormKeyDown(int virtualKey);
  void FormKeyUp(int virtualKey);
  virtual void Joy1Move(std::uint16_t x, std::uint16_t y) { PadMove(0, x, y); }
  virtual void Joy2Move(std::uint16_t x, std::uint16_t y) { PadMove(1, x, y); }
  virtual void Joy1Down(std::uint32_t buttons) { PadDown(0, buttons); }
  virtual void Joy2Down(std::uint32_t buttons) { PadDown(1, buttons); }
  virtual void Joy1Up() { PadUp(0); }
  virtual void Joy2Up() { PadUp(1); }

  Match& match() { return match_; }
  const CommandState& commands() const { return match_.Commands(); }
  // The drivers' input sets, written by the keys and the pads and read by the match tick.
  SetControlTable& inputs() { return session_.inputs().Sets(); }
  ConsoleState& state() { return state_; }
  Session& session() { return session_; }
  ErrorReporter& errors() { return errors_; }
  // The dialogs are built the first time they are asked for: nothing in them is needed before the operator
  // opens one, and the window shows sooner without them.
  TForm2* overrideDialog();
  TAboutBox* aboutBox();
  KeysDialog* keysDialog();
  // True once the console closed with all-stops it could not write: the robots may still be driving.
  bool StopsUnwritten() const { return stopsUnwritten_; }
  AudienceDisplay& audienceDisplay() { return *audience_; }
  PadDevices& pads() { return devices_.pads; }
  // None while the tower is not heard.
  TowerWatch* tower() const { return session_.tower(); }
  // A menu of another part of the console, before Help, that lets go of the drivers' keys as it opens like
  // the console's own.
  QMenu* AddMenu(const QString& title);
  // To the right of the controls, which keep their place and size; the window widens by the panel's width.
  void AddPanel(QWidget& panel, QWidget& keyboard) override;

  // Controls, by their design names.
  QLabel* Image1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QFrame* Bevel2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLabel* TimeLabel = nullptr;
  QListWidget* ListBox1 = nullptr;
  QTimer* Timer1 = nullptr;           // the idle pulse
  QTimer* DXTimer1 = nullptr;         // the match tick, from the clock's start to the stop
  QTimer* StepTimer = nullptr;        // the match's next step: the clock after the start cue, a sound's end
  QTimer* PadTimer = nullptr;         // reads the joysticks every capture period
  QTimer* StopsTimer = nullptr;       // retries the all-stops the tower refused
  QTimer* KeyReleaseTimer = nullptr;  // lets go of a released key once its grace is over
  QMenu* FileMenu = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QMenu* RobotsMenu = nullptr;
  // Hold items of the four robots, in the order of `Robots`.
  std::array<QAction*, 4> HoldItems{};
  QAction* Begin1 = nullptr;
  QAction* End1 = nullptr;
  QAction* Messages1 = nullptr;
  QAction* SwapJoysticksAction = nullptr;
  QAction* Exit1 = nullptr;
  QAction* About1 = nullptr;
  QAction* KeysAction = nullptr;
  QMenu* ZoomMenu = nullptr;
  // The zoom items, in the order of ZoomPercents.
  std::array<QAction*, ZoomPercents.size()> ZoomItems{};
  QAction* ShowAudienceAction = nullptr;
  QAction* AudienceFullScreenAction = nullptr;
  QAction* EscapeKey = nullptr;
  QAction* MuteAction = nullptr;
  QAction* SoundCheckAction = nullptr;
  QAction* BreakAction = nullptr;
  QAction* MessageAction = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void BuildControls();
  void BuildMenu();
  // Keeps `action` off from a match's start to its stop.
  void OnlyOutsideAMatch(QAction* action);
  void FollowKeys(QMenu* menu);
  void BuildRobotsMenu();
  void BuildZoomMenu();
  // The window's sizes at `percent`, and the window's fixed size with them.
  void ApplyZoom(int percent);
  void FixSize();
  // Keeps the View menu's checks with the audience display, also when it is closed at its own window.
  void ShowAudienceWindowState();
  void PadMove(int pad, std::uint16_t x, std::uint16_t y);
  void PadDown(int pad, std::uint32_t buttons);
  void PadUp(int pad);
  void PadRemoved(int pad);
  bool IsDrivingControl(const QObject* object) const;
  // The all-stops owed on the way out; false, said on stderr, when the tower did not take them all.
  bool StopRobotsOnTheWayOut(StopReason reason);
  // Every key counts as released: the keyboard went elsewhere, where its releases will not be heard.
  void ReleaseHeldKeys();
  // A key event on a driving control; true when it is the console's alone and goes no further.
  bool DrivingKey(const QKeyEvent& key);
  void Feed(const KeyStroke& stroke, bool press);
  // The menu bar gives the keyboard back to the control that had it before, once no menu is open.
  void ReturnKeyboardFromMenuBar();
  void PadPlaceChanged(int pad);
  void RefreshJoystickLine(int pad);
  std::chrono::milliseconds PadPollPeriod() const;
  void SetTimeLabelColour(int red, int green, int blue);
  template <typename Handler>
  void Guard(Handler&& handler) {
    Guarded(errors_, std::forward<Handler>(handler));
  }

  ConsoleDevices devices_;
  ConsoleState state_;
  Session& session_;
  Match& match_;
  ErrorReporter& errors_;
  // Shows what the tower watch hears on the tower line.
  std::unique_ptr<TowerListener> towerLine_;
  // A window of its own, not a child: it may live on another screen. It goes before the match it follows.
  std::unique_ptr<AudienceDisplay> audience_;
  // The driving control that last had the keyboard, where it goes back after the menu bar had it.
  QWidget* drivingFocus_ = nullptr;
  // The panel's control that may have the keyboard (AddPanel), a driving control too.
  QPointer<QWidget> panelKeys_;
  // The keyboard back on the status list, in this window, whatever had it: a match is starting.
  void KeyboardToDrivers();
  TForm2* form2_ = nullptr;
  TAboutBox* aboutBox_ = nullptr;
  KeysDialog* keysDialog_ = nullptr;
  WindowZoom zoom_;
  ZoomMemory zoomMemory_;
  bool stopsUnwritten_ = false;
  StopReason closeReason_ = StopReason::Close;
  // The status line of joystick 1, joystick 2's follows it; none before they are added.
  int joystickLines_ = -1;
  // Keep the actions that must not be used mid-match (Swap Joysticks, Sound Check, Break) off while one runs.
  std::vector<std::unique_ptr<MatchListener>> outsideMatchOnly_;
  // Keeps the hold items, the status lines and the countdown with the match.
  std::unique_ptr<MatchListener> matchShown_;
  // Composes the title from the event's match and the mute.
  std::unique_ptr<TitleShown> title_;
  bool startCheck_ = true;
  StartAsker askStart_ = AskStartAnyway;
};

}  // namespace vellacorde
