#include "console/windows/schedule_panel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "console/windows/looks.h"

namespace vellacorde {

namespace {

QString Side(const QStringList& teams) {
  return teams.join(QStringLiteral(" & "));
}

QString ScoreText(const std::array<int, 2>& score) {
  return QStringLiteral("%1-%2").arg(score[0]).arg(score[1]);
}

}  // namespace

ScheduleModel::ScheduleModel(std::vector<ScheduledMatch> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {
  rowOf_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i].match.number, i);
  bold_.setBold(true);
}

std::optional<std::size_t> ScheduleModel::RowOf(int number) const {
  const auto it = rowOf_.find(number);
  if (it == rowOf_.end()) return std::nullopt;
  return it->second;
}

void ScheduleModel::SetRow(std::size_t row, ScheduledMatch match) {
  if (row >= rows_.size()) return;
  rows_[row] = std::move(match);
  RowChanged(row);
}

void ScheduleModel::SetCurrent(std::size_t row) {
  if (row >= rows_.size()) return;
  const std::size_t before = current_;
  current_ = row;
  if (before != row) RowChanged(before);
  RowChanged(row);
  emit currentMoved(row);
}

void ScheduleModel::RowChanged(std::size_t row) {
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, Columns - 1));
}

QString ScheduleModel::StateText(const ScheduledMatch& match) {
  const QString name = QString::fromLatin1(NameOf(match.state));
  switch (match.state) {
    case PlayState::Scored:
      return match.score ? name + u' ' + ScoreText(*match.score) : name;
    case PlayState::Replayed:
      return match.score ? name + QStringLiteral(" (") + ScoreText(*match.score) + u')' : name;
    default:
      return name;
  }
}

int ScheduleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ScheduleModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Columns;
}

QVariant ScheduleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const ScheduledMatch& match = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (index.column()) {
        case Number:
          return match.match.number;
        case One:
          return Side(match.match.teams[0]);
        case Two:
          return Side(match.match.teams[1]);
        case State:
          return StateText(match);
        default:
          return {};
      }
    case Qt::FontRole:
      if (static_cast<std::size_t>(index.row()) == current_) return bold_;
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == Number) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ScheduleModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Number:
      return QStringLiteral("Match");
    case One:
      return QStringLiteral("Alliance One");
    case Two:
      return QStringLiteral("Alliance Two");
    case State:
      return QStringLiteral("State");
    default:
      return {};
  }
}

ScheduleView::ScheduleView(QWidget* parent) : QTableView(parent) {
  setObjectName("ScheduleView");
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control, as everywhere else in the window.
  setTabKeyNavigation(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  // One height for every row: the view then never measures 9,999 of them.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit resultAsked(static_cast<std::size_t>(index.row()));
  });
}

void ScheduleView::keyPressEvent(QKeyEvent* event) {
  const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!event->isAutoRepeat() && currentIndex().isValid()) {
        emit resultAsked(static_cast<std::size_t>(currentIndex().row()));
      }
      event->accept();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // With Num Lock off the keypad's digits come as arrows: they are a driver's still.
      if (!keypad && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QTableView::keyPressEvent(event);
        return;
      }
      break;
    default:
      break;
  }
  // Passed on, so that nothing of it moves, selects or searches here.
  event->ignore();
}

SchedulePanel::SchedulePanel(ScheduleModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("SchedulePanel");
  setFixedSize(Width, Height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(2);

  number_ = new QLabel(this);
  number_->setObjectName("CurrentMatchNumber");
  number_->setFont(looks::TimeFont());
  layout->addWidget(number_);
  QFont large = looks::FormFont();
  large.setPixelSize(15);
  large.setBold(true);
  for (std::size_t a = 0; a < 2; ++a) {
    teams_[a] = new QLabel(this);
    teams_[a]->setObjectName(a == 0 ? "CurrentTeamsOne" : "CurrentTeamsTwo");
    teams_[a]->setFont(large);
    teams_[a]->setTextFormat(Qt::PlainText);
    layout->addWidget(teams_[a]);
  }

  view_ = new ScheduleView(this);
  view_->setModel(&model_);
  const int inner = Width - 6 - 6 - 2 * view_->frameWidth() - view_->verticalScrollBar()->sizeHint().width();
  const std::array<int, ScheduleModel::Columns> widths{44, 0, 0, 92};
  const int teams = (inner - widths[0] - widths[3]) / 2;
  view_->setColumnWidth(ScheduleModel::Number, widths[0]);
  view_->setColumnWidth(ScheduleModel::One, teams);
  view_->setColumnWidth(ScheduleModel::Two, teams);
  view_->setColumnWidth(ScheduleModel::State, inner - widths[0] - 2 * teams);
  layout->addWidget(view_, 1);

  connect(&model_, &ScheduleModel::currentMoved, this, [this] { ShowCurrent(); });
  ShowCurrent();
}

void SchedulePanel::ShowCurrent() {
  if (model_.size() == 0) return;
  const std::size_t row = model_.current();
  const EventMatch& match = model_.at(row).match;
  number_->setText(QStringLiteral("Match %1").arg(match.number));
  const std::array<QString, 2> names{QStringLiteral("One: "), QStringLiteral("Two: ")};
  for (std::size_t a = 0; a < 2; ++a) {
    const QString full = names[a] + Side(match.teams[a]);
    // Up to four names of 60 characters: what does not fit is cut, and shown whole on hover.
    const int room = Width - 12;
    teams_[a]->setText(teams_[a]->fontMetrics().elidedText(full, Qt::ElideRight, room));
    teams_[a]->setToolTip(full);
  }
  const QModelIndex at = model_.index(static_cast<int>(row), 0);
  view_->setCurrentIndex(at);
  view_->scrollTo(at);
}

}  // namespace vellacorde
