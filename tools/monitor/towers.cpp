#include "tools/monitor/towers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/serial_port.h"
#include "tools/monitor/io.h"
#include "tools/monitor/packet_lines.h"

namespace vellacorde::monitor {
namespace {

namespace fs = std::filesystem;

// The link to our terminal, removed again when the monitor ends, unless someone has pointed it elsewhere
// since.
class TowerLink {
 public:
  TowerLink(fs::path link, std::string target) : link_(std::move(link)), target_(std::move(target)) {
    struct stat st {};
    if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      throw std::runtime_error("refusing to replace " + link_.string() +
                               ": it exists and is not a symbolic link");
    }
    // Made under a name of its own and renamed over the old link, so the name is never missing or half made.
    const fs::path temporary = link_.string() + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target_.c_str(), temporary.c_str()) != 0) Fail("cannot create " + temporary.string());
    // Checked once more just before: a file that appeared meanwhile must not be replaced either.
    if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      ::unlink(temporary.c_str());
      throw std::runtime_error("refusing to replace " + link_.string() +
                               ": it exists and is not a symbolic link");
    }
    if (::rename(temporary.c_str(), link_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      Fail("cannot create " + link_.string(), error);
    }
  }
  ~TowerLink() {
    std::error_code ec;
    if (fs::read_symlink(link_, ec) == fs::path(target_) && !ec) ::unlink(link_.c_str());
  }
  TowerLink(const TowerLink&) = delete;
  TowerLink& operator=(const TowerLink&) = delete;

 private:
  fs::path link_;
  std::string target_;
};

class Echo {
 public:
  explicit Echo(EchoOptions options) : options_(options), random_(std::random_device{}()) {}

  // Sent back as it came, unless the line is full: a tower's echo into a receiver nobody reads is lost too.
  void Back(int fd, std::span<const std::uint8_t> bytes) {
    if (!options_.echo) return;
    std::vector<std::uint8_t> echo(bytes.begin(), bytes.end());
    std::bernoulli_distribution garble(options_.noise);
    std::uniform_int_distribution<int> bit(0, 7);
    for (auto& byte : echo) {
      if (options_.noise > 0 && garble(random_))
        byte = static_cast<std::uint8_t>(byte ^ (1u << bit(random_)));
    }
    std::size_t done = 0;
    while (done < echo.size()) {
      const ssize_t n = ::write(fd, echo.data() + done, echo.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }

 private:
  EchoOptions options_;
  std::mt19937 random_;
};

}  // namespace

int RunDevice(const std::string& name, bool robots) {
  const std::string path = DevicePathFor(name);
  Fd signals = StopSignals();
  // No lock and no exclusivity: the monitor watches and must never keep a console from its tower.
  Fd device(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (device.get() < 0) {
    const int error = errno;
    throw std::runtime_error(OpenErrorText(error) + ": " + path);
  }
  MakeRaw(device.get(), true);
  Write("listening on " + path + "\n");
  Monitor(device.get(), signals.get(), robots);
  return 0;
}

int RunVirtual(const fs::path& link, EchoOptions options, bool robots) {
  Fd signals = StopSignals();
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) Fail("cannot open a pseudo-terminal");
  // Never blocked by an echo that the console does not read.
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    Fail("cannot unlock the pseudo-terminal");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) Fail("cannot name the pseudo-terminal");
  // Our own hold on the far end: without it the console closing its tower would hang the terminal up, and the
  // master would read as endlessly ready.
  Fd far(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (far.get() < 0) Fail(std::string("cannot open ") + name);
  // Raw at 2400 baud, as a tower's line is: a console reconnecting by the link's name takes a pseudo-terminal
  // only when it looks like that, so that a stranger's terminal that got the same number is left alone.
  MakeRaw(far.get(), true);
  TowerLink tower(link, name);
  Write("listening on " + link.string() + " (pty " + name + ")\n");
  Echo echo(options);
  Monitor(master.get(), signals.get(), robots,
          [&echo](int fd, std::span<const std::uint8_t> bytes) { echo.Back(fd, bytes); });
  return 0;
}
}  // namespace vellacorde::monitor
