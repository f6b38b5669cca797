#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the tower watch says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.tower.
Q_DECLARE_LOGGING_CATEGORY(lcTower)

}  // namespace vellacorde
