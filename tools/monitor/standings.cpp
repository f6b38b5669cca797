#include "tools/monitor/standings.h"

#include <cstdio>
#include <exception>

#include "console/event/event_store.h"

namespace vellacorde::monitor {

int PrintStandings(const std::string& event, bool csv) {
  try {
    const EventStore store = EventStore::Open(event, EventStore::Access::ReadOnly);
    const auto table = store.Standings();
    const QByteArray text = (csv ? StandingsCsv(table) : StandingsText(table)).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vellacorde-monitor: %s\n", error.what());
    return 1;
  }
}

}  // namespace vellacorde::monitor
