#include "console/record/record_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace vellacorde::record {

namespace {
QString Trimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
}

QJsonObject EchoObject(const std::map<QString, std::uint64_t>& counts) {
  QJsonObject echo;
  for (const auto& [verdict, count] : counts) echo[verdict] = static_cast<qint64>(count);
  return echo;
}
}  // namespace

namespace {
QJsonArray TeamsArray(const std::array<QStringList, 2>& teams) {
  return {QJsonArray::fromStringList(teams[0]), QJsonArray::fromStringList(teams[1])};
}
}  // namespace

QJsonObject StartLine(const QDateTime& wallClock, const QString& version, const Tower& tower,
                      const std::optional<EventMatch>& match) {
  QJsonObject line{
      {"event", "start"},
      {"wall", WallText(wallClock)},
      {"version", version},
      {"tower", QJsonObject{{"device", QString::fromStdString(tower.device)},
                            {"kind", QString::fromStdString(tower.kind)}}},
  };
  if (match) {
    line["match"] = match->number;
    line["teams"] = TeamsArray(match->teams);
  }
  return line;
}

QJsonObject ResultLine(const MatchResult& result) {
  return {
      {"event", "result"},
      {"match", result.match.number},
      {"teams", TeamsArray(result.match.teams)},
      {"score", QJsonArray{result.score[0], result.score[1]}},
      {"wall", result.wall},
  };
}

QJsonObject PacketLine(std::int64_t t, const PacketReport& packet, std::optional<std::uint64_t> number,
                       const std::optional<QString>& echo) {
  const PacketAttempt& a = packet.attempt;
  QJsonObject line{
      {"event", "packet"},
      {"t", static_cast<qint64>(t)},
      {"origin", NameOf(packet.origin)},
      {"alliance", Trimmed(NameOf(a.target))},
      {"command", a.command},
      {"words", QString::fromStdString(DescribeCommand(a.command))},
      {"written", a.written},
  };
  // 255 has no message byte; it never reaches the air, but a refused attempt is still worth its line.
  if (a.command != 255) line["message"] = static_cast<int>(a.command) + 1;
  if (number) line["n"] = static_cast<qint64>(*number);
  if (!a.written) line["error"] = QString::fromStdString(a.error);
  if (echo) line["echo"] = *echo;
  return line;
}

QJsonObject EchoLine(std::int64_t t, std::uint64_t number, const QString& verdict) {
  return {{"event", "echo"},
          {"t", static_cast<qint64>(t)},
          {"n", static_cast<qint64>(number)},
          {"echo", verdict}};
}

QJsonObject StopLine(std::int64_t t, StopReason reason) {
  return {{"event", "stop"}, {"t", static_cast<qint64>(t)}, {"reason", NameOf(reason)}};
}

QJsonObject StartAbandonedLine(std::int64_t t, StopReason reason) {
  return {{"event", "start abandoned"}, {"t", static_cast<qint64>(t)}, {"reason", NameOf(reason)}};
}

QJsonObject ErrorLine(std::int64_t t, const QString& text, int times) {
  QJsonObject line{{"event", "error"}, {"t", static_cast<qint64>(t)}, {"text", text}};
  if (times > 1) line["times"] = times;
  return line;
}

QJsonObject HoldLine(std::int64_t t, Robot robot, bool held) {
  const std::string_view name = NameOf(robot);
  return {{"event", "hold"},
          {"robot", QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))},
          {"held", held},
          {"t", static_cast<qint64>(t)}};
}

QJsonObject EndLine(std::int64_t t, const Totals& totals) {
  QJsonObject line{
      {"event", "end"},
      {"t", static_cast<qint64>(t)},
      {"packets", QJsonObject{{"written", static_cast<qint64>(totals.written)},
                              {"failed", static_cast<qint64>(totals.failed)},
                              {"manual", static_cast<qint64>(totals.manual)}}},
  };
  if (totals.longestPairGapMs) line["longestPairGapMs"] = static_cast<qint64>(*totals.longestPairGapMs);
  if (!totals.echo.empty()) line["echo"] = EchoObject(totals.echo);
  return line;
}

std::map<QString, std::uint64_t> ByName(const EchoCounts& counts) {
  return {{"written", counts.written},
          {QString::fromUtf8(NameOf(EchoVerdict::Kind::Whole)), counts.whole},
          {QString::fromUtf8(NameOf(EchoVerdict::Kind::Garbled)), counts.garbled},
          {QString::fromUtf8(NameOf(EchoVerdict::Kind::Missing)), counts.unechoed},
          {"foreign bytes", counts.foreignBytes}};
}

QJsonObject EchoTotalsLine(std::int64_t t, const EchoCounts& counts) {
  return {{"event", "echo totals"}, {"t", static_cast<qint64>(t)}, {"echo", EchoObject(ByName(counts))}};
}

