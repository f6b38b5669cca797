#include "core/tower_discovery.h"

#include "core/terminal_text.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "core/serial_port.h"

namespace vellacorde {

namespace fs = std::filesystem;

TowerSearch SystemTowerSearch(std::vector<fs::path> links) {
  TowerSearch search;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') search.linkFolders.emplace_back(runtime);
  search.linkFolders.emplace_back("/tmp");
  search.links = std::move(links);
  return search;
}

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The kernel's record of the port: the UART type it found, 0 when there is none.
bool UartAnswers(const fs::path& device, const fs::path& sysEntry, bool mayOpen) {
  std::ifstream type(sysEntry / "type");
  int value = 0;
  if (type >> value) return value != 0;
  std::error_code ec;
  if (!fs::exists(sysEntry / "device", ec)) return false;
  // Not to be opened: listed, since it may be one.
  if (!mayOpen) return true;
  // An older kernel without the attribute: ask the driver.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EBUSY;  // there, but not ours to ask
  serial_struct info{};
  const bool answers = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return answers;
}

// Whether someone else holds the device. Opening a terminal held with TIOCEXCL fails with EBUSY (root passes
// that, and the console's lock catches root), and the USB tower's driver admits one opener at a time. Nothing
// is taken: a lock won here is given back at once by closing.
bool Held(const fs::path& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

TowerCandidate Probe(const fs::path& path, TowerKind kind, bool mayOpen, std::string target = {}) {
  TowerCandidate c;
  c.path = path.string();
  c.kind = kind;
  c.target = std::move(target);
  c.permitted = ::access(path.c_str(), R_OK | W_OK) == 0;
  c.heldChecked = mayOpen || kind == TowerKind::Virtual;
  c.held = c.permitted && c.heldChecked && Held(path);
  return c;
}

std::vector<std::string> SortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // ttyS2 before ttyS10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto digits = [](const std::string& s) { return s.size() - s.find_last_not_of("0123456789") - 1; };
    const std::string stemA = a.substr(0, a.size() - digits(a));
    const std::string stemB = b.substr(0, b.size() - digits(b));
    if (stemA != stemB) return stemA < stemB;
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return names;
}

// The pseudo-terminal a link points to, or nothing when it is not a live virtual tower.
std::string PseudoTerminalBehind(const fs::path& link, const fs::path& pts) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return {};
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || target.parent_path() != pts || !fs::exists(target, ec)) return {};
  const std::string name = target.filename().string();
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return {};
  return target.string();
}

}  // namespace

std::vector<TowerCandidate> FindTowers(const TowerSearch& search) {
  std::vector<TowerCandidate> found;
  for (const std::string& name : SortedNames(search.dev)) {
    const fs::path path = search.dev / name;
    if (StartsWith(name, "ttyS")) {
      if (UartAnswers(path, search.sysClassTty / name, search.openDevices)) {
        found.push_back(Probe(path, TowerKind::Serial, search.openDevices));
      }
    } else if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
      found.push_back(Probe(path, TowerKind::Serial, search.openDevices));
    }
  }
  for (const std::string& name : SortedNames(search.dev / "usb")) {
    if (StartsWith(name, "legousbtower"))
      found.push_back(Probe(search.dev / "usb" / name, TowerKind::UsbTower, search.openDevices));
  }
  std::vector<fs::path> links = search.links;
  for (const fs::path& folder : search.linkFolders) {
    for (const std::string& name : SortedNames(folder)) links.push_back(folder / name);
  }
  // A link named on the command line may also be in a folder searched, or named twice.
  std::unordered_set<std::string> seen;
  seen.reserve(links.size());
  for (const fs::path& link : links) {
    const std::string target = PseudoTerminalBehind(link, search.pts);
    if (target.empty() || !seen.insert(link.string()).second) continue;
    found.push_back(Probe(link, TowerKind::Virtual, true, target));
  }
  return found;
}

std::string DescribeTowers(const std::vector<TowerCandidate>& towers) {
  if (towers.empty()) {
    return "No tower found: plug in the serial or USB tower, or start a virtual one with "
           "vellacorde-monitor --virtual LINK (then name LINK here, or put it in $XDG_RUNTIME_DIR).\n";
  }
  std::string text;
  for (const TowerCandidate& t : towers) {
    text += TerminalText(t.path) + "  " + TowerKindName(t.kind);
    if (!t.target.empty()) text += " (" + TerminalText(t.target) + ")";
    if (!t.permitted) {
      text += "  access denied";
      const std::string advice = AccessAdvice(t.path);
      if (!advice.empty()) text += ": " + advice;
    } else if (t.held) {
      text += "  in use by another program";
    } else if (!t.heldChecked) {
      // Not opened to look: whether another program has it shows when the console opens it.
      text += "  access ok";
    } else {
      text += "  free";
    }
    text += '\n';
  }
  return text;
}

}  // namespace vellacorde
