#include "console/windows/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "console/windows/Unit2.h"
#include "console/windows/Unit3.h"
#include "console/windows/audience_display.h"
#include "console/windows/console_keys.h"
#include "console/windows/console_widgets.h"
#include "console/windows/keys_help.h"
#include "console/windows/log.h"
#include "console/windows/looks.h"
#include "core/errors.h"
#include "input/virtual_key.h"

namespace vellacorde {

// Shows the tower watch's word on the status line under the drivers' four.
class TowerLineShown final : public TowerListener {
 public:
  explicit TowerLineShown(TForm1& form) : form_(form) {}
  void TowerHealthChanged(TowerHealth) override {
    form_.ListBox1->item(TForm1::TowerLineRow)->setText(form_.TowerLine());
  }

 private:
  TForm1& form_;
};

// What the window shows of the match as the session runs it: each tick (TimerTimer), the start cue and the
// stop on the countdown, and the hold items checked as the match holds its robots (also when the end of a
// match lets go of them).
class MatchShown final : public MatchListener {
 public:
  explicit MatchShown(TForm1& form) : form_(form) {}
  void RobotHeld(Robot robot, bool held) override {
    form_.HoldItems[static_cast<std::size_t>(robot)]->setChecked(held);
    form_.RefreshStatusList();
  }
  void PhaseChanged(MatchPhase phase) override {
    if (phase != MatchPhase::Starting) return;
    form_.Timer1->stop();
    form_.TimeLabel->setText(QString::fromUtf8(TForm1::StartCueText));
  }
  void MatchTicked(const TickReport& tick) override { form_.TimerTimer(tick); }
  void MatchStopped(StopReason reason) override { Stopped(reason); }
  void StartAbandoned(StopReason reason) override { Stopped(reason); }

 private:
  void Stopped(StopReason reason) {
    form_.Timer1->start();
    form_.TimeLabel->setText(CountdownAfterStop(reason));
  }
  TForm1& form_;
};

// The one owner of the window's title: the console's name, the event's current match with its teams, and
// "(muted)", composed anew whenever any of them changes.
class TitleShown final : public SessionListener {
 public:
  explicit TitleShown(TForm1& form) : form_(form) {}
  void EventMatchChanged(const std::optional<EventMatch>& match) override {
    match_ = match;
    Compose();
  }
  void MutedChanged(bool muted) override {
    muted_ = muted;
    Compose();
  }
  void Compose() {
    QString title = QStringLiteral("Vellacorde Control Centre");
    if (match_) {
      const auto side = [](const QStringList& teams) { return teams.join(QStringLiteral(" & ")); };
      title += QStringLiteral(" - Match %1: %2 v %3")
                   .arg(QString::number(match_->number), side(match_->teams[0]), side(match_->teams[1]));
    }
    if (muted_) title += QStringLiteral(" (muted)");
    form_.setWindowTitle(title);
  }

