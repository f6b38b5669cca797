#include "console/tower/keep_alive.h"

#include <algorithm>
#include <chrono>

namespace vellacorde {

namespace {
// How soon to look again while the keep-alive is held: a held pair is finished at the next tick.
constexpr std::chrono::milliseconds HeldRetry{100};
}  // namespace

KeepAliveTimer::KeepAliveTimer(TowerWriter& writer, QObject* parent) : QObject(parent), writer_(writer) {
  timer_.setSingleShot(true);
  // A coarse timer could wake a fifth of a second late.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &KeepAliveTimer::Fire);
  writer_.AddListener(*this);
  Arm();
}

KeepAliveTimer::~KeepAliveTimer() {
  writer_.RemoveListener(*this);
}

void KeepAliveTimer::Wrote(const TowerWrite& /*write*/) {
  Arm();
}

void KeepAliveTimer::Fire() {
  // A byte written re-arms the timer through Wrote.
  if (!writer_.KeepAwake()) Arm();
}

void KeepAliveTimer::Arm() {
  const auto due = writer_.KeepAliveDue();
  if (!due) {
    timer_.stop();
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - writer_.Now());
  if (writer_.KeepAliveHeld()) wait = std::max(wait, HeldRetry);
  timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace vellacorde
