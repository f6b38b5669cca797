#include "console/startup/virtual_tower.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "console/session/state_files.h"
#include "core/errors.h"

namespace vellacorde {

namespace {

namespace fs = std::filesystem;

// The monitor makes its link by renaming it into place: once it points to a terminal, the tower is there.
bool LinkReady(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return !ec && target.parent_path() == "/dev/pts";
}

}  // namespace

QString VirtualTower::MonitorProgram() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vellacorde-monitor");
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("vellacorde-monitor"));
}

fs::path VirtualTower::LinkForThisRun() {
  const std::string name = "vellacorde-tower-" + std::to_string(::getpid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return fs::path(runtime) / name;
  // Not /tmp: a link there could be put in the way by another user.
  if (MakePrivateFolders(StateDir()).error != 0) {
    throw IoError("no private folder for the virtual tower's link: " + StateDir().string() +
                      " cannot be made or is not the operator's own",
                  EPERM);
  }
  return StateDir() / name;
}

VirtualTower::VirtualTower(const QString& monitor, fs::path link, fs::path log)
    : link_(std::move(link)), log_(std::move(log)) {
  if (monitor.isEmpty()) {
    throw IoError("no virtual tower: vellacorde-monitor is neither beside the console nor on PATH", ENOENT);
  }
  monitor_.setProgram(monitor);
  monitor_.setArguments({QStringLiteral("--virtual"), QString::fromStdString(link_.string())});
  monitor_.setStandardInputFile(QProcess::nullDevice());
  monitor_.setStandardOutputFile(
      log_.empty() ? QProcess::nullDevice() : QString::fromStdString(log_.string()), QIODevice::Truncate);
  monitor_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  monitor_.setChildProcessModifier([] {
    // Its own process group: a Ctrl-C meant for the console must not end the tower before the console's
    // last all-stops reach it. And it ends with the console, however that ends.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  });
  monitor_.start();
  if (!monitor_.waitForStarted(5000)) {
    throw IoError("cannot start the virtual tower (" + monitor.toStdString() +
                      "): " + monitor_.errorString().toStdString(),
                  EIO);
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!LinkReady(link_)) {
    // Waits a little for the link, and finds out at once when the monitor ended instead.
    if (monitor_.waitForFinished(20) || monitor_.state() == QProcess::NotRunning) {
      throw IoError("the virtual tower ended before it was ready (" + monitor.toStdString() + ", status " +
                        std::to_string(monitor_.exitCode()) + ")",
                    EIO);
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      throw IoError("the virtual tower made no link at " + link_.string() + " within 5 s", ETIMEDOUT);
    }
  }
}

VirtualTower::~VirtualTower() {
  if (monitor_.state() == QProcess::NotRunning) return;
  // SIGTERM lets the monitor remove its link.
  monitor_.terminate();
  if (!monitor_.waitForFinished(2000)) {
    monitor_.kill();
    monitor_.waitForFinished(1000);
  }
}

}  // namespace vellacorde
