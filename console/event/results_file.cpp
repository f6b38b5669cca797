#include "console/event/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <variant>

#include "core/errors.h"

namespace vellacorde {

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw IoError(what + ": " + std::strerror(error), error);
}

}  // namespace

std::filesystem::path ResultsPathFor(const std::filesystem::path& dir, const QString& eventName) {
  // The name is a file's stem and holds no slash; the one name that would climb out is refused here too.
  QString name = eventName;
  if (name.isEmpty() || name == "." || name == ".." || name.contains(u'/')) name = QStringLiteral("event");
  return dir / (name + QStringLiteral(".results.jsonl")).toStdString();
}

ResultsRead ReadResults(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) Fail("cannot read " + path.string(), errno);
  QFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    Fail("cannot read " + path.string(), error);
  }
  ResultsRead read;
  int number = 0;
  while (!file.atEnd()) {
    const QByteArray text = file.readLine();
    if (file.error() != QFileDevice::NoError) Fail("cannot read " + path.string(), EIO);
    ++number;
    // A last line without its newline was never confirmed.
    if (!text.endsWith('\n') && file.atEnd()) break;
    const auto line = record::Parse(text);
    if (!line || !std::holds_alternative<MatchResult>(*line)) {
      read.badLines.push_back(number);
      continue;
    }
    read.results.push_back(std::get<MatchResult>(*line));
  }
  return read;
}

}  // namespace vellacorde
