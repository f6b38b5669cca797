#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "console/match/match.h"
#include "console/session/event_match.h"
#include "core/echo_check.h"

namespace vellacorde {

// The lines of a match record, one JSON object each: built here for the console to write and read back here
// for the monitor, so that the two can never disagree on a field. `t` is milliseconds since the match clock
// started; the start burst goes out before it and reads negative.
namespace record {

struct Tower {
  std::string device;
  std::string kind;
};

// With an event loaded, the start line names the match and its teams.
QJsonObject StartLine(const QDateTime& wallClock, const QString& version, const Tower& tower,
                      const std::optional<EventMatch>& match = std::nullopt);
// `number` counts the packets the tower took, as the link counts them; a failed write has none.
QJsonObject PacketLine(std::int64_t t, const PacketReport& packet, std::optional<std::uint64_t> number,
                       const std::optional<QString>& echo);
QJsonObject EchoLine(std::int64_t t, std::uint64_t number, const QString& verdict);
QJsonObject StopLine(std::int64_t t, StopReason reason);
// A stop during the start cue: the clock never started and no match ran.
QJsonObject StartAbandonedLine(std::int64_t t, StopReason reason);
// An error as the error box first showed it; when it had come more than once, `times` in all, written when
// the box's count of it ended (another error, the box closed, the tower back).
QJsonObject ErrorLine(std::int64_t t, const QString& text, int times = 1);
// The operator held a robot at rest (`held`) or let its driver drive it again.
QJsonObject HoldLine(std::int64_t t, Robot robot, bool held);

struct Totals {
  std::uint64_t written = 0;
  std::uint64_t failed = 0;
  std::uint64_t manual = 0;
  // The longest time between two pairs of the match's own traffic reaching the air, or none before two.
  std::optional<std::int64_t> longestPairGapMs;
  // By verdict, only when the tower gives verdicts.
  std::map<QString, std::uint64_t> echo;
};
QJsonObject EndLine(std::int64_t t, const Totals& totals);
// The tower's counts under the record's names: written, echoed whole, garbled, not echoed, foreign bytes.
std::map<QString, std::uint64_t> ByName(const EchoCounts& counts);
// The tower's own counts for the match, when they arrive after its end line.
QJsonObject EchoTotalsLine(std::int64_t t, const EchoCounts& counts);

// A result's line: the same goes to the match's record (and went to the results files that events are
// imported from).
QJsonObject ResultLine(const MatchResult& result);

// One line of the file: compact, ending with a newline.
QByteArray Serialised(const QJsonObject& line);

// "2026-12-18T14-03-07": a file name without colons, which some file systems refuse.
QString FileStem(const QDateTime& localStart);

// A record line read back, one type for each builder above.
struct Start {
  QString wall;
  QString version;
  Tower tower;
  std::optional<EventMatch> match;
};
struct Packet {
  std::int64_t t = 0;
  PacketOrigin origin = PacketOrigin::Manual;
  Alliance alliance = Alliance::One;
  CommandValue command = 0;
  bool written = false;
  std::optional<std::uint64_t> number;
  std::optional<QString> echo;
  // Only for a failed write.
  QString error;
};
struct Echo {
  std::int64_t t = 0;
  std::uint64_t number = 0;
  QString verdict;
};
struct Stop {
  std::int64_t t = 0;
  StopReason reason = StopReason::Button;
  // In the start cue: the start ended before the clock started.
  bool startAbandoned = false;
};
struct Error {
  std::int64_t t = 0;
  QString text;
  int times = 1;
};
struct Hold {
  std::int64_t t = 0;
  Robot robot = Robot::AllianceOneLowBot;
  bool held = false;
};
struct End {
  std::int64_t t = 0;
  Totals totals;
};
struct EchoTotals {
  std::int64_t t = 0;
  std::map<QString, std::uint64_t> counts;
};
using Line = std::variant<Start, Packet, Echo, Stop, Error, Hold, End, EchoTotals, MatchResult>;

// One line of a file (its newline may be left on). Nothing unless it is a line the builders above could have
// made: every field there with its type and range, no field more, and none contradicting another (a message
// byte that is not the command plus one, words that are not the command's).
std::optional<Line> Parse(QByteArrayView text);

}  // namespace record
}  // namespace vellacorde
