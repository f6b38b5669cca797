#include "console/windows/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcWindows, "vellacorde.windows", QtInfoMsg)

}  // namespace vellacorde
