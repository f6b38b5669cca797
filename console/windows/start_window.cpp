#include "console/windows/start_window.h"

#include <unistd.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <filesystem>

#include "core/serial_port.h"

namespace vellacorde {

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int VirtualRole = Qt::UserRole + 1;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// One tower as --list-towers has it, without its line's end.
QString TowerLine(const TowerCandidate& tower) {
  return Text(DescribeTowers({tower})).trimmed();
}

// A tower that can be started with: one that is denied or in use fails at once, with the same words.
bool Usable(const TowerCandidate& tower) {
  return tower.permitted && !tower.held;
}

}  // namespace

const QString StartWindow::VirtualTowerText =
    QStringLiteral("Virtual tower: rehearse without robots (the monitor's --virtual, started for this run)");
const QString StartWindow::NoEventText = QStringLiteral("No event: matches without a schedule");
const QString StartWindow::NoScreenText = QStringLiteral("No audience display");

StartWindow::StartWindow(FindTowersFn findTowers, StartMemory::Remembered offered, QWidget* parent)
    : QDialog(parent),
      findTowers_(std::move(findTowers)),
      problem_(new QLabel(this)),
      towers_(new QListWidget(this)),
      events_(new QComboBox(this)),
      screens_(new QComboBox(this)) {
  setWindowTitle(QStringLiteral("Vellacorde: Start"));
  auto* layout = new QVBoxLayout(this);

  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->hide();
  layout->addWidget(problem_);

  auto* towerLabel = new QLabel(QStringLiteral("&Tower (F5 looks again):"), this);
  towerLabel->setBuddy(towers_);
  layout->addWidget(towerLabel);
  towers_->setWordWrap(true);
  towers_->setMinimumHeight(100);
  layout->addWidget(towers_, 1);

  auto* eventLabel = new QLabel(QStringLiteral("&Event:"), this);
  eventLabel->setBuddy(events_);
  layout->addWidget(eventLabel);
  auto* eventRow = new QHBoxLayout;
  eventRow->addWidget(events_, 1);
  auto* chooseEvent = new QPushButton(QStringLiteral("&Choose..."), this);
  chooseEvent->setAutoDefault(false);
  eventRow->addWidget(chooseEvent);
  layout->addLayout(eventRow);

  auto* screenLabel = new QLabel(QStringLiteral("Audience &screen:"), this);
  screenLabel->setBuddy(screens_);
  layout->addWidget(screenLabel);
  layout->addWidget(screens_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* start = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Quit"), QDialogButtonBox::RejectRole);
  start->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(chooseEvent, &QPushButton::clicked, this, &StartWindow::AskForEvent);
  // A double click on a tower starts with it, as Return does.
  connect(towers_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item->flags() & Qt::ItemIsEnabled) accept();
  });
  auto* again = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(again, &QShortcut::activated, this, &StartWindow::LookAgain);
  // A projector plugged in or pulled out while the window is open shows so at once.
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { FillScreens(choices().audienceScreen); });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
    // The screen goes after the signal: the list is made once it is gone.
    QMetaObject::invokeMethod(
        this, [this] { FillScreens(choices().audienceScreen); }, Qt::QueuedConnection);
  });

  FillTowers(offered.choices);
  events_->addItem(NoEventText, QString());
  if (offered.choices.event) {
    const QString path = Text(*offered.choices.event);
    events_->addItem(QFileInfo::exists(path) ? path : path + QStringLiteral("  (not found)"), path);
    events_->setCurrentIndex(1);
  }
  for (const std::string& recent : offered.recentEvents) {
    const QString path = Text(recent);
    // An event moved away since is offered no more; the one asked for is there already.
    if (!QFileInfo::exists(path) || events_->findData(path) >= 0) continue;
    events_->addItem(path, path);
  }
  FillScreens(offered.choices.audienceScreen);
  towers_->setFocus();
  resize(640, sizeHint().height());
}

