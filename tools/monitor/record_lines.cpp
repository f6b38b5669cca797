#include "tools/monitor/record_lines.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

#include <QFile>

#include "console/record/record_format.h"
#include "core/command.h"
#include "core/terminal_text.h"
#include "tools/monitor/io.h"

namespace vellacorde::monitor {
namespace {

std::string Seconds(std::int64_t t) {
  char head[32];
  std::snprintf(head, sizeof head, "%8.3f  ", static_cast<double>(t) / 1000.0);
  return head;
}

// A text from the file as one line of ours: a newline in it would forge a line of its own, and control bytes
// would reach the terminal as its commands.
std::string Text(const QString& value) {
  return TerminalText(value.toStdString());
}

std::string Counts(const std::map<QString, std::uint64_t>& counts) {
  std::string out;
  for (const auto& [name, count] : counts) {
    if (!out.empty()) out += ", ";
    out += Text(name) + " " + std::to_string(count);
  }
  return out;
}

// "One: Gearbox Owls, Rust Buckets  Two: Tin Herons".
std::string Teams(const std::array<QStringList, 2>& teams) {
  return "One: " + Text(teams[0].join(", ")) + "  Two: " + Text(teams[1].join(", "));
}

struct RecordPrinter {
  std::string operator()(const record::Start& s) const {
    std::string out = Seconds(0) + "start  " + Text(s.wall) + "  vellacorde " + Text(s.version) + "  tower " +
                      Text(QString::fromStdString(s.tower.device)) + " (" +
                      Text(QString::fromStdString(s.tower.kind)) + ")";
    if (s.match) out += "  match " + std::to_string(s.match->number) + "  " + Teams(s.match->teams);
    return out;
  }
  std::string operator()(const MatchResult& r) const {
    // Entered after the match, on no clock of its own: the seconds column stays empty.
    return std::string(10, ' ') + "result  match " + std::to_string(r.match.number) + "  " +
           std::to_string(r.score[0]) + " to " + std::to_string(r.score[1]) + "  " + Teams(r.match.teams) +
           "  entered " + Text(r.wall);
  }
  std::string operator()(const record::Packet& p) const {
    const std::string_view name = NameOf(p.alliance);
    std::string out = Seconds(p.t) + std::string(name.substr(0, name.find_last_not_of(' ') + 1));
    out += p.written ? "  message " + std::to_string(p.command + 1) : std::string("  failed");
    out += "  command " + std::to_string(p.command) + "  " + DescribeCommand(p.command);
    out += std::string("  ") + NameOf(p.origin);
    if (p.number) out += "  packet " + std::to_string(*p.number);
    if (p.echo) out += "  echo " + Text(*p.echo);
    if (!p.written) out += "  " + Text(p.error);
    return out;
  }
  std::string operator()(const record::Echo& e) const {
    return Seconds(e.t) + "echo  packet " + std::to_string(e.number) + "  " + Text(e.verdict);
  }
  std::string operator()(const record::Stop& s) const {
    return Seconds(s.t) + "stop  " + NameOf(s.reason) +
           (s.startAbandoned ? "  in the start cue: no match ran" : "");
  }
  std::string operator()(const record::Error& e) const {
    return Seconds(e.t) + "error  " + Text(e.text) +
           (e.times > 1 ? "  (" + std::to_string(e.times) + " times)" : "");
  }
  std::string operator()(const record::Hold& h) const {
    return Seconds(h.t) + (h.held ? "hold  " : "release  ") + std::string(NameOf(h.robot));
  }
  std::string operator()(const record::End& e) const {
    std::string out = Seconds(e.t) + "end  packets " + std::to_string(e.totals.written) + " written, " +
                      std::to_string(e.totals.failed) + " failed, " + std::to_string(e.totals.manual) +
                      " manual";
    if (e.totals.longestPairGapMs) {
      out += "  longest gap between pairs " + std::to_string(*e.totals.longestPairGapMs) + " ms";
    }
    if (!e.totals.echo.empty()) out += "  echo " + Counts(e.totals.echo);
    return out;
  }
  std::string operator()(const record::EchoTotals& e) const {
    return Seconds(e.t) + "echo totals  " + (e.counts.empty() ? std::string("none") : Counts(e.counts));
  }
};

}  // namespace

int ReadRecord(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot read " + path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("cannot read " + path);
  if (S_ISDIR(st.st_mode)) Fail("cannot read " + path, EISDIR);
  QFile file;
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
  }
  int status = 0;
  int number = 0;
  while (!file.atEnd()) {
    const QByteArray text = file.readLine();
    if (file.error() != QFileDevice::NoError) {
      throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
    }
    ++number;
    // Nothing of a line that is not wholly a record line is shown: a half-understood line would read as
    // something it is not.
    const auto line = record::Parse(text);
    if (!line) {
      std::fprintf(stderr, "%s:%d: not a record line\n", path.c_str(), number);
      status = 1;
      continue;
    }
    Write(std::visit(RecordPrinter{}, *line) + "\n");
  }
  if (number == 0) {
    // The console writes its start line as the match begins: an empty file is no match's record.
    std::fprintf(stderr, "%s: empty, no record lines\n", path.c_str());
    return 1;
  }
  return status;
}

}  // namespace vellacorde::monitor
