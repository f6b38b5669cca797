#pragma once

#include <QObject>
#include <QTimer>

#include "core/tower_writer.h"

namespace vellacorde {

// Wakes the tower writer when its keep-alive is due: armed after every write for the moment the writer
// names, so that a quiet console sleeps until then. The writer decides whether the byte goes out.
class KeepAliveTimer final : public QObject, public TowerWriteListener {
  Q_OBJECT
 public:
  explicit KeepAliveTimer(TowerWriter& writer, QObject* parent = nullptr);
  ~KeepAliveTimer() override;
  KeepAliveTimer(const KeepAliveTimer&) = delete;
  KeepAliveTimer& operator=(const KeepAliveTimer&) = delete;

  void Wrote(const TowerWrite& write) override;
  // What the timer does when it fires: the keep-alive if due, then the next arming.
  void Fire();
  bool armed() const { return timer_.isActive(); }

 private:
  void Arm();

  TowerWriter& writer_;
  QTimer timer_;
};

}  // namespace vellacorde