QByteArray Serialised(const QJsonObject& line) {
  return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

QString FileStem(const QDateTime& localStart) {
  return localStart.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
}

namespace {

constexpr std::array Origins{PacketOrigin::StartBurst, PacketOrigin::Traffic, PacketOrigin::AllStop,
                             PacketOrigin::Manual, PacketOrigin::Refresh};
constexpr std::array Reasons{StopReason::Time,           StopReason::Button,        StopReason::Menu,
                             StopReason::OverrideOpener, StopReason::EmergencyStop, StopReason::Close,
                             StopReason::Signal};

// Reads the fields of one object, each once, remembering whether any was missing or of the wrong kind, so
// that a line is taken only when all of it was understood.
class Fields {
 public:
  explicit Fields(QJsonObject object) : object_(std::move(object)) {}

  bool Has(const char* key) const { return object_.contains(QLatin1StringView(key)); }

  QString String(const char* key) {
    const QJsonValue value = Take(key);
    if (!value.isString()) return Bad<QString>();
    return value.toString();
  }

  bool Bool(const char* key) {
    const QJsonValue value = Take(key);
    if (!value.isBool()) return Bad<bool>();
    return value.toBool();
  }

  std::int64_t Integer(const char* key, std::int64_t least = std::numeric_limits<std::int64_t>::min(),
                       std::int64_t most = std::numeric_limits<std::int64_t>::max()) {
    return IntegerOf(Take(key), least, most);
  }

  QJsonObject Object(const char* key) {
    const QJsonValue value = Take(key);
    if (!value.isObject()) return Bad<QJsonObject>();
    return value.toObject();
  }

  QJsonArray Array(const char* key) {
    const QJsonValue value = Take(key);
    if (!value.isArray()) return Bad<QJsonArray>();
    return value.toArray();
  }

  // Counts by name, as the echo totals keep them.
  std::map<QString, std::uint64_t> Counts(const char* key) {
    std::map<QString, std::uint64_t> counts;
    const QJsonObject object = Object(key);
    for (auto it = object.begin(); it != object.end(); ++it)
      counts[it.key()] = static_cast<std::uint64_t>(IntegerOf(it.value(), 0));
    return counts;
  }

  template <typename Enum, std::size_t N>
  Enum Named(const char* key, const std::array<Enum, N>& values) {
    const QString name = String(key);
    for (const Enum value : values) {
      if (name == QLatin1StringView(NameOf(value))) return value;
    }
    return Bad<Enum>();
  }

  void Require(bool condition) { ok_ = ok_ && condition; }

  // Every field read, and each as it should be.
  bool Whole() const { return ok_ && taken_ == object_.size(); }

 private:
  QJsonValue Take(const char* key) {
    const auto it = object_.constFind(QLatin1StringView(key));
    if (it == object_.constEnd()) return Bad<QJsonValue>();
    ++taken_;
    return *it;
  }

  // Whole numbers only: 1.5 or 1e300 are no count and no time.
  std::int64_t IntegerOf(const QJsonValue& value, std::int64_t least,
                         std::int64_t most = std::numeric_limits<std::int64_t>::max()) {
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1)) return Bad<std::int64_t>();
    const std::int64_t n = value.toInteger();
    if (n < least || n > most) return Bad<std::int64_t>();
    return n;
  }

  template <typename T>
  T Bad() {
    ok_ = false;
    return T{};
  }

  QJsonObject object_;
  qsizetype taken_ = 0;
  bool ok_ = true;
};

template <typename T>
std::optional<Line> IfWhole(const Fields& fields, T line) {
  if (!fields.Whole()) return std::nullopt;
  return Line(std::move(line));
}

// Two alliances of one or two teams each, every name a string with something in it.
std::array<QStringList, 2> TeamsOf(Fields& f) {
  const QJsonArray both = f.Array("teams");
  std::array<QStringList, 2> teams;
  f.Require(both.size() == 2);
  for (qsizetype side = 0; side < both.size() && side < 2; ++side) {
    const QJsonArray names = both[side].toArray();
    f.Require(both[side].isArray() && (names.size() == 1 || names.size() == 2));
    for (const QJsonValue& name : names) {
      f.Require(name.isString() && !name.toString().trimmed().isEmpty());
      teams[static_cast<std::size_t>(side)] << name.toString();
    }
  }
  return teams;
}

EventMatch MatchOf(Fields& f) {
  EventMatch match;
  match.number = static_cast<int>(f.Integer("match", 1, std::numeric_limits<int>::max()));
  match.teams = TeamsOf(f);
  return match;
}

