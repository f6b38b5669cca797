#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What start-up says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.startup.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

}  // namespace vellacorde
