#include "console/windows/event_control.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "console/windows/audience_display.h"
#include "console/windows/log.h"
#include "console/windows/panel_host.h"
#include "console/windows/schedule_panel.h"
#include "core/errors.h"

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

void ResultDialog::accept() {
  // Kept before the dialog goes: a result the disk refused stays typed in, to be confirmed again.
  for (QSpinBox* spin : spins_) spin->interpretText();
  if (keep_ && !keep_(Score())) return;
  QDialog::accept();
}

EventControl::EventControl(EventDesk desk, EventStore event)
    : QObject(nullptr),
      wallClock([] { return QDateTime::currentDateTime(); }),
      desk_(desk),
      event_(std::move(event)) {
  model_ = new ScheduleModel(event_.Schedule(), this);
  // A restart goes on where the day stands: the first match that still wants its result.
  if (const auto first = event_.FirstUnscored()) current_ = model_->RowOf(*first).value_or(0);
  model_->SetCurrent(current_);
  askExportFolder = [this]() -> std::optional<std::filesystem::path> {
    const QString folder = QFileDialog::getExistingDirectory(
        &desk_.window, QStringLiteral("Export the results and the standings to"),
        QFileInfo(event_.listPath()).absolutePath());
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path(folder.toStdString());
  };
  dialog_ = new ResultDialog(&desk_.window);
  dialog_->SetKeeper([this](const std::array<int, 2>& score) {
    bool kept = false;
    Guarded(desk_.session.errors(), [&] {
      ConfirmFor(asked_, score);
      kept = true;
    });
    return kept;
  });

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
  // Held, they go on along the list: match 40 is a second away, not 39 presses.
  NextMatchAction->setAutoRepeat(true);
  PreviousMatchAction->setAutoRepeat(true);
  menu->addSeparator();
  ExportAction =
      item(menu, "ExportAction", QStringLiteral("E&xport..."), QKeySequence(), [this] { Export(); });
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
  keepCurrent_ = new QTimer(this);
  keepCurrent_->setSingleShot(true);
  keepCurrent_->setInterval(300);
  connect(keepCurrent_, &QTimer::timeout, this, [this] { KeepCurrentMatch(); });

  panel_ = new SchedulePanel(*model_);
  connect(&panel_->view(), &ScheduleView::resultAsked, this,
          [this](std::size_t row) { Guarded(desk_.session.errors(), [&] { EnterResultFor(row); }); });
  if (auto* host = dynamic_cast<PanelHost*>(&desk_.window)) {
    host->AddPanel(*panel_, panel_->view());
  } else {
    // Nowhere to stand: it is not shown, and the Event menu does all it does.
    panel_->hide();
  }
  Show();
  desk_.audience.SetMatchList(model_->rows());
  RefreshHall();
}

EventControl::~EventControl() {
  desk_.session.match().RemoveListener(*this);
  if (keepCurrent_->isActive()) KeepCurrentMatch();
  // It shows this control's list: it goes with it, whoever holds it.
  delete panel_.data();
}

const EventMatch& EventControl::Current() const {
  return model_->at(current_).match;
}

void EventControl::MoveTo(std::size_t index) {
  current_ = index;
  model_->SetCurrent(index);
  desk_.session.SetEventMatch(Current());
  desk_.audience.SetEventMatch(Current());
  RefreshActions();
  // Shown first: a disk that will not take where the day stands does not keep the operator from moving on.
  keepCurrent_->start();
}

void EventControl::KeepCurrentMatch() {
  keepCurrent_->stop();
  Guarded(desk_.session.errors(), [&] { event_.SetCurrentMatch(Current().number); });
}

void EventControl::Next() {
  if (running_ || current_ + 1 >= model_->size()) return;
  MoveTo(current_ + 1);
}

void EventControl::Previous() {
  if (running_ || current_ == 0) return;
  MoveTo(current_ - 1);
}

bool EventControl::MayEnterResult(std::size_t row) const {
  if (running_ || row >= model_->size()) return false;
  const PlayState state = model_->at(row).state;
  return state == PlayState::Played || state == PlayState::Scored || state == PlayState::Replayed;
}

void EventControl::EnterResult() {
  EnterResultFor(current_);
}

