#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the windows says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.windows.
Q_DECLARE_LOGGING_CATEGORY(lcWindows)

}  // namespace vellacorde
