#include "console/windows/console_keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace vellacorde {

namespace {

bool IsTextField(const QObject* object) {
  for (; object != nullptr; object = object->parent()) {
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
        qobject_cast<const QTextEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object)) {
      return true;
    }
    if (const auto* widget = qobject_cast<const QWidget*>(object); widget && widget->isWindow()) break;
  }
  return false;
}

bool IsKeyEvent(const QEvent* event) {
  return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
         event->type() == QEvent::ShortcutOverride;
}

}  // namespace

ConsoleKeys::ConsoleKeys(QWidget* mainWindow, Actions actions)
    : QObject(mainWindow), main_(mainWindow), actions_(std::move(actions)) {
  qApp->installEventFilter(this);
}

ConsoleKeys::~ConsoleKeys() {
  if (qApp) qApp->removeEventFilter(this);
}

void ConsoleKeys::CloseQuestions() {
  // Closing a menu closes the menus it opened from; a menu may close without leaving the popup stack at once,
  // so the count keeps this from spinning.
  for (int i = 0; i < 8 && QApplication::activePopupWidget() != nullptr; ++i) {
    QApplication::activePopupWidget()->close();
  }
  for (int i = 0; i < 8; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box != nullptr && box->escapeButton() != nullptr) {
      // The answer Escape gives: No for the start check.
      box->escapeButton()->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    if (modal->isVisible()) modal->hide();
  }
}

const std::function<void()>* ConsoleKeys::ActionFor(const QObject* watched, const QKeyEvent& key) const {
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (widget == nullptr || main_ == nullptr || widget->window() == main_) return nullptr;
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return nullptr;
  switch (key.key()) {
    case Qt::Key_Space:
      return IsTextField(watched) ? nullptr : &actions_.emergencyStop;
    case Qt::Key_F8:
      return &actions_.stopGame;
    case Qt::Key_F4:
      return &actions_.exit;
    case Qt::Key_F9:
      // A question (the start check's) is answered with a click or Alt+Y, never by starting over.
      if (const auto* box = qobject_cast<const QMessageBox*>(QApplication::activeModalWidget());
          box != nullptr && box->buttons().size() > 1) {
        return nullptr;
      }
      return &actions_.startGame;
    default:
      return nullptr;
  }
}

bool ConsoleKeys::eventFilter(QObject* watched, QEvent* event) {
  if (IsKeyEvent(event)) {
    auto& key = static_cast<QKeyEvent&>(*event);
    // Qt would take Ctrl with keypad 1 for Ctrl+1, which holds a robot: the pad is a driver's, Ctrl or not.
    if (event->type() == QEvent::ShortcutOverride && key.modifiers().testFlag(Qt::KeypadModifier) &&
        key.modifiers().testFlag(Qt::ControlModifier)) {
      key.accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      if (QAction* repeating = RepeatingShortcut(watched, key)) {
        key.accept();
        repeating->trigger();
        return true;
      }
    }
    const std::function<void()>* action = ActionFor(watched, key);
    if (action == nullptr) return false;
    // Overridden, no shortcut of the window that has the keyboard takes the key: it arrives as a press.
    key.accept();
    if (event->type() == QEvent::KeyPress && !key.isAutoRepeat() && *action) {
      const bool closing =
          QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
      if (action == &actions_.startGame && closing) {
        // Out of the key's own delivery to the dialog, which would keep the window system's activation with
        // the dialog as it closes; and the start may ask a question of its own.
        QTimer::singleShot(0, this, [this] {
          CloseQuestions();
          if (actions_.startGame) actions_.startGame();
        });
      } else {
        CloseQuestions();
        (*action)();
      }
    }
    return true;
  }
  if (event->type() == QEvent::Hide) {
    const auto* dialog = qobject_cast<const QDialog*>(watched);
    if (dialog != nullptr && dialog->isWindow()) {
      // Once it is gone: a window manager hands the keyboard on itself, and without one nothing does.
      QTimer::singleShot(0, this, [this] { GiveKeyboardBack(); });
    }
  }
  return false;
}

QAction* ConsoleKeys::RepeatingShortcut(const QObject* watched, const QKeyEvent& key) const {
  // Only a repeat that reached a widget as a press: a shortcut that took the key has done its part.
  if (!key.isAutoRepeat() || main_ == nullptr || !(key.modifiers() & Qt::ControlModifier)) return nullptr;
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (widget == nullptr || QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr) {
    return nullptr;
  }
  const QWidget* window = widget->window();
  const QKeySequence pressed(key.keyCombination());
  for (QAction* action : main_->findChildren<QAction*>()) {
    if (!action->autoRepeat() || !action->isEnabled() || action->shortcut() != pressed) continue;
    // Where the shortcut itself would work: at the main window, or a window that took its actions.
    if (window == main_ || window->actions().contains(action)) return action;
  }
  return nullptr;
}

void ConsoleKeys::GiveKeyboardBack() {
  if (main_ == nullptr || !main_->isVisible()) return;
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return;
  // Only where nothing has the keyboard (or only the window that went): a window that has it keeps it.
  if (const QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) return;
  main_->activateWindow();
}

void ShowLeavingTheKeyboard(QWidget& window, bool takeFocus, const std::function<void()>& place) {
  window.setAttribute(Qt::WA_ShowWithoutActivating, !takeFocus);
  if (window.isVisible()) {
    window.raise();
    if (takeFocus) window.activateWindow();
    return;
  }
  window.setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takeFocus);
  if (place) place();
  window.show();
}

}  // namespace vellacorde