void EventControl::EnterResultFor(std::size_t row) {
  if (!MayEnterResult(row)) return;
  asked_ = row;
  dialog_->Ask(model_->at(row).match, model_->at(row).score);
}

void EventControl::Confirm(const std::array<int, 2>& score) {
  ConfirmFor(current_, score);
}

void EventControl::ConfirmFor(std::size_t row, const std::array<int, 2>& score) {
  if (running_) throw RangeError("a result is entered between matches, not while one runs");
  const int number = model_->at(row).match.number;
  // Kept first: nothing shows a result that a power cut could take back.
  const MatchResult result = event_.SetResult(number, score, wallClock());
  desk_.session.ResultConfirmed(result);
  RefreshRow(number);
  RefreshHall();
  // The day goes on at the next match that wants its result; a correction of an earlier match leaves the
  // operator where they were, unless that match is scored too.
  MoveTo(FirstUnscoredFrom(current_));
}

std::size_t EventControl::FirstUnscoredFrom(std::size_t from) const {
  const std::size_t n = model_->size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = (from + i) % n;
    if (model_->at(row).state != PlayState::Scored) return row;
  }
  return from;
}

std::vector<Standing> EventControl::CurrentStandings() const {
  return event_.Standings();
}

void EventControl::Export() {
  if (running_) return;
  const auto folder = askExportFolder();
  if (!folder) return;
  ExportTo(*folder);
}

void EventControl::ExportTo(const std::filesystem::path& folder) {
  const auto written = ExportEvent(event_, folder);
  auto* done = new QMessageBox(
      QMessageBox::Information, QStringLiteral("Export"),
      QStringLiteral("The results and the standings are in\n%1\n%2")
          .arg(QString::fromStdString(written[0].string()), QString::fromStdString(written[1].string())),
      QMessageBox::Ok, &desk_.window);
  done->setObjectName("ExportDone");
  done->setAttribute(Qt::WA_DeleteOnClose);
  done->open();
}

void EventControl::PhaseChanged(MatchPhase phase) {
  // Off from the start burst on, so that the match the start cue announces is the one that runs.
  running_ = phase == MatchPhase::Starting || phase == MatchPhase::Running;
  RefreshActions();
}

void EventControl::MatchStarted(std::chrono::steady_clock::time_point) {
  if (keepCurrent_->isActive()) KeepCurrentMatch();
  // The clock has started: from now on the match counts as run, whatever becomes of the console.
  const int number = Current().number;
  const std::optional<int> before = runningNumber_;
  Guarded(desk_.session.errors(), [&] {
    event_.StartRun(number, wallClock());
    runningNumber_ = number;
  });
  // A run left open before (its end could not be kept) ended as this one started.
  if (before && before != number) RefreshRow(*before);
  RefreshRow(number);
}

void EventControl::MatchStopped(StopReason reason) {
  // Written once the stops are out (MatchEnded): nothing that can wait on the disk goes before them.
  stopped_ = reason;
}

void EventControl::MatchEnded() {
  if (!stopped_) return;
  const StopReason reason = *stopped_;
  stopped_.reset();
  Guarded(desk_.session.errors(), [&] {
    event_.EndRun(reason, wallClock());
    runningNumber_.reset();
  });
  if (runningNumber_) RefreshRow(*runningNumber_);
  RefreshRow(Current().number);
  RefreshActions();
}

void EventControl::Show() {
  const EventMatch& match = Current();
  desk_.session.SetEventMatch(match);
  desk_.audience.SetEventMatch(match);
  RefreshActions();
}

void EventControl::RefreshRow(int number) {
  const auto row = model_->RowOf(number);
  if (!row) return;
  if (auto match = event_.Find(number)) model_->SetRow(*row, std::move(*match));
}

void EventControl::RefreshActions() {
  NextMatchAction->setEnabled(!running_ && current_ + 1 < model_->size());
  PreviousMatchAction->setEnabled(!running_ && current_ > 0);
  EnterResultAction->setEnabled(MayEnterResult(current_));
  ExportAction->setEnabled(!running_);
  for (auto& [mode, action] : views) action->setEnabled(!running_);
}

// The standings change only with a result: computed then, never at a start or a move along the list.
void EventControl::RefreshHall() {
  desk_.audience.SetLastResult(event_.LastResult());
  desk_.audience.SetStandings(CurrentStandings());
}

}  // namespace vellacorde
