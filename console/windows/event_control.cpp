#include "console/windows/event_control.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "console/windows/Unit1.h"
#include "console/windows/audience_display.h"
#include "console/windows/error_reporter.h"
#include "console/record/match_record.h"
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
    spins_[a]->setRange(0, record::MaxScore);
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

void ResultDialog::Ask(const record::EventMatch& match, const std::optional<std::array<int, 2>>& earlier) {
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

EventControl::EventControl(TForm1& form, EventFile event, std::unique_ptr<ResultsFile> results,
                           MatchRecord* record)
    : QObject(nullptr),
      wallClock([] { return QDateTime::currentDateTime(); }),
      form_(form),
      event_(std::move(event)),
      results_(std::move(results)),
      record_(record) {
  if (results_) {
    const ResultsRead read = ReadResults(results_->path());
    for (const int line : read.badLines) {
      qCWarning(lcWindows, "%s:%d: not a result line, left out of the standings", results_->path().c_str(),
                line);
    }
    all_ = read.results;
    if (!all_.empty()) last_ = all_.back();
  }
  dialog_ = new ResultDialog(&form_);
  connect(dialog_, &QDialog::accepted, this,
          [this] { Guarded(form_.errors(), [&] { Confirm(dialog_->Score()); }); });

  QMenu* menu = form_.AddMenu(QStringLiteral("&Event"));
  const auto item = [&](QMenu* in, const char* name, const QString& text, QKeySequence key,
                        std::function<void()> act) {
    QAction* a = in->addAction(text);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setAutoRepeat(false);
    connect(a, &QAction::triggered, this, [this, act] { Guarded(form_.errors(), act); });
    return a;
  };
  // Control with a letter, or with a digit of the main row: no driver's key and none the console has taken.
  NextMatch1 = item(menu, "NextMatch1", QStringLiteral("&Next Match"), QKeySequence(Qt::CTRL | Qt::Key_N),
                    [this] { Next(); });
  PreviousMatch1 = item(menu, "PreviousMatch1", QStringLiteral("&Previous Match"),
                        QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Previous(); });
  menu->addSeparator();
  EnterResult1 = item(menu, "EnterResult1", QStringLiteral("Enter Res&ult..."),
                      QKeySequence(Qt::CTRL | Qt::Key_R), [this] { EnterResult(); });
  form_.ViewMenu->addSeparator();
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
    views[static_cast<int>(mode)] = item(form_.ViewMenu, name.constData(), modes[i].text,
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | modes[i].key),
                                         [this, mode] { form_.audienceDisplay().SetMode(mode); });
  }
  form_.match().AddListener(*this);
  Show();
}

EventControl::~EventControl() {
  form_.match().RemoveListener(*this);
}

void EventControl::Next() {
  if (running_ || current_ + 1 >= event_.matches.size()) return;
  ++current_;
  Show();
}

void EventControl::Previous() {
  if (running_ || current_ == 0) return;
  --current_;
  Show();
}

bool EventControl::MayEnterResult() const {
  if (running_) return false;
  const int number = Current().number;
  return played_.contains(number) || LatestByMatch(all_).contains(number);
}

void EventControl::EnterResult() {
  if (!MayEnterResult()) return;
  const auto latest = LatestByMatch(all_);
  const auto it = latest.find(Current().number);
  dialog_->Ask(Current(), it == latest.end() ? std::nullopt : std::optional(it->second.score));
}

void EventControl::Confirm(const std::array<int, 2>& score) {
  if (running_) return;
  const record::Result result{Current(), score, record::WallText(wallClock())};
  // Kept first: nothing shows a result that a power cut could take back.
  if (results_) results_->Append(result);
  all_.push_back(result);
  last_ = result;
  if (record_) record_->AddResult(result);
  Refresh();
}

std::vector<Standing> EventControl::CurrentStandings() const {
  return Standings(all_, event_.Teams());
}

void EventControl::PhaseChanged(MatchPhase phase) {
  // Off from the start burst on, so that the match the start cue announces is the one that runs.
  running_ = phase == MatchPhase::Starting || phase == MatchPhase::Running;
  Refresh();
}

void EventControl::MatchStopped(StopReason) {
  played_.insert(Current().number);
  Refresh();
}

void EventControl::Show() {
  const record::EventMatch& match = Current();
  form_.setWindowTitle(QStringLiteral("Vellacorde Control Centre - Match %1: %2 v %3")
                           .arg(QString::number(match.number), Side(match.teams[0]), Side(match.teams[1])));
  form_.audienceDisplay().SetEventMatch(match);
  Refresh();
}

void EventControl::Refresh() {
  NextMatch1->setEnabled(!running_ && current_ + 1 < event_.matches.size());
  PreviousMatch1->setEnabled(!running_ && current_ > 0);
  EnterResult1->setEnabled(MayEnterResult());
  for (auto& [mode, action] : views) action->setEnabled(!running_);
  form_.audienceDisplay().SetLastResult(last_);
  form_.audienceDisplay().SetStandings(CurrentStandings());
}

}  // namespace vellacorde