std::optional<Line> ParseStart(Fields& f) {
  Start start;
  if (f.Has("match") || f.Has("teams")) start.match = MatchOf(f);
  start.wall = f.String("wall");
  f.Require(QDateTime::fromString(start.wall, Qt::ISODateWithMs).isValid());
  start.version = f.String("version");
  Fields tower(f.Object("tower"));
  start.tower = {tower.String("device").toStdString(), tower.String("kind").toStdString()};
  f.Require(tower.Whole());
  return IfWhole(f, std::move(start));
}

std::optional<Line> ParsePacket(Fields& f) {
  Packet p;
  p.t = f.Integer("t");
  p.origin = f.Named("origin", Origins);
  const QString alliance = f.String("alliance");
  if (alliance == Trimmed(NameOf(Alliance::Two))) {
    p.alliance = Alliance::Two;
  } else {
    f.Require(alliance == Trimmed(NameOf(Alliance::One)));
  }
  p.command = static_cast<CommandValue>(f.Integer("command", 0, 255));
  f.Require(f.String("words") == QString::fromStdString(DescribeCommand(p.command)));
  p.written = f.Bool("written");
  if (p.command != 255) {
    f.Require(f.Integer("message", 1, 255) == p.command + 1);
  } else {
    f.Require(!p.written);  // 255 never reaches the air
  }
  if (f.Has("n")) p.number = static_cast<std::uint64_t>(f.Integer("n", 1));
  if (!p.written) p.error = f.String("error");
  if (f.Has("echo")) p.echo = f.String("echo");
  return IfWhole(f, std::move(p));
}

std::optional<Line> ParseEnd(Fields& f) {
  End end;
  end.t = f.Integer("t");
  Fields packets(f.Object("packets"));
  end.totals.written = static_cast<std::uint64_t>(packets.Integer("written", 0));
  end.totals.failed = static_cast<std::uint64_t>(packets.Integer("failed", 0));
  end.totals.manual = static_cast<std::uint64_t>(packets.Integer("manual", 0));
  f.Require(packets.Whole());
  if (f.Has("longestPairGapMs")) end.totals.longestPairGapMs = f.Integer("longestPairGapMs", 0);
  if (f.Has("echo")) {
    end.totals.echo = f.Counts("echo");
    f.Require(!end.totals.echo.empty());  // no verdicts, no field
  }
  return IfWhole(f, std::move(end));
}

std::optional<Line> ParseResult(Fields& f) {
  MatchResult result;
  result.match = MatchOf(f);
  const QJsonArray score = f.Array("score");
  f.Require(score.size() == 2);
  for (qsizetype side = 0; side < score.size() && side < 2; ++side) {
    const QJsonValue value = score[side];
    f.Require(value.isDouble() && value.toInteger(-1) == value.toInteger(-2) && value.toInteger() >= 0 &&
              value.toInteger() <= MaxScore);
    result.score[static_cast<std::size_t>(side)] = static_cast<int>(value.toInteger());
  }
  result.wall = f.String("wall");
  f.Require(QDateTime::fromString(result.wall, Qt::ISODateWithMs).isValid());
  return IfWhole(f, std::move(result));
}

}  // namespace

std::optional<Line> Parse(QByteArrayView text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  Fields f(document.object());
  const QString event = f.String("event");
  if (event == "start") return ParseStart(f);
  if (event == "packet") return ParsePacket(f);
  if (event == "end") return ParseEnd(f);
  if (event == "result") return ParseResult(f);
  if (event == "echo") {
    Echo echo;
    echo.t = f.Integer("t");
    echo.number = static_cast<std::uint64_t>(f.Integer("n", 1));
    echo.verdict = f.String("echo");
    return IfWhole(f, std::move(echo));
  }
  if (event == "stop" || event == "start abandoned") {
    Stop stop;
    stop.t = f.Integer("t");
    stop.reason = f.Named("reason", Reasons);
    stop.startAbandoned = event == "start abandoned";
    return IfWhole(f, stop);
  }
  if (event == "error") {
    Error line;
    line.t = f.Integer("t");
    line.text = f.String("text");
    if (f.Has("times")) line.times = static_cast<int>(f.Integer("times", 2, std::numeric_limits<int>::max()));
    return IfWhole(f, std::move(line));
  }
  if (event == "hold") {
    Hold hold;
    hold.t = f.Integer("t");
    const QString robot = f.String("robot");
    const auto named = std::find_if(Robots.begin(), Robots.end(), [&](Robot r) {
      const std::string_view name = NameOf(r);
      return robot == QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    });
    f.Require(named != Robots.end());
    if (named != Robots.end()) hold.robot = *named;
    hold.held = f.Bool("held");
    return IfWhole(f, hold);
  }
  if (event == "echo totals") {
    EchoTotals totals;
    totals.t = f.Integer("t");
    totals.counts = f.Counts("echo");
    return IfWhole(f, std::move(totals));
  }
  return std::nullopt;
}

}  // namespace vellacorde::record
