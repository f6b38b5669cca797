#pragma once

#include <QLoggingCategory>

namespace vellacorde {

// What the drivers' input (the joysticks and their places) says on standard error ("vellacorde: ...");
// QT_LOGGING_RULES can pick it out as vellacorde.input. Plain C++ below (core/) raises errors instead.
Q_DECLARE_LOGGING_CATEGORY(lcInput)

}  // namespace vellacorde
