#include "core/tower_discovery.h"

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
bool UartAnswers(const fs::path& device, const fs::path& sysEntry) {
  std::ifstream type(sysEntry / "type");
  int value = 0;
  if (type >> value) return value != 0;
  std::error_code ec;
  if (!fs::exists(sysEntry / "device", ec)) return false;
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

TowerCandidate Probe(const fs::path& path, TowerKind kind, std::string target = {}) {
  TowerCandidate c;
  c.path = path.string();
  c.kind = kind;
  c.target = std::move(target);
  c.permitted = ::access(path.c_str(), R_OK | W_OK) == 0;
  c.held = c.permitted && Held(path);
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

// The length of the well-formed UTF-8 sequence at the start of text, or 0: overlong forms, surrogates and
// code points past U+10FFFF are not well formed.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3f);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// A name as the terminal may show it: a control character or a byte of no character would move the cursor,
// recolour or clear the screen, or split one tower over two lines. Those are written as escapes, and so is
// the backslash, so that an escape always means the byte and not the name's own text.
std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(name.size());
  const auto hex = [&](unsigned char byte) {
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      if (byte == '\\') text += '\\';
      text += static_cast<char>(byte);
      ++i;
    } else if (byte == '\n' || byte == '\t' || byte == '\r') {
      text += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
      ++i;
    } else {
      const std::size_t length = Utf8Length(name.substr(i));
      // U+0080..U+009F, the C1 controls, are the two bytes 0xc2 0x80 to 0xc2 0x9f.
      const bool control = length == 0 || (byte == 0xc2 && static_cast<unsigned char>(name[i + 1]) < 0xa0);
      const std::size_t bytes = std::max<std::size_t>(length, 1);
      if (control) {
        for (std::size_t k = 0; k < bytes; ++k) hex(static_cast<unsigned char>(name[i + k]));
      } else {
        text.append(name.substr(i, bytes));
      }
      i += bytes;
    }
  }
  return text;
}

}  // namespace

std::vector<TowerCandidate> FindTowers(const TowerSearch& search) {
  std::vector<TowerCandidate> found;
  for (const std::string& name : SortedNames(search.dev)) {
    const fs::path path = search.dev / name;
    if (StartsWith(name, "ttyS")) {
      if (UartAnswers(path, search.sysClassTty / name)) found.push_back(Probe(path, TowerKind::Serial));
    } else if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
      found.push_back(Probe(path, TowerKind::Serial));
    }
  }
  for (const std::string& name : SortedNames(search.dev / "usb")) {
    if (StartsWith(name, "legousbtower"))
      found.push_back(Probe(search.dev / "usb" / name, TowerKind::UsbTower));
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
    found.push_back(Probe(link, TowerKind::Virtual, target));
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
    text += Printable(t.path) + "  " + TowerKindName(t.kind);
    if (!t.target.empty()) text += " (" + Printable(t.target) + ")";
    if (!t.permitted) {
      text += "  access denied";
      const std::string advice = AccessAdvice(t.path);
      if (!advice.empty()) text += ": " + advice;
    } else if (t.held) {
      text += "  in use by another program";
    } else {
      text += "  free";
    }
    text += '\n';
  }
  return text;
}

}  // namespace vellacorde