 private:
  TForm1& form_;
  std::optional<EventMatch> match_;
  bool muted_ = false;
};

TForm1::TForm1(ConsoleDevices devices, QWidget* parent)
    : QMainWindow(parent),
      devices_(devices),
      session_(devices.session),
      match_(devices.session.match()),
      errors_(devices.errors),
      zoomMemory_(devices.settings) {
  setObjectName("Form1");
  errors_.ShowBeside(this);
  audience_ = std::make_unique<AudienceDisplay>(session_, this);
  // Space, F8 and F4 act from every window the console opens, a question included, and F9 from every one but
  // a question.
  new ConsoleKeys(this, {.emergencyStop = [this] { Guard([&] { EmergencyStop(); }); },
                         .stopGame = [this] { Guard([&] { End1Click(); }); },
                         .exit = [this] { Guard([&] { Exit1Click(); }); },
                         .startGame = [this] { Guard([&] { Begin1Click(); }); }});
  BuildControls();
  BuildMenu();
  BuildRobotsMenu();
  BuildZoomMenu();
  FormCreate();
  // The design as built is 100 %; the zoom kept from the last run applies before the window first shows, and
  // the design's own size costs the start nothing.
  zoom_.Remember(this, centralWidget());
  if (const int kept = zoomMemory_.Load(); kept != DesignZoom) {
    ApplyZoom(kept);
  } else {
    ZoomItems[0]->setChecked(true);
  }
  title_ = std::make_unique<TitleShown>(*this);
  session_.AddListener(*title_);
  title_->EventMatchChanged(session_.CurrentEventMatch());
}

// The dialogs belong to the main window, so that closing it ends the program whatever else is open.
TForm2* TForm1::overrideDialog() {
  if (!form2_) {
    form2_ = new TForm2(this, match_, errors_);
    connect(form2_, &TForm2::closed, Timer1, qOverload<>(&QTimer::start));
  }
  return form2_;
}

TAboutBox* TForm1::aboutBox() {
  if (!aboutBox_) aboutBox_ = new TAboutBox(this);
  return aboutBox_;
}

KeysDialog* TForm1::keysDialog() {
  if (!keysDialog_) keysDialog_ = new KeysDialog(this);
  return keysDialog_;
}

TForm1::~TForm1() {
  // Its cue's name is on the countdown, which goes with the window.
  match_.EndSoundCheck();
  if (title_) session_.RemoveListener(*title_);
  for (const auto& follower : outsideMatchOnly_) match_.RemoveListener(*follower);
  if (matchShown_) match_.RemoveListener(*matchShown_);
  if (towerLine_ && tower()) tower()->RemoveListener(*towerLine_);
  // The dialog follows the match, which outlives the window: it must go with the window.
  delete form2_;
  errors_.ShowBeside(nullptr);
}

void TForm1::BuildControls() {
  setWindowTitle("Vellacorde Control Centre");
  // Title and close only: the console has one size and is never minimised mid-match by a stray click.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(looks::FormFont());
  setPalette(looks::WithBackground(palette(), looks::FormColour));
  setAutoFillBackground(true);

  auto* client = new QWidget(this);
  client->setObjectName("ClientArea");
  client->setFixedSize(277, 262);
  setCentralWidget(client);

  Image1 = new QLabel(client);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 8, 145, 89);
  Image1->setPixmap(looks::Logo());
  Image1->setScaledContents(true);
  Image1->installEventFilter(this);

  Bevel1 = new SideBevel(SideBevel::Side::Right, client);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setGeometry(32, 8, 129, 89);
  Bevel2 = new SideBevel(SideBevel::Side::Bottom, client);
  Bevel2->setObjectName("Bevel2");
  Bevel2->setGeometry(8, 32, 265, 73);

  const auto button = [&](const char* name, const char* text, int y, void (TForm1::*click)()) {
    auto* b = new QPushButton(text, client);
    b->setObjectName(name);
    b->setGeometry(168, y, 99, 25);
    b->setAutoDefault(false);
    // A click must not leave the keyboard on the button, where a driver's Space would press it; Tab still
    // reaches it.
    b->setFocusPolicy(Qt::TabFocus);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, click] { Guard([&] { (this->*click)(); }); });
    return b;
  };
  Button3 = button("Button3", "Basic Control", 8, &TForm1::Button3Click);
  Button1 = button("Button1", "Start Game", 40, &TForm1::Button1Click);
  Button2 = button("Button2", "Stop Game", 72, &TForm1::Button2Click);

  TimeLabel = new PulseLabel("120", client);
  TimeLabel->setObjectName("TimeLabel");
  TimeLabel->setGeometry(0, 262 - 128 - 25, 277, 25);
  TimeLabel->setAlignment(Qt::AlignCenter);
  TimeLabel->setFont(looks::TimeFont());
  // Filled with the form's own colour, so that a recolour repaints the label alone, not the form beneath it.
  TimeLabel->setAutoFillBackground(true);

  ListBox1 = new StatusList(client);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(0, 262 - 128, 277, 128);
  ListBox1->setFrameShape(QFrame::NoFrame);
  ListBox1->setPalette(looks::WithBackground(ListBox1->palette(), looks::FormColour));
  ListBox1->setUniformItemSizes(true);
  // The list only reports: driving keys typed into it must not select or search its lines.
  ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
  ListBox1->installEventFilter(this);

  // Tab order: the list first, then Start, Stop, Basic Control.
  setTabOrder(ListBox1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(IdlePulseInterval);
  connect(Timer1, &QTimer::timeout, this, [this] { Guard([&] { Timer1Timer(); }); });

  // The match's own timers are the session's: the window only reacts to what they do.
  DXTimer1 = &session_.tickTimer();
  StopsTimer = &session_.stopsTimer();
  StepTimer = &session_.stepTimer();
  KeyReleaseTimer = &session_.inputs().releaseTimer();

  PadTimer = new QTimer(this);
  PadTimer->setObjectName("PadTimer");
  connect(PadTimer, &QTimer::timeout, this, [this] {
    Guard([&] { devices_.pads.Poll(); });
    // Without a pad there is nothing to capture: look for one being plugged in twice a second instead of
    // waking the console every capture period for nothing.
    PadTimer->setInterval(PadPollPeriod());
  });

  installEventFilter(this);
}

