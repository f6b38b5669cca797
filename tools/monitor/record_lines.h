#pragma once

#include <string>

namespace vellacorde::monitor {

// --read-record FILE: a match record in the packet lines, the status 1 when any line is not a record line.
int ReadRecord(const std::string& path);

}  // namespace vellacorde::monitor
