#include "input/log.h"

namespace vellacorde {

Q_LOGGING_CATEGORY(lcInput, "vellacorde.input", QtInfoMsg)

}  // namespace vellacorde
