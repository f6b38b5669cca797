#pragma once

#include <string>

namespace vellacorde::monitor {

// --standings EVENT [--csv]: the event's standings, EVENT as the console's --event takes it (its match list
// or its database), read while a console may be running it. Printed as a table or as CSV on standard output;
// the exit status: 0, or 1 with the reason on standard error when the event cannot be read.
int PrintStandings(const std::string& event, bool csv);

}  // namespace vellacorde::monitor