void TForm1::BuildMenu() {
  FileMenu = menuBar()->addMenu("&File");
  ViewMenu = menuBar()->addMenu("&View");
  HelpMenu = menuBar()->addMenu("&Help");
  const auto item = [&](QMenu* menu, const char* name, const char* text, QKeySequence key,
                        void (TForm1::*act)()) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // A held F9 would start a match at every repeat, each blocking for its cue.
    a->setAutoRepeat(false);
    connect(a, &QAction::triggered, this, [this, act] { Guard([&] { (this->*act)(); }); });
    return a;
  };
  Begin1 = item(FileMenu, "Begin1", "&Begin", QKeySequence(Qt::Key_F9), &TForm1::Begin1Click);
  End1 = item(FileMenu, "End1", "&End", QKeySequence(Qt::Key_F8), &TForm1::End1Click);
  Messages1 = item(FileMenu, "Messages1", "&Messages", QKeySequence(Qt::Key_F3), &TForm1::Messages1Click);
  SwapJoysticksAction =
      item(FileMenu, "SwapJoysticksAction", "Swap &Joysticks", QKeySequence(), &TForm1::SwapJoysticks);
  OnlyOutsideAMatch(SwapJoysticksAction);
  Exit1 = item(FileMenu, "Exit1", "E&xit", QKeySequence(Qt::Key_F4), &TForm1::Exit1Click);
  // The letters of the console's own menus and items are none of the drivers' keys (R F D G Q A): Alt+R
  // mid-match would open a menu under a driver's hand and let go of every held key.
  ShowAudienceAction = item(ViewMenu, "ShowAudienceAction", "&Show Audience Display", QKeySequence(),
                            &TForm1::ShowOrHideAudienceDisplay);
  ShowAudienceAction->setCheckable(true);
  AudienceFullScreenAction = item(ViewMenu, "AudienceFullScreenAction", "Audience F&ull Screen",
                                  QKeySequence(Qt::Key_F11), &TForm1::ToggleAudienceFullScreen);
  AudienceFullScreenAction->setCheckable(true);
  connect(audience_.get(), &AudienceDisplay::WindowChanged, this, &TForm1::ShowAudienceWindowState);
  // Ctrl with a letter no driver uses: a shortcut works mid-match without opening the menu.
  MuteAction = item(ViewMenu, "MuteAction", "&Mute", QKeySequence(Qt::CTRL | Qt::Key_M), &TForm1::ToggleMute);
  MuteAction->setCheckable(true);
  SoundCheckAction = item(ViewMenu, "SoundCheckAction", "Sound &Check", QKeySequence(Qt::CTRL | Qt::Key_K),
                          &TForm1::SoundCheck);
  OnlyOutsideAMatch(SoundCheckAction);
  BreakAction = item(ViewMenu, "BreakAction", "Audience: Brea&k...",
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &TForm1::AskForBreak);
  OnlyOutsideAMatch(BreakAction);
  MessageAction = item(ViewMenu, "MessageAction", "Audience: M&essage...",
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &TForm1::AskForMessage);
  OnlyOutsideAMatch(MessageAction);
  KeysAction = item(HelpMenu, "KeysAction", "&Keys", QKeySequence(), &TForm1::ShowKeys);
  About1 = item(HelpMenu, "About1", "&About", QKeySequence(), &TForm1::About1Click);
  for (QMenu* menu : {FileMenu, ViewMenu, HelpMenu}) FollowKeys(menu);
  menuBar()->installEventFilter(this);
  // An action of the window rather than a shortcut, so that the audience display, which takes the window's
  // actions, does the same with Escape. An open menu or dialog has Escape first and closes.
  EscapeKey = new QAction(this);
  EscapeKey->setObjectName("EscapeKey");
  EscapeKey->setShortcut(QKeySequence(Qt::Key_Escape));
  EscapeKey->setAutoRepeat(false);
  connect(EscapeKey, &QAction::triggered, this, [this] { Guard([&] { EscapePressed(); }); });
  addAction(EscapeKey);
}

