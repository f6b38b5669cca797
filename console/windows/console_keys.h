#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

namespace vellacorde {

// The keys that stop the robots and close the console act from every window of the console, whatever has
// the keyboard there: a question, a dialog, a menu, the audience display. Space, F8 and F4 close an open
// question (it answers No) and any open menu, then do what they do at the main window; in a text field Space
// stays text. F9 too starts the match from every window but a question (which wants a deliberate answer): the
// dialog or menu that had the keyboard closes, and the keyboard goes back to the main window. Ctrl with a
// keypad key is the keypad driver's everywhere: it never fires a shortcut. And every dialog, however it
// closes, gives the keyboard back to the main window, also where no window manager would. A shortcut of the
// main window's that is meant to repeat while held (Ctrl+N, Ctrl+P) repeats also where the repeats arrive as
// presses of a key that is down already, which no shortcut takes (AutoRepeatMarker). Installed on the
// application by the main window, whose own controls handle these keys themselves.
class ConsoleKeys : public QObject {
 public:
  struct Actions {
    std::function<void()> emergencyStop;  // Space
    std::function<void()> stopGame;       // F8
    std::function<void()> exit;           // F4
    std::function<void()> startGame;      // F9
  };

  ConsoleKeys(QWidget* mainWindow, Actions actions);
  ~ConsoleKeys() override;
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  // Every open menu closes and every open question answers No, so that what follows is not held behind it.
  static void CloseQuestions();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The action of a key that acts from every window, for a key event that reached `watched`; none for any
  // other key, and for one the main window's own controls handle.
  const std::function<void()>* ActionFor(const QObject* watched, const QKeyEvent& key) const;
  void GiveKeyboardBack();
  // The enabled action of the main window that repeats with this auto-repeated key, at the window it reached;
  // none for any other key.
  QAction* RepeatingShortcut(const QObject* watched, const QKeyEvent& key) const;

  QPointer<QWidget> main_;
  Actions actions_;
};

// Shows one of the console's own windows, or raises it when it shows already. Without `takeFocus` (a match is
// on) the keyboard stays with the drivers: some platforms activate every new window regardless, but leave one
// that takes no focus alone. `place` runs just before a hidden window shows.
void ShowLeavingTheKeyboard(QWidget& window, bool takeFocus, const std::function<void()>& place = {});

}  // namespace vellacorde
