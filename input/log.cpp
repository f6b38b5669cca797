#include "input/log.h"

#include <cstdio>
#include <string_view>

namespace vellacorde {

Q_LOGGING_CATEGORY(lcConsole, "vellacorde", QtInfoMsg)

namespace {
void WriteLine(QtMsgType /*type*/, const QMessageLogContext& context, const QString& message) {
  // The console's own lines read "vellacorde: ..."; Qt's keep the form Qt gives them.
  const bool uncategorised = context.category == nullptr || std::string_view(context.category) == "default";
  if (uncategorised) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  } else {
    std::fprintf(stderr, "%s: %s\n", context.category, qPrintable(message));
  }
  std::fflush(stderr);
}
}  // namespace

void LogToStandardError() {
  qInstallMessageHandler(WriteLine);
}

}  // namespace vellacorde
