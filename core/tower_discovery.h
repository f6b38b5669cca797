#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/tower_port.h"

namespace vellacorde {

// A device the console could use as its tower, as found on this machine.
struct TowerCandidate {
  std::string path;  // what --tower takes
  TowerKind kind = TowerKind::Serial;
  std::string target;      // for a virtual tower, the terminal the link points to
  bool permitted = false;  // this user may open it for reading and writing
  bool held = false;       // another program has it open exclusively or locked
  // Whether `held` was looked at: a search that opens no device cannot tell of a serial port or a USB tower.
  bool heldChecked = true;
};

// Where to look. The defaults are the live system; tests point them at a directory of their own.
struct TowerSearch {
  std::filesystem::path dev = "/dev";
  std::filesystem::path sysClassTty = "/sys/class/tty";
  // Folders whose symbolic links to a pseudo-terminal are virtual towers (the monitor's --virtual LINK).
  std::vector<std::filesystem::path> linkFolders;
  // Links named on the command line, listed as virtual towers when they point to a pseudo-terminal.
  std::vector<std::filesystem::path> links;
  // Where pseudo-terminals live; a link into it is a virtual tower.
  std::filesystem::path pts = "/dev/pts";
  // Whether a serial port or a USB tower may be opened to see whether another program holds it. Opening one
  // is not nothing: a serial port raises its modem lines (and drops them again on closing), and the USB tower
  // resets. A virtual tower is always looked at.
  bool openDevices = true;
};

// The live system's search: /dev and /sys, with virtual towers looked for in $XDG_RUNTIME_DIR (or /tmp
// without one, as ./run does) and /tmp.
TowerSearch SystemTowerSearch(std::vector<std::filesystem::path> links = {});

// Every tower device present: the devices in /dev in name order, then the virtual towers. A built-in serial
// port counts only when a UART answers behind it: the kernel makes /dev/ttyS0..3 whether or not there is one.
std::vector<TowerCandidate> FindTowers(const TowerSearch& search);

// The text of --list-towers: one line a device, with what to do where access is denied, or a one-line hint
// when there is none.
std::string DescribeTowers(const std::vector<TowerCandidate>& towers);

}  // namespace vellacorde
