#include "input/log.h"

#include <cstdio>
#include <string_view>

namespace vellacorde {

Q_LOGGING_CATEGORY(lcConsole, "vellacorde", QtInfoMsg)

namespace {
void WriteLine(QtMsgType /*type*/, const QMessageLogContext& context, const QString& message) {
  const char* category = context.category != nullptr && std::string_view(context.category) != "default"
                             ? context.category
                             : "vellacorde";
  std::fprintf(stderr, "%s: %s\n", category, qPrintable(message));
  std::fflush(stderr);
}
}  // namespace

void LogToStandardError() {
  qInstallMessageHandler(WriteLine);
}

}  // namespace vellacorde