void TForm1::FollowKeys(QMenu* menu) {
  // An open menu takes the keyboard without deactivating the window: the releases go to the menu.
  connect(menu, &QMenu::aboutToShow, this, [this] { Guard([&] { ReleaseHeldKeys(); }); });
  // A menu closed by Escape hands the keyboard to the bar only after it has gone: look once it has.
  connect(menu, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, [this] { Guard([&] { ReturnKeyboardFromMenuBar(); }); }); });
}

void TForm1::AddPanel(QWidget& panel, QWidget& keyboard) {
  QWidget* client = takeCentralWidget();
  auto* both = new QWidget(this);
  both->setObjectName("ControlsAndPanel");
  auto* row = new QHBoxLayout(both);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(client, 0, Qt::AlignTop);
  row->addWidget(&panel, 0, Qt::AlignTop);
  setCentralWidget(both);
  panelKeys_ = &keyboard;
  keyboard.installEventFilter(this);
  // After the window's own controls, which keep their order.
  setTabOrder(Button3, &keyboard);
  setFixedSize(QSize(client->width() + panel.width(), std::max(client->height(), panel.height())) +
               QSize(0, menuBar()->sizeHint().height()));
}

QMenu* TForm1::AddMenu(const QString& title) {
  auto* menu = new QMenu(title, menuBar());
  menuBar()->insertMenu(HelpMenu->menuAction(), menu);
  FollowKeys(menu);
  return menu;
}

void TForm1::BuildRobotsMenu() {
  RobotsMenu = new QMenu("R&obots", this);
  RobotsMenu->setObjectName("RobotsMenu");
  menuBar()->insertMenu(HelpMenu->menuAction(), RobotsMenu);
  constexpr std::array<const char*, 4> texts{"Hold Alliance One &LowBot", "Hold Alliance One &HighBot",
                                             "Hold Alliance Two L&owBot", "Hold Alliance Two H&ighBot"};
  for (std::size_t i = 0; i < Robots.size(); ++i) {
    const Robot robot = Robots[i];
    QAction* a = RobotsMenu->addAction(texts[i]);
    a->setObjectName(QStringLiteral("HoldRobot%1").arg(i + 1));
    a->setCheckable(true);
    // A key, so that a hold never needs a menu mid-match: an open menu lets go of every driver's key.
    a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i))));
    a->setAutoRepeat(false);
    connect(a, &QAction::triggered, this,
            [this, robot](bool held) { Guard([&] { HoldRobot(robot, held); }); });
    HoldItems[i] = a;
  }
  matchShown_ = std::make_unique<MatchShown>(*this);
  match_.AddListener(*matchShown_);
  FollowKeys(RobotsMenu);
}

void TForm1::BuildZoomMenu() {
  ViewMenu->addSeparator();
  ZoomMenu = ViewMenu->addMenu("&Zoom");
  ZoomMenu->setObjectName("ZoomMenu");
  // Digits: no item letter is a driver's key, and each item has one of its own.
  constexpr std::array<const char*, ZoomPercents.size()> texts{"&100 %", "1&50 %", "&200 %"};
  auto* group = new QActionGroup(ZoomMenu);
  for (std::size_t i = 0; i < ZoomPercents.size(); ++i) {
    const int percent = ZoomPercents[i];
    QAction* a = ZoomMenu->addAction(texts[i]);
    a->setObjectName(QStringLiteral("Zoom%1").arg(percent));
    a->setCheckable(true);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, percent] { Guard([&] { SetZoom(percent); }); });
    ZoomItems[i] = a;
  }
  FollowKeys(ZoomMenu);
}

void TForm1::SetZoom(int percent) {
  if (std::find(ZoomPercents.begin(), ZoomPercents.end(), percent) == ZoomPercents.end()) return;
  ApplyZoom(percent);
  zoomMemory_.Save(percent);
}

void TForm1::ApplyZoom(int percent) {
  zoom_.Apply(percent);
  for (int i = 0; i < ListBox1->count(); ++i) ListBox1->item(i)->setSizeHint(QSize(0, zoom_.Scaled(13)));
  FixSize();
  // A pad's name is cut to the list's width.
  RefreshJoystickLine(0);
  RefreshJoystickLine(1);
  for (std::size_t i = 0; i < ZoomPercents.size(); ++i) ZoomItems[i]->setChecked(ZoomPercents[i] == percent);
}

