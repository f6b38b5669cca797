#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QWindow;

namespace vellacorde {

// Where the X server sends a held key's auto-repeat as presses alone, Qt flags none of them: it tells a
// repeat only by the release right before it. Unflagged, every repeat of F9 would start the match again, of
// Ctrl+1 toggle the hold again, of Space stop again. Installed on the application, this puts the flag back: a
// press of a physical key that is down already is its auto-repeat. Such a press triggers no shortcut and
// reaches the widgets flagged; the few actions that repeat while held (Ctrl+N, Ctrl+P) are triggered from there
// by the console's key filter.
class AutoRepeatMarker : public QObject {
 public:
  // The native scan codes of the keys down now. Asked whenever the keyboard moves to another window: a key
  // let go of while the keyboard was elsewhere gave no release here.
  using KeysDown = std::function<std::vector<std::uint32_t>()>;
  explicit AutoRepeatMarker(KeysDown keysDown, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void KeyboardMoved(QWindow* to);

  KeysDown keysDown_;
  // The keys pressed here and not yet let go of, each with the time of the press that put it down: an event
  // of that time is that press on its way from widget to widget.
  std::map<std::uint32_t, std::uint64_t> down_;
};

}  // namespace vellacorde
