#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the windows says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.windows.
Q_DECLARE_LOGGING_CATEGORY(lcWindows)
// What the room sees as each view comes up ("the room sees: next match 12"): off unless
// QT_LOGGING_RULES asks for vellacorde.audience.debug.
Q_DECLARE_LOGGING_CATEGORY(lcAudience)

}  // namespace vellacorde
