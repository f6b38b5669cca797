#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// The console's one way to standard error: every layer that speaks to the operator there logs in this
// category, and every line reads "vellacorde: ...". Plain C++ below (core/) raises errors instead.
Q_DECLARE_LOGGING_CATEGORY(lcConsole)

// Sends every message to standard error as "vellacorde: message", whatever the platform would do with it
// otherwise (a journal, when standard error is no terminal). Installed once by start-up.
void LogToStandardError();

}  // namespace vellacorde