void TForm1::FixSize() {
  // One size at a time: the client area plus whatever the menu bar takes in its font.
  const QSize client = centralWidget()->size();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (layout()) layout()->invalidate();
  setFixedSize(
      sizeHint().expandedTo(QSize(client.width(), client.height() + menuBar()->sizeHint().height())));
}

void TForm1::HoldRobot(Robot robot, bool held) {
  session_.Hold(robot, held);
  // The match tells only of a change: an item toggled to what already stands is put back here.
  HoldItems[static_cast<std::size_t>(robot)]->setChecked(match_.Held(robot));
}

void TForm1::OnlyOutsideAMatch(QAction* action) {
  outsideMatchOnly_.push_back(std::make_unique<OutsideMatchOnly>(action));
  match_.AddListener(*outsideMatchOnly_.back());
}

void TForm1::FormCreate() {
  move(295, 38);
  FixSize();
  match_.AssignRobots(StandardAssignment);
  devices_.pads.SetUp(PadEvents{
      .move = [this](int pad, std::uint16_t x,
                     std::uint16_t y) { Guard([&] { pad == 0 ? Joy1Move(x, y) : Joy2Move(x, y); }); },
      .buttonDown =
          [this](int pad, std::uint32_t buttons) {
            Guard([&] { pad == 0 ? Joy1Down(buttons) : Joy2Down(buttons); });
          },
      .buttonUp = [this](int pad, std::uint32_t) { Guard([&] { pad == 0 ? Joy1Up() : Joy2Up(); }); },
      .removed = [this](int pad) { Guard([&] { PadRemoved(pad); }); },
      .placeChanged = [this](int pad) { Guard([&] { PadPlaceChanged(pad); }); },
  });
  PadTimer->start(PadPollPeriod());
  for (int i = 0; i < 4; ++i) ListBox1->addItem(QString());
  ListBox1->addItem(TowerLine());
  if (tower()) {
    towerLine_ = std::make_unique<TowerLineShown>(*this);
    tower()->AddListener(*towerLine_);
  }
  joystickLines_ = ListBox1->count();
  ListBox1->addItem(QString());
  ListBox1->addItem(QString());
  for (int i = 0; i < ListBox1->count(); ++i) ListBox1->item(i)->setSizeHint(QSize(0, 13));
  RefreshJoystickLine(0);
  RefreshJoystickLine(1);
  Timer1->start();
  // The list is first in the tab order, and the one control where Space, Return or Enter press nothing.
  ListBox1->setFocus();
  drivingFocus_ = ListBox1;
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr) return;
    if (IsDrivingControl(now)) {
      drivingFocus_ = now;
    } else {
      Guard([&] { ReleaseHeldKeys(); });
    }
  });
}

bool TForm1::IsDrivingControl(const QObject* object) const {
  return object == this || object == ListBox1 || object == Button1 || object == Button2 ||
         object == Button3 || (panelKeys_ != nullptr && object == panelKeys_);
}

void TForm1::ReleaseHeldKeys() {
  session_.inputs().LetGoOfAllKeys();
}

void TForm1::FormClose() {
  PadTimer->stop();
  devices_.pads.Release();
  if (form2_) form2_->hide();
  if (aboutBox_) aboutBox_->hide();
  if (keysDialog_) keysDialog_->hide();
  if (audience_) audience_->hide();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // No robot is left driving when the console goes away: a running match gets its all-stops, and so does a
  // stop whose all-stops the tower has not taken yet. Without a match nothing is sent.
  DXTimer1->stop();
  if (!StopRobotsOnTheWayOut(closeReason_)) stopsUnwritten_ = true;
  Timer1->stop();
  FormClose();
  event->accept();
}

void TForm1::CloseFor(StopReason reason) {
  closeReason_ = reason;
  close();
}

void TForm1::LastWords() {
  if (!match_.Running() && !match_.OwesAllStops()) return;
  if (StopRobotsOnTheWayOut(StopReason::Close)) {
    qCWarning(lcWindows, "the robots got their all-stops on the way out");
  }
}

bool TForm1::StopRobotsOnTheWayOut(StopReason reason) {
  return session_.StopRobotsOnTheWayOut(reason);
}

