#include "console/windows/event_control.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "console/windows/audience_display.h"
#include "console/windows/log.h"

namespace vellacorde {

namespace {
QString Side(const QStringList& teams) {
  return teams.join(QStringLiteral(" & "));
}
}  // namespace

ResultDialog::ResultDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ResultDialog");
  auto* form = new QFormLayout;
  for (std::size_t a = 0; a < 2; ++a) {
    labels_[a] = new QLabel(this);
    spins_[a] = new QSpinBox(this);
    spins_[a]->setObjectName(a == 0 ? "ScoreOne" : "ScoreTwo");
    spins_[a]->setRange(0, MaxScore);
    labels_[a]->setBuddy(spins_[a]);
    form->addRow(labels_[a], spins_[a]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Return in either box confirms.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void ResultDialog::Ask(const EventMatch& match, const std::optional<std::array<int, 2>>& earlier) {
  setWindowTitle(QStringLiteral("Result of Match %1").arg(match.number));
  // A label with a buddy reads "&" as its mnemonic: the teams' own, and the one that joins them, are doubled.
  const auto teams = [&](std::size_t a) { return Side(match.teams[a]).replace('&', QStringLiteral("&&")); };
  labels_[0]->setText(QStringLiteral("Alliance &One (") + teams(0) + QStringLiteral("):"));
  labels_[1]->setText(QStringLiteral("Alliance &Two (") + teams(1) + QStringLiteral("):"));
  for (std::size_t a = 0; a < 2; ++a) spins_[a]->setValue(earlier ? (*earlier)[a] : 0);
  // Alliance One's score takes the first keys, over whatever it typed into last time.
  spins_[0]->setFocus();
  spins_[0]->selectAll();
  open();
  activateWindow();
}

std::array<int, 2> ResultDialog::Score() const {
  return {spins_[0]->value(), spins_[1]->value()};
}

EventControl::EventControl(EventDesk desk, EventStore event)
    : QObject(nullptr),
      wallClock([] { return QDateTime::currentDateTime(); }),
      desk_(desk),
      event_(std::move(event)),
      schedule_(event_.Schedule()) {
  // A restart goes on where the day stands: the first match that still wants its result.
  if (const auto first = event_.FirstUnscored()) {
    const auto at = std::find_if(schedule_.begin(), schedule_.end(),
                                 [&](const ScheduledMatch& m) { return m.match.number == *first; });
    current_ = static_cast<std::size_t>(at - schedule_.begin());
  }
  dialog_ = new ResultDialog(&desk_.window);
  connect(dialog_, &QDialog::accepted, this,
          [this] { Guarded(desk_.session.errors(), [&] { Confirm(dialog_->Score()); }); });

  QMenu* menu = &desk_.eventMenu;
  const auto item = [&](QMenu* in, const char* name, const QString& text, QKeySequence key,
                        std::function<void()> act) {
    QAction* a = in->addAction(text);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setAutoRepeat(false);
    connect(a, &QAction::triggered, this, [this, act] { Guarded(desk_.session.errors(), act); });
    return a;
  };
  // Control with a letter, or with a digit of the main row: no driver's key and none the console has taken.
  NextMatchAction = item(menu, "NextMatchAction", QStringLiteral("&Next Match"),
                         QKeySequence(Qt::CTRL | Qt::Key_N), [this] { Next(); });
  PreviousMatchAction = item(menu, "PreviousMatchAction", QStringLiteral("&Previous Match"),
                             QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Previous(); });
  menu->addSeparator();
  EnterResultAction = item(menu, "EnterResultAction", QStringLiteral("Enter Res&ult..."),
                           QKeySequence(Qt::CTRL | Qt::Key_R), [this] { EnterResult(); });
  desk_.viewMenu.addSeparator();
  using Mode = AudienceDisplay::Mode;
  // Ctrl+Shift with the view's letter: Ctrl with a digit holds a robot, and no driver's key is a letter here.
  struct View {
    Mode mode;
    QString text;
    Qt::Key key;
  };
  const std::array<View, 5> modes{{{Mode::Clock, QStringLiteral("Audience: Cl&ock"), Qt::Key_C},
                                   {Mode::NextMatch, QStringLiteral("Audience: &Next Match"), Qt::Key_N},
                                   {Mode::LastResult, QStringLiteral("Audience: &Last Result"), Qt::Key_L},
                                   {Mode::Standings, QStringLiteral("Audience: S&tandings"), Qt::Key_S},
                                   {Mode::Blank, QStringLiteral("Audience: &Blank"), Qt::Key_B}}};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const Mode mode = modes[i].mode;
    const QByteArray name = "AudienceView" + QByteArray::number(static_cast<int>(i) + 1);
    views[static_cast<int>(mode)] = item(&desk_.viewMenu, name.constData(), modes[i].text,
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | modes[i].key),
                                         [this, mode] { desk_.audience.SetMode(mode); });
  }
  desk_.session.match().AddListener(*this);
  // A database moved or deleted mid-day is said at once, not at the next result.
  watch_ = new QTimer(this);
  connect(watch_, &QTimer::timeout, this, [this] {
    if (gone_ || event_.StillThere()) return;
    gone_ = true;
    Guarded(desk_.session.errors(), [&] { event_.CheckStillThere(); });
  });
  watch_->start(1000);
  Show();
  // The standings change only with a result: computed then, never at a start or a move along the list.
  desk_.audience.SetMatchList(schedule_);
  desk_.audience.SetLastResult(event_.LastResult());
  desk_.audience.SetStandings(CurrentStandings());
}

