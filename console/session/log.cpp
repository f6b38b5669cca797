#include "console/session/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcSession, "vellacorde.session", QtInfoMsg)

}  // namespace vellacorde
