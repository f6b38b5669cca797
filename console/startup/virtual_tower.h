#pragma once

#include <QProcess>
#include <QString>
#include <filesystem>

namespace vellacorde {

// A virtual tower to rehearse on: the monitor (vellacorde-monitor --virtual LINK) started for this run, which
// echoes as a serial tower does and writes what it hears to a log. It ends with this object, after the
// console has let go of the link: declare it before the link that opens it.
class VirtualTower {
 public:
  // Starts `monitor` at `link` and waits until the link is there; its lines go to `log` (none: nowhere).
  // IoError when it cannot be started or ends before the link is made.
  VirtualTower(const QString& monitor, std::filesystem::path link, std::filesystem::path log);
  ~VirtualTower();
  VirtualTower(const VirtualTower&) = delete;
  VirtualTower& operator=(const VirtualTower&) = delete;

  const std::filesystem::path& link() const { return link_; }
  const std::filesystem::path& log() const { return log_; }

  // The monitor beside this program (as installed, and in the build tree), else the one on PATH; empty when
  // there is none.
  static QString MonitorProgram();
  // A link of this run's own in the operator's private runtime folder ($XDG_RUNTIME_DIR), or in the state
  // folder without one.
  static std::filesystem::path LinkForThisRun();

 private:
  QProcess monitor_;
  std::filesystem::path link_;
  std::filesystem::path log_;
};

}  // namespace vellacorde
