#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the session says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.session.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

}  // namespace vellacorde
