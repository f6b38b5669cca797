#include "console/windows/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcWindows, "vellacorde.windows", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudience, "vellacorde.audience", QtInfoMsg)

}  // namespace vellacorde