void StartWindow::FillTowers(const StartChoices& wanted) {
  towers_->clear();
  const std::string wantedPath = wanted.virtualTower ? std::string() : DevicePathFor(wanted.tower);
  QListWidgetItem* choose = nullptr;
  QListWidgetItem* firstUsable = nullptr;
  for (const TowerCandidate& tower : findTowers_ ? findTowers_() : std::vector<TowerCandidate>{}) {
    auto* item = new QListWidgetItem(TowerLine(tower), towers_);
    item->setData(PathRole, Text(tower.path));
    item->setData(VirtualRole, false);
    if (!Usable(tower)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    if (Usable(tower) && !firstUsable) firstUsable = item;
    if (!wantedPath.empty() && DevicePathFor(tower.path) == wantedPath) choose = item;
  }
  // The tower asked for, or kept from last time, that the search did not find: a device it does not look for
  // (a udev link), one that is gone, or one given as COMn whose port has no UART.
  if (!wantedPath.empty() && !choose) {
    const bool there = ::access(wantedPath.c_str(), F_OK) == 0;
    const bool permitted = ::access(wantedPath.c_str(), R_OK | W_OK) == 0;
    QString text = Text(wanted.tower);
    if (!there) {
      text += QStringLiteral("  not found: plug the tower in, then look again (F5)");
    } else if (!permitted) {
      const std::string advice = AccessAdvice(wantedPath);
      text += QStringLiteral("  access denied") +
              (advice.empty() ? QString() : QStringLiteral(": ") + Text(advice));
    }
    auto* item = new QListWidgetItem(text, towers_);
    item->setData(PathRole, Text(wanted.tower));
    item->setData(VirtualRole, false);
    if (there && permitted) {
      choose = item;
    } else {
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
  }
  auto* virtualTower = new QListWidgetItem(VirtualTowerText, towers_);
  virtualTower->setData(VirtualRole, true);
  if (wanted.virtualTower) choose = virtualTower;
  // What was asked for when it can be had; else the first tower that can, and the virtual tower without one.
  if (!choose) choose = firstUsable ? firstUsable : virtualTower;
  towers_->setCurrentItem(choose);
}

void StartWindow::FillScreens(const std::optional<QString>& wanted) {
  screens_->clear();
  screens_->addItem(NoScreenText, QString());
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QSize size = screen->size();
    screens_->addItem(QStringLiteral("%1  %2×%3").arg(screen->name()).arg(size.width()).arg(size.height()),
                      screen->name());
  }
  if (!wanted || wanted->isEmpty()) return;
  int index = screens_->findData(*wanted);
  if (index < 0) {
    screens_->addItem(
        *wanted + QStringLiteral("  not connected: the console starts without the audience display"),
        *wanted);
    index = screens_->count() - 1;
  }
  screens_->setCurrentIndex(index);
}

StartChoices StartWindow::choices() const {
  StartChoices chosen;
  if (const QListWidgetItem* tower = towers_->currentItem(); tower && (tower->flags() & Qt::ItemIsEnabled)) {
    chosen.virtualTower = tower->data(VirtualRole).toBool();
    if (!chosen.virtualTower) chosen.tower = tower->data(PathRole).toString().toStdString();
  } else {
    chosen.virtualTower = true;
  }
  if (const QString event = events_->currentData().toString(); !event.isEmpty())
    chosen.event = event.toStdString();
  if (const QString screen = screens_->currentData().toString(); !screen.isEmpty())
    chosen.audienceScreen = screen;
  return chosen;
}

void StartWindow::ShowProblem(const QString& text) {
  problem_->setText(text);
  problem_->setVisible(!text.isEmpty());
}

void StartWindow::ChooseEvent(const QString& path) {
  if (path.isEmpty()) return;
  const int there = events_->findData(path);
  if (there >= 0) events_->removeItem(there);
  events_->insertItem(1, path, path);
  events_->setCurrentIndex(1);
}

void StartWindow::LookAgain() {
  const StartChoices now = choices();
  FillTowers(now);
  FillScreens(now.audienceScreen);
}

void StartWindow::AskForEvent() {
  const QString current = events_->currentData().toString();
  const QString from = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
  ChooseEvent(QFileDialog::getOpenFileName(this, QStringLiteral("The event's match list"), from,
                                           QStringLiteral("Match lists (*.csv);;All files (*)")));
}

}  // namespace vellacorde