void TForm1::changeEvent(QEvent* event) {
  // Releases that happen while another window has the keyboard never reach us: forget every held key.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Guard([&] { ReleaseHeldKeys(); });
  QMainWindow::changeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      if (watched == menuBar()) {
        // With no menu open the bar holds the keyboard only after Alt or a menu closed by Escape; it may keep
        // its arrows and letters, but Space and the drivers' keys are the drivers' at once.
        if (QApplication::activePopupWidget() != nullptr) break;
        if (key.key() != Qt::Key_Space && !DrivesASet(VirtualKeyFor(key.key(), key.modifiers()))) break;
        Guard([&] { ReturnKeyboardFromMenuBar(); });
        DrivingKey(key);
        return true;
      }
      if (!IsDrivingControl(watched)) break;
      // Return and Enter on the panel are its own, and press no button there.
      if (watched == panelKeys_ && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) break;
      if (DrivingKey(key)) return true;
      break;
    }
    case QEvent::MouseButtonPress:
      if (watched == Image1) Guard([&] { About1Click(); });
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TForm1::DrivingKey(const QKeyEvent& key) {
  const bool press = key.type() == QEvent::KeyPress;
  if (key.key() == Qt::Key_Space) {
    if (press && !key.isAutoRepeat()) Guard([&] { EmergencyStop(); });
    return true;
  }
  // Return and Enter would press a button, and no key of the drivers' may.
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return true;
  // An open menu passes the keys it has no use for to the bar and so to the window, the auto-repeats of a
  // key held as it opened among them: they are the menu's, and the key's release will be too.
  if (press && QApplication::activePopupWidget() != nullptr) return false;
  const KeyStroke stroke{.virtualKey = VirtualKeyFor(key.key(), key.modifiers()),
                         .scanCode = key.nativeScanCode(),
                         .autoRepeat = key.isAutoRepeat(),
                         .stamp = key.timestamp()};
  Guard([&] { Feed(stroke, press); });
  return false;
}

void TForm1::Feed(const KeyStroke& stroke, bool press) {
  if (press) {
    session_.inputs().KeyDown(stroke);
  } else {
    session_.inputs().KeyUp(stroke);
  }
}

void TForm1::ReturnKeyboardFromMenuBar() {
  if (QApplication::activePopupWidget() != nullptr || QApplication::focusWidget() != menuBar()) return;
  // Leaving the bar ends its keyboard navigation: the next F or Space is a driver's, not the menu's.
  (drivingFocus_ != nullptr ? drivingFocus_ : ListBox1)->setFocus(Qt::OtherFocusReason);
}

void TForm1::FormKeyDown(int virtualKey) {
  Feed(KeyStroke{.virtualKey = virtualKey}, true);
}

void TForm1::FormKeyUp(int virtualKey) {
  Feed(KeyStroke{.virtualKey = virtualKey}, false);
}

std::chrono::milliseconds TForm1::PadPollPeriod() const {
  return devices_.pads.PadPresent(0) || devices_.pads.PadPresent(1) ? CapturePeriod : PlugCheckPeriod;
}

void TForm1::PadMove(int pad, std::uint16_t x, std::uint16_t y) {
  if (!devices_.pads.PadPresent(pad)) return;
  session_.inputs().StickMoved(pad, x, y, devices_.pads.Caps(pad));
}

void TForm1::PadDown(int pad, std::uint32_t buttons) {
  if (!devices_.pads.PadPresent(pad)) return;
  session_.inputs().ButtonsDown(pad, buttons);
}

void TForm1::PadUp(int pad) {
  if (!devices_.pads.PadPresent(pad)) return;
  session_.inputs().ButtonUp(pad);
}

void TForm1::PadRemoved(int pad) {
  // A pad that is gone cannot let go of its stick: its robot rests.
  session_.inputs().PadAtRest(pad);
}

void TForm1::PadPlaceChanged(int pad) {
  // The new pad tells where its stick stands at the next poll; until then its robot rests.
  session_.inputs().PadAtRest(pad);
  RefreshJoystickLine(pad);
}

void TForm1::RefreshJoystickLine(int pad) {
  if (joystickLines_ < 0 || joystickLines_ + pad >= ListBox1->count()) return;
  const std::string name = devices_.pads.PadName(pad);
  QString text = QStringLiteral("Joystick %1: ").arg(pad + 1);
  if (!devices_.pads.PadPresent(pad)) {
    text += QStringLiteral("not connected");
  } else {
    // A name is whatever the device says; a long one is cut so that the list never needs to scroll sideways.
    QString shown = QString::fromStdString(name.empty() ? "(no name)" : name).simplified();
    const int room = ListBox1->contentsRect().width() - ListBox1->fontMetrics().horizontalAdvance(text) - 4;
    text += ListBox1->fontMetrics().elidedText(shown, Qt::ElideRight, std::max(room, 0));
  }
  ListBox1->item(joystickLines_ + pad)->setText(text);
}

