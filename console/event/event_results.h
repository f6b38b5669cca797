#pragma once

// The standings as the windows show them, computed in one place beside the event store.
#include "console/event/standings.h"
