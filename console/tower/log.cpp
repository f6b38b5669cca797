#include "console/tower/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcTower, "vellacorde.tower", QtInfoMsg)

}  // namespace vellacorde
