#pragma once

#include <QObject>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace vellacorde {

// Turns SIGINT, SIGHUP and SIGTERM (Ctrl-C, a closed terminal, a logout, kill) into a close of the console,
// so that they stop the robots as F4 does instead of ending the program between two packets. The handler only
// writes the signal's number into a pipe; the event loop reads it and calls `close`. One at a time in a
// process; the handlers go back to what they were when it goes.
class SignalCloser : public QObject {
  Q_OBJECT
 public:
  SignalCloser(QObject* parent, std::function<void(int signal)> close);
  ~SignalCloser() override;
  SignalCloser(const SignalCloser&) = delete;
  SignalCloser& operator=(const SignalCloser&) = delete;

  static constexpr std::array<int, 3> Signals{SIGINT, SIGHUP, SIGTERM};

 private:
  void Readable();

  std::function<void(int)> close_;
  std::array<int, 2> pipe_{-1, -1};
  std::array<struct sigaction, Signals.size()> previous_{};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vellacorde
