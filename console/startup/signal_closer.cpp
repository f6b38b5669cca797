#include "console/startup/signal_closer.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace vellacorde {

namespace {

// The write end of the pipe, for the handler: a signal handler can reach nothing else.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void WriteSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a close for the loop to read.
  if (writeEnd >= 0 && ::write(writeEnd, &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

SignalCloser::SignalCloser(QObject* parent, std::function<void(int)> close)
    : QObject(parent), close_(std::move(close)) {
  if (writeEnd >= 0) throw std::logic_error("one signal closer at a time");
  if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the signals");
  writeEnd = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Readable(); });
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  // Restarted, so that a signal during a write to the tower does not fail the write.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < Signals.size(); ++i) ::sigaction(Signals[i], &action, &previous_[i]);
}

SignalCloser::~SignalCloser() {
  for (std::size_t i = 0; i < Signals.size(); ++i) ::sigaction(Signals[i], &previous_[i], nullptr);
  writeEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void SignalCloser::Readable() {
  unsigned char bytes[16];
  const ssize_t n = ::read(pipe_[0], bytes, sizeof bytes);
  // Several signals at once close once.
  if (n > 0 && close_) close_(bytes[0]);
}

}  // namespace vellacorde
