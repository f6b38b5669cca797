#pragma once

#include <filesystem>
#include <string>

namespace vellacorde::monitor {

// Reads an existing device (a serial line, a receiving tower, a capture file) until a stop signal or its end.
int RunDevice(const std::string& name, bool robots);

// What the virtual tower sends back of what it heard.
struct EchoOptions {
  bool echo = false;
  double noise = 0;
};

// Is the tower: a pseudo-terminal whose far end `link` names, for a console to open, until a stop signal.
int RunVirtual(const std::filesystem::path& link, EchoOptions options, bool robots);

}  // namespace vellacorde::monitor