EventControl::~EventControl() {
  desk_.session.match().RemoveListener(*this);
}

void EventControl::MoveTo(std::size_t index) {
  current_ = index;
  Show();
  // Shown first: a disk that will not take where the day stands does not keep the operator from moving on.
  event_.SetCurrentMatch(Current().number);
}

void EventControl::Next() {
  if (running_ || current_ + 1 >= schedule_.size()) return;
  MoveTo(current_ + 1);
}

void EventControl::Previous() {
  if (running_ || current_ == 0) return;
  MoveTo(current_ - 1);
}

bool EventControl::MayEnterResult() const {
  if (running_) return false;
  const PlayState state = schedule_[current_].state;
  return state == PlayState::Played || state == PlayState::Scored || state == PlayState::Replayed;
}

void EventControl::EnterResult() {
  if (!MayEnterResult()) return;
  dialog_->Ask(Current(), schedule_[current_].score);
}

void EventControl::Confirm(const std::array<int, 2>& score) {
  if (running_) return;
  // Kept first: nothing shows a result that a power cut could take back.
  const MatchResult result = event_.SetResult(Current().number, score, wallClock());
  desk_.session.ResultConfirmed(result);
  Refresh();
  desk_.audience.SetStandings(CurrentStandings());
}

std::vector<Standing> EventControl::CurrentStandings() const {
  return event_.Standings();
}

void EventControl::PhaseChanged(MatchPhase phase) {
  // Off from the start burst on, so that the match the start cue announces is the one that runs.
  running_ = phase == MatchPhase::Starting || phase == MatchPhase::Running;
  // The start burst goes out right after this: the list is read again once it is on the air (every move and
  // result waits for running_ meanwhile), not before it, which took tens of milliseconds on a long list.
  if (phase == MatchPhase::Starting) {
    QTimer::singleShot(0, this, [this] { Refresh(); });
    return;
  }
  Refresh();
}

void EventControl::MatchStarted(std::chrono::steady_clock::time_point) {
  // The clock has started: from now on the match counts as run, whatever becomes of the console.
  Guarded(desk_.session.errors(), [&] { event_.StartRun(Current().number, wallClock()); });
  Refresh();
}

void EventControl::MatchStopped(StopReason reason) {
  // Written once the stops are out (MatchEnded): nothing that can wait on the disk goes before them.
  stopped_ = reason;
}

void EventControl::MatchEnded() {
  if (!stopped_) return;
  const StopReason reason = *stopped_;
  stopped_.reset();
  Guarded(desk_.session.errors(), [&] { event_.EndRun(reason, wallClock()); });
  Refresh();
}

void EventControl::Show() {
  const EventMatch& match = Current();
  desk_.session.SetEventMatch(match);
  desk_.audience.SetEventMatch(match);
  Refresh();
}

void EventControl::Refresh() {
  schedule_ = event_.Schedule();
  NextMatchAction->setEnabled(!running_ && current_ + 1 < schedule_.size());
  PreviousMatchAction->setEnabled(!running_ && current_ > 0);
  EnterResultAction->setEnabled(MayEnterResult());
  for (auto& [mode, action] : views) action->setEnabled(!running_);
}

}  // namespace vellacorde
