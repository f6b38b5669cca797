#include "console/startup/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcStartup, "vellacorde.startup", QtInfoMsg)

}  // namespace vellacorde
