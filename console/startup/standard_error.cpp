#include "console/startup/standard_error.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdio>
#include <string_view>

namespace vellacorde {

namespace {
void WriteLine(QtMsgType /*type*/, const QMessageLogContext& context, const QString& message) {
  const std::string_view category = context.category != nullptr ? context.category : "default";
  // The console's own lines read "vellacorde: ...", whichever room wrote them; Qt's keep the form Qt gives
  // them.
  if (category == "default") {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  } else if (category.starts_with("vellacorde.")) {
    std::fprintf(stderr, "vellacorde: %s\n", qPrintable(message));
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
