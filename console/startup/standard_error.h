#pragma once

namespace vellacorde {

// Sends every message to standard error, the console's own (each room's vellacorde.* category) as
// "vellacorde: message", whatever the platform would do with it otherwise (a journal, when standard error is
// no terminal). Installed once by start-up.
void LogToStandardError();

}  // namespace vellacorde