void TForm1::SwapJoysticks() {
  if (MatchRunning()) return;
  devices_.pads.Swap();
}

void TForm1::SetTimeLabelColour(int red, int green, int blue) {
  QPalette p = TimeLabel->palette();
  p.setColor(QPalette::WindowText, QColor(red, green, blue));
  TimeLabel->setPalette(p);
}

void TForm1::Timer1Timer() {
  SetTimeLabelColour(AdvancePulse(state_.Pulse), 0, 0);
}

QString TForm1::TowerLine() const {
  return QStringLiteral("Tower: ") + (tower() ? NameOf(tower()->Health()) : "not heard");
}

void TForm1::RefreshStatusList() {
  RobotFlags waiting{};
  for (const Robot robot : Robots) FlagOf(waiting, robot) = match_.WaitsForDriver(robot);
  const auto lines = StatusLines(inputs(), match_.Commands().RobotAssignment, match_.Holds(), waiting);
  for (int i = 0; i < 4 && i < ListBox1->count(); ++i) {
    ListBox1->item(i)->setText(QString::fromStdString(lines[static_cast<std::size_t>(i)]));
  }
}

namespace {

// A question whose Yes takes a click or Alt+Y: a plain letter (Y sits beside a driver's G and T) presses no
// button, and Return, Enter and Escape answer No.
class StartQuestion final : public QMessageBox {
 public:
  StartQuestion(const QString& why, QWidget* parent)
      : QMessageBox(QMessageBox::Warning, "Start Game", why + "\n\nStart the match anyway?",
                    QMessageBox::Yes | QMessageBox::No, parent) {
    setDefaultButton(QMessageBox::No);
    setEscapeButton(QMessageBox::No);
    // Return presses the default, No, even once Tab has passed over Yes.
    if (auto* yes = qobject_cast<QPushButton*>(button(QMessageBox::Yes))) yes->setAutoDefault(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The box would press the button whose mnemonic a plain key names.
    if (!(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) &&
        !event->text().isEmpty() && event->text().at(0).isPrint()) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
};

// "Alliance One's HighBot".
QString Possessive(Robot robot) {
  const Alliance alliance =
      robot == Robot::AllianceOneLowBot || robot == Robot::AllianceOneHighBot ? Alliance::One : Alliance::Two;
  const bool low = robot == Robot::AllianceOneLowBot || robot == Robot::AllianceTwoLowBot;
  const std::string_view name = NameOf(alliance);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed() +
         (low ? QStringLiteral("'s LowBot") : QStringLiteral("'s HighBot"));
}

}  // namespace

bool AskStartAnyway(QWidget* parent, const QString& why) {
  StartQuestion box(why, parent);
  return box.exec() == QMessageBox::Yes;
}

QString TForm1::StartWorries() const {
  if (!startCheck_) return {};
  QStringList worries;
  if (tower() && tower()->Health() == TowerHealth::NoEcho) {
    worries << "The tower does not echo what it is sent: the robots may not hear the match.";
  }
  for (int pad = 0; pad < 2; ++pad) {
    if (devices_.pads.RememberedButMissing(pad)) {
      worries << QStringLiteral("Joystick %1 is not plugged in: its robot will not move.").arg(pad + 1);
    }
  }
  // A hold set at the horn lasts into the next match: the operator may not have meant it to.
  for (const Robot robot : Robots) {
    if (match_.Held(robot)) worries << QStringLiteral("Start with %1 held?").arg(Possessive(robot));
  }
  return worries.join('\n');
}

void TForm1::StartGame() {
  const QString worries = StartWorries();
  if (!worries.isEmpty() && !askStart_(this, worries)) return;
  StartMatch();
}

void TForm1::StartMatch() {
  KeyboardToDrivers();
  Timer1->stop();
  const QString before = TimeLabel->text();
  // The session starts the tick once the start cue has played; until then the console stays live.
  try {
    session_.Start();
  } catch (const IoError&) {
    // Nothing started: the countdown says what it said, and a running match goes on ticking.
    if (!match_.Running()) TimeLabel->setText(before);
    throw;
  }
}

void TForm1::KeyboardToDrivers() {
  // A question or a menu still open has the keyboard for now, and gives it back as it closes.
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return;
  if (isVisible() && !isActiveWindow()) activateWindow();
  // Where it is at start-up, whatever had it: the one control where Space, Return or Enter press nothing.
  ListBox1->setFocus(Qt::OtherFocusReason);
}

void TForm1::TimerTimer(const TickReport& tick) {
  SetTimeLabelColour(0, 0, AdvancePulse(state_.Pulse));
  // The tick on which the time runs out stops the match next: the stop has the countdown then.
  if (tick.secondsLeft) TimeLabel->setText(QString::number(*tick.secondsLeft));
  RefreshStatusList();
}

void TForm1::StopMatch(StopReason reason) {
  // Also between matches, where no match stops: the robots on the bench get their stop, and the countdown
  // says so. The check's cue would put its own text back over the stop's.
  match_.EndSoundCheck();
  Timer1->start();
  TimeLabel->setText(CountdownAfterStop(reason));
  session_.Stop(reason);
}

void TForm1::EmergencyStop() {
  session_.EmergencyStop();
}

void TForm1::Button3Click() {
  if (MatchRunning() || match_.Starting()) StopMatch(StopReason::OverrideOpener);
  overrideDialog()->Open();
}

void TForm1::ShowOrHideAudienceDisplay() {
  if (audience_->isVisible()) {
    audience_->hide();
  } else {
    audience_->ShowAsBefore();
  }
  ShowAudienceWindowState();
}

void TForm1::ToggleAudienceFullScreen() {
  audience_->ToggleFullScreen();
  ShowAudienceWindowState();
}

void TForm1::ShowAudienceWindowState() {
  if (!ShowAudienceAction || !AudienceFullScreenAction) return;
  ShowAudienceAction->setChecked(audience_->isVisible());
  AudienceFullScreenAction->setChecked(audience_->isVisible() && audience_->isFullScreen());
}

void TForm1::EscapePressed() {
  // Escape never touches the audience display: a projector stays full screen through any number of menus
  // closed by Escape. Pressed on the menu bar after Alt, it gives the keyboard back to the drivers; during a
  // sound check it ends the check.
  match_.EndSoundCheck();
  ReturnKeyboardFromMenuBar();
}

void TForm1::ToggleMute() {
  // The title says so (TitleShown).
  session_.SetMuted(MuteAction->isChecked());
}

void TForm1::AskForBreak() {
  if (MatchRunning()) return;
  bool ok = false;
  const int minutes =
      QInputDialog::getInt(this, QStringLiteral("Break"), QStringLiteral("Minutes:"), 10, 1, 120, 1, &ok);
  if (ok) StartBreak(minutes);
}

void TForm1::StartBreak(int minutes) {
  if (MatchRunning()) return;
  if (!audience_->isVisible()) audience_->ShowWindowed();
  audience_->StartBreak(std::chrono::minutes(minutes), [this] { match_.PlayCue(Clip::BreakEnd); });
}

void TForm1::AskForMessage() {
  if (MatchRunning() || match_.Starting()) return;
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, QStringLiteral("Message"), QStringLiteral("Line for the audience display:"),
                            QLineEdit::Normal, audience_->director().message(), &ok);
  if (ok) ShowMessage(text);
}

void TForm1::ShowMessage(const QString& text) {
  if (MatchRunning() || match_.Starting() || text.trimmed().isEmpty()) return;
  if (!audience_->isVisible()) audience_->ShowWindowed();
  audience_->ShowMessage(text);
}

void TForm1::SoundCheck() {
  if (MatchRunning() || match_.Starting()) return;
  // A check asked for again starts over, and puts back what the countdown said before the first.
  match_.EndSoundCheck();
  const QString before = TimeLabel->text();
  // The console stays live while each cue plays: Space, F8, F4 and Escape end the check at once.
  session_.SoundCheck([this, before](const char* name) {
    TimeLabel->setText(name != nullptr ? QString::fromUtf8(name) : before);
  });
}

void TForm1::ShowKeys() {
  // Mid-match the drivers keep the keyboard, as with the About box.
  keysDialog()->ShowKeys(!MatchRunning());
}

void TForm1::About1Click() {
  // Mid-match the drivers keep the keyboard.
  aboutBox()->ShowBox(!MatchRunning());
}

}  // namespace vellacorde
