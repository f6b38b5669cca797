#include "console/sound/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcSound, "vellacorde.sound", QtInfoMsg)

}  // namespace vellacorde
