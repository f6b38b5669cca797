#include "console/windows/error_reporter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "console/windows/log.h"
#include "core/errors.h"

namespace vellacorde {

ErrorReporter::ErrorReporter(QWidget* window) : Reporter(window), parent_(window) {}

ErrorReporter::~ErrorReporter() {
  EndRepeats();
}

void ErrorReporter::ShowBeside(QWidget* window) {
  if (window == parent_) return;
  // The old window deletes the box: nothing here may look at it while it goes.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  box_ = nullptr;
  parent_ = window;
}

void ErrorReporter::EndRepeats() {
  const int times = std::exchange(repeats_, 0);
  const QString text = std::exchange(lastText_, {});
  if (times < 2) return;
  qCWarning(lcWindows, "%s (%d times)", qPrintable(text), times);
  emit repeatsEnded(text, times);
}

void ErrorReporter::Report(const std::exception& error) {
  Report(QString::fromStdString(error.what()));
  // The tower's failures are the ones a written packet shows to be over.
  showsTowerFailure_ = dynamic_cast<const IoError*>(&error) != nullptr;
}

void ErrorReporter::PacketSent(const PacketReport& packet) {
  if (!packet.attempt.written || !showsTowerFailure_ || !isShowing()) return;
  showsTowerFailure_ = false;
  EndRepeats();
  qCWarning(lcWindows, "%s", TowerBackText);
  repeats_ = 1;
  lastText_ = TowerBackText;
  box_->setIcon(QMessageBox::Information);
  box_->setText(TowerBackText);
}

void ErrorReporter::Report(const QString& text) {
  showsTowerFailure_ = false;
  const bool repeat = isShowing() && text == lastText_;
  if (repeat) {
    ++repeats_;
  } else {
    EndRepeats();
    repeats_ = 1;
    lastText_ = text;
    qCWarning(lcWindows, "%s", qPrintable(text));
  }
  const QString shown = repeats_ > 1 ? QStringLiteral("%1\n\n(%2 times)").arg(text).arg(repeats_) : text;
  if (!box_) {
    box_ =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Vellacorde"), shown, QMessageBox::Ok, parent_);
    box_->setWindowModality(Qt::NonModal);
    box_->setAttribute(Qt::WA_ShowWithoutActivating);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    // Return and Enter press OK, and Escape too, in a box that has the keyboard.
    box_->setDefaultButton(QMessageBox::Ok);
    box_->setEscapeButton(QMessageBox::Ok);
    connect(box_, &QDialog::finished, this, &ErrorReporter::Closed);
    // Only while it shows does the reporter look at the application's keys.
    QCoreApplication::instance()->installEventFilter(this);
  } else {
    box_->setIcon(QMessageBox::Critical);
    box_->setText(shown);
  }
  if (!box_->isVisible()) {
    // The box settles its width for its text only as it shows: placed before, it was placed by a guess that
    // could be far wider than the box and land it over the console.
    box_->show();
    box_->adjustSize();
    Place();
  }
  // Above the audience display too, where the screen left no room beside it.
  box_->raise();
  if (!repeat) emit reported(text);
}

// Beside the main window: right of it, else left, below or above, the first place where the whole box is on
// the screen and clear of the console's other windows (the audience display among them), else the first on
// the screen; else at the screen's right edge, which is over the window but as far from its controls as the
// screen allows.
void ErrorReporter::Place() {
  if (parent_ == nullptr) return;
  const QRect window = parent_->frameGeometry();
  QScreen* screen = parent_->screen() != nullptr ? parent_->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  const QSize size = box_->frameGeometry().size().expandedTo(box_->sizeHint());
  constexpr int kGap = 8;
  const int top = std::max(area.top(), window.top());
  const std::array<QPoint, 4> places{
      QPoint(window.right() + 1 + kGap, top),
      QPoint(window.left() - kGap - size.width(), top),
      QPoint(window.left(), window.bottom() + 1 + kGap),
      QPoint(window.left(), window.top() - kGap - size.height()),
  };
  std::vector<QRect> others;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other != box_ && other != parent_ && other->isVisible() && other->screen() == screen) {
      others.push_back(other->frameGeometry());
    }
  }
  const auto onScreen = [&](const QRect& place) { return area.isEmpty() || area.contains(place); };
  const auto clear = [&](const QRect& place) {
    return std::ranges::none_of(others, [&](const QRect& other) { return other.intersects(place); });
  };
  for (const bool mustBeClear : {true, false}) {
    for (const QPoint& place : places) {
      if (onScreen(QRect(place, size)) && (!mustBeClear || clear(QRect(place, size)))) {
        box_->move(place);
        return;
      }
    }
  }
  box_->move(std::max(area.left(), area.right() + 1 - size.width()), top);
}

void ErrorReporter::Closed() {
  QCoreApplication::instance()->removeEventFilter(this);
  // A box the operator had clicked hands the keyboard back to the drivers, where without a window manager
  // nobody else would.
  const QWidget* active = QApplication::activeWindow();
  if (parent_ != nullptr && (active == nullptr || active == box_.data())) parent_->activateWindow();
  // It is deleted at the event loop's next turn: a report before then gets a box of its own, not this one.
  box_ = nullptr;
  // The box's count is over; the next report of the same error is a new one.
  EndRepeats();
}

namespace {

bool ClosesTheBox(const QKeyEvent& key) {
  const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
  return modifiers == Qt::NoModifier &&
         (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape);
}

}  // namespace

bool ErrorReporter::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if (box_ && (press || event->type() == QEvent::KeyRelease)) {
    // The box that has the keyboard closes with Return, Enter and Escape, and copies its text; a driver's
    // key or Space pressed at it by mistake does nothing (its OK holds the focus, and Space would press it).
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget && widget->window() == box_.data()) {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      return !ClosesTheBox(key) && !key.matches(QKeySequence::Copy);
    }
  }
  if (!press && event->type() != QEvent::ShortcutOverride) return false;
  // The keys meant for the main window, where the keyboard stays while the box shows; a menu, a question or
  // the override dialog keep their own Return and Escape, and the box that has the keyboard takes them
  // itself.
  if (!isShowing() || parent_ == nullptr || QApplication::activeWindow() != parent_ ||
      QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) {
    return false;
  }
  if (!ClosesTheBox(static_cast<const QKeyEvent&>(*event))) return false;
  // Taken before any shortcut of the window's (Escape's for the audience display) can have it.
  event->accept();
  if (press) box_->close();
  return true;
}

bool ErrorReporter::isShowing() const {
  return box_ && box_->isVisible();
}

QString ErrorReporter::shownText() const {
  return box_ ? box_->text() : QString();
}

}  // namespace vellacorde
