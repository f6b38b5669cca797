#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the sound device says on standard error ("vellacorde: ..."); QT_LOGGING_RULES can pick it out as
// vellacorde.sound.
Q_DECLARE_LOGGING_CATEGORY(lcSound)

}  // namespace vellacorde
