/*
 * Plays short matches against a test tower with a clock that is moved by hand, then reads back the
 * JSON lines which MatchRecord wrote and compares them with what the tower got. A typical test
 * builds the rig, then the record that listens to the rig's match and error reporter, and only
 * then starts the match. Times in the file count from the start of the match, so the start burst
 * lies at zero or below. Where lines may still be queued, a test calls Flush() or lets the event
 * loop run before it reads the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <variant>

#include "console/record/match_record.h"
#include "console/tower/keep_alive.h"
#include "console/tower/tower_watch.h"
#include "console/windows/error_reporter.h"
#include "tests/match/match_rig.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using testing::MatchRig;
using testing::TempDir;
namespace fs = std::filesystem;

// A match with no window: errors go to a reporter of its own, as the window's handlers would send them.
struct RecordRig : MatchRig {
  void Start() {
    Guarded(errors, [&] { match.Start(); });
  }
  // The clock moves first, so the match ticks at the new time. A failed send comes back in the
  // result as an exception pointer; throwing it again inside Guarded sends it the same way as the
  // errors of Start and Stop.
  void Tick(milliseconds by = milliseconds(100)) {
    clock.Advance(by);
    const auto tick = match.Tick(clock.Now(), sets);
    if (tick.sendFailed) Guarded(errors, [&] { std::rethrow_exception(tick.sendFailed); });
  }
  void Stop(StopReason reason) {
    Guarded(errors, [&] { match.Stop(reason); });
  }
  ErrorReporter errors;
};

// Each record made with Settings() sees this one wall time, so file names are known beforehand,
// and a second match in the same directory wants the name the first one took.
const QDateTime FixedStart(QDate(2026, 12, 18), QTime(14, 3, 7));

// The sync hook is not named here and keeps its default, and open is left empty. Tests that need a
// failing file or a log of the syncs replace them in the returned value.
RecordSettings Settings(const fs::path& dir) {
  return {.dir = dir, .tower = {"/dev/pts/test", "serial"}, .version = "test", .open = {}, .wallClock = [] {
            return FixedStart;
          }};
}

// Every line of the file, each checked to be one JSON object.
std::vector<QJsonObject> ReadLines(const fs::path& path) {
  // A file that cannot be opened gives no lines and no failure here, so the caller's own checks
  // have to notice. The checks below are EXPECT because ASSERT needs a function returning void. A
  // line that fails them is still added, as an empty object, so indexes keep matching the file.
  std::ifstream file(path);
  std::vector<QJsonObject> lines;
  std::string text;
  while (std::getline(file, text)) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(doc.isObject()) << text;
    lines.push_back(doc.object());
  }
  return lines;
}

// Keeps the order of the file, so tests may index the result. A line without an "event" key reads
// as an empty string and matches no event name.
std::vector<QJsonObject> Events(const std::vector<QJsonObject>& lines, const QString& event) {
  std::vector<QJsonObject> found;
  for (const auto& line : lines) {
    if (line["event"].toString() == event) found.push_back(line);
  }
  return found;
}

// A short match with a driver and a stop by the button: what the tower got, message by message.
std::vector<MessageValue> PlayMatch(RecordRig& h) {
  // The clock runs 100 + 100 + 1500 + 100 = 1800 ms from start to stop. The press is seen by the
  // tick at 200 ms and the release by the one at 1800 ms; each sends a pair. With six packets of
  // the burst before them and four all-stops after, that makes 14. The messages are collected
  // after each stage, so their order is the order on the wire.
  std::vector<MessageValue> sent;
  const auto take = [&] {
    for (auto m : h.Sent()) sent.push_back(m);
  };
  h.Start();
  take();
  h.Tick(milliseconds(100));
  h.Sets()[InputSet::KeyOne].drive = 1;
  h.Tick(milliseconds(100));
  take();
  h.Tick(milliseconds(1500));
  h.Sets()[InputSet::KeyOne].drive = 0;
  h.Tick(milliseconds(100));
  take();
  h.Stop(StopReason::Button);
  take();
  return sent;
}

TEST(MatchRecord, ItsPacketsAreTheTowersInOrderWithTheirTimes) {
  TempDir dir;
  RecordRig h;
  // Neither "a" nor "b" exists yet. The record has to make both, and the checks below want "a"
  // open to its owner only, and the file readable and writable by its owner only.
  MatchRecord record(h.match, h.errors, Settings(dir.path() / "a" / "b"));
  const auto onTheWire = PlayMatch(h);
  ASSERT_TRUE(record.path());
  EXPECT_EQ(record.path()->filename(), "2026-12-18T14-03-07.jsonl");
  EXPECT_EQ(fs::status(dir.path() / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*record.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Nothing is flushed and no events are processed before this read, so the whole file, its end
  // line included, must be written by the time Stop() returns.
  const auto lines = ReadLines(*record.path());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front()["event"].toString(), "start");
  EXPECT_EQ(lines.front()["tower"].toObject()["device"].toString(), "/dev/pts/test");
  EXPECT_EQ(lines.front()["version"].toString(), "test");
  EXPECT_TRUE(QDateTime::fromString(lines.front()["wall"].toString(), Qt::ISODateWithMs).isValid());
  EXPECT_EQ(lines.back()["event"].toString(), "end");

  std::vector<MessageValue> recorded;
  // The smallest value, because the first packets have times of zero or less and a start at 0
  // could fail the order check.
  qint64 last = std::numeric_limits<qint64>::min();
  for (const auto& p : Events(lines, "packet")) {
    ASSERT_TRUE(p["written"].toBool());
    recorded.push_back(static_cast<MessageValue>(p["message"].toInt()));
    // The message on the air is the command plus one, so command 45 travels as message 46. Message
    // 0 is left over to mean no message at all.
    EXPECT_EQ(p["command"].toInt() + 1, p["message"].toInt());
    EXPECT_EQ(p["words"].toString().toStdString(),
              DescribeCommand(static_cast<CommandValue>(p["command"].toInt())));
    const qint64 t = p["t"].toInteger();
    EXPECT_GE(t, last) << "times go forward";
    last = t;
    // The burst goes before the clock starts; the stop's two units each wait for the line to fall silent
    // (a pair and 50 ms); everything else within the 1.8 s the match lasted.
    if (p["origin"].toString() == "start burst") {
      EXPECT_LE(t, 0);
    } else if (p["origin"].toString() == "all-stop") {
      EXPECT_GE(t, 1800);
      // A pair is 2 packets of 9 bytes at 11 bits each, which takes 82.5 ms at 2400 baud, rounded
      // up to 83. With 50 ms of silence for each of the two units, the last stop is due by 1800 +
      // 266 = 2066 ms.
      EXPECT_LE(t, 1800 + 2 * (83 + 50));
    } else {
      EXPECT_GE(t, 0);
      EXPECT_LE(t, 1800);
    }
  }
  EXPECT_EQ(recorded, onTheWire);

  // Indexes 0 to 5 are the start burst, so 6 is the first packet of the pair sent for the key
  // press, the half for Alliance One.
  const auto driven = Events(lines, "packet")[6];
  EXPECT_EQ(driven["origin"].toString(), "traffic");
  EXPECT_EQ(driven["alliance"].toString(), "Alliance One");
  EXPECT_EQ(driven["command"].toInt(), 45);
  EXPECT_EQ(driven["t"].toInteger(), 200);
  EXPECT_EQ(Events(lines, "stop").at(0)["reason"].toString(), "button");
  EXPECT_EQ(Events(lines, "stop").at(0)["t"].toInteger(), 1800);
  const auto end = lines.back();
  EXPECT_EQ(end["packets"].toObject()["written"].toInteger(), static_cast<qint64>(onTheWire.size()));
  EXPECT_EQ(end["packets"].toObject()["failed"].toInteger(), 0);
  EXPECT_EQ(end["longestPairGapMs"].toInteger(), 1600) << "from the press at 0.2 s to the release at 1.8 s";
  EXPECT_FALSE(end.contains("echo")) << "no verdicts, no echo counts";
  for (const auto& p : Events(lines, "packet")) EXPECT_FALSE(p.contains("echo"));
}

// A stop in the start cue: the record says the start was abandoned and why, with the burst before it and the
// stops after it, and reads back as such.
TEST(MatchRecord, AStartAbandonedInItsCueSaysSoAndWhy) {
  TempDir dir;
  RecordRig h;
  // The cue lasts 3.5 s, so a stop one second in falls inside it. The clock is advanced without a
  // tick, which leaves the burst as the only thing sent before the stop.
  h.sound.lengths[0] = milliseconds(3500);
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  h.Start();
  h.clock.Advance(milliseconds(1000));
  h.Stop(StopReason::EmergencyStop);
  ASSERT_TRUE(record.path());
  const auto lines = ReadLines(*record.path());
  EXPECT_TRUE(Events(lines, "stop").empty()) << "no match ran to stop";
  const auto abandoned = Events(lines, "start abandoned");
  ASSERT_EQ(abandoned.size(), 1u);
  EXPECT_EQ(abandoned[0]["reason"].toString(), "emergency stop");
  // The match clock never started, so times count from the moment the start was given up: that is
  // 0, and the burst one second earlier is at -1000.
  EXPECT_EQ(abandoned[0]["t"].toInteger(), 0);
  const auto packets = Events(lines, "packet");
  ASSERT_EQ(packets.size(), 10u) << "six of the burst, four all-stops";
  EXPECT_EQ(packets[0]["t"].toInteger(), -1000) << "the burst a second before the stop";
  EXPECT_EQ(packets[9]["origin"].toString(), "all-stop");
  EXPECT_EQ(lines.back()["event"].toString(), "end");
  // Puts the line through the parser that turns records back into values. An abandoned start comes
  // back as a Stop with a flag set, not as a type of its own; std::get throws if the line parsed
  // as something else.
  const auto line = record::Parse(QJsonDocument(abandoned[0]).toJson(QJsonDocument::Compact));
  ASSERT_TRUE(line);
  EXPECT_TRUE(std::get<record::Stop>(*line).startAbandoned);
}

// One file takes in a failed write, a reported error and a manual packet sent after the stop; then
// a second match in the same wall-clock second has to open a file of its own.
TEST(MatchRecord, KeepsFailuresErrorsAndManualSendsAndStartsAFileForEachMatch) {
  TempDir dir;
  RecordRig h;
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  h.Start();
  h.Sets()[InputSet::KeyOne].drive = 1;
  // One write is planned to fail, and the next tick runs into it with the first packet of the pair
  // for the key press. That is the single failure the end line counts.
  h.PlanWrites({true});
  h.Tick();
  // The quotes and the line break must be escaped in the file. A raw line break would split the
  // event in two, and ReadLines would fail on both halves.
  h.errors.Report(QStringLiteral("a \"quoted\"\nline"));
  h.Stop(StopReason::Time);
  QCoreApplication::processEvents();
  // Copied now, because path() names the new file once the next match starts.
  const fs::path first = *record.path();
  // After the stop: the operator's own packets still go into the match's file.
  h.match.SetManualCommand(7);
  h.match.SendManual();
  record.Flush();
  auto lines = ReadLines(first);
  const auto packets = Events(lines, "packet");
  const auto failed =
      std::find_if(packets.begin(), packets.end(), [](auto& p) { return !p["written"].toBool(); });
  ASSERT_NE(failed, packets.end());
  // Only packets that went out are numbered, so a failed one has an error text where the others
  // have their "n".
  EXPECT_FALSE(failed->contains("n"));
  EXPECT_TRUE((*failed)["error"].toString().contains("I/O error 5"));
  const auto errors = Events(lines, "error");
  ASSERT_EQ(errors.size(), 2u) << "the failed write as the reporter showed it, and the operator's";
  EXPECT_EQ(errors[1]["text"].toString(), "a \"quoted\"\nline");
  EXPECT_EQ(Events(lines, "stop").at(0)["reason"].toString(), "time");
  EXPECT_EQ(Events(lines, "end").at(0)["packets"].toObject()["failed"].toInteger(), 1);
  // The manual packet came after the stop, so it stands behind the end line. That is why the end
  // line is looked up by its event above and not taken as the last line.
  EXPECT_EQ(lines.back()["origin"].toString(), "manual");
  EXPECT_EQ(lines.back()["command"].toInt(), 7);

  h.Start();
  h.Stop(StopReason::Menu);
  QCoreApplication::processEvents();
  ASSERT_TRUE(record.path());
  EXPECT_EQ(record.path()->filename(), "2026-12-18T14-03-07-2.jsonl")
      << "the same second gets a name of its own";
  EXPECT_EQ(Events(ReadLines(*record.path()), "stop").at(0)["reason"].toString(), "menu");
}

// The stops of a match whose tower is out are retried every 50 ms: one error line, then one with its count
// once the tower is back, ahead of the stops that went out.
TEST(MatchRecord, AnErrorRepeatedWhileTheTowerIsOutIsOneLineAndThenItsCount) {
  TempDir dir;
  RecordRig h;
  h.match.AddListener(h.errors);
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  h.Start();
  h.faults->dead = true;
  h.Stop(StopReason::Button);
  // With the failed attempt inside Stop() this makes 1 + 26 = 27 failures, the number the count
  // line must show.
  for (int i = 0; i < 26; ++i) Guarded(h.errors, [&] { h.match.RetryOwedAllStops(); });
  h.faults->dead = false;
  Guarded(h.errors, [&] { h.match.RetryOwedAllStops(); });
  ASSERT_FALSE(h.match.OwesAllStops());
  record.Flush();
  const auto lines = ReadLines(*record.path());
  const auto errors = Events(lines, "error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0]["text"].toString().startsWith("I/O error 5"))
      << errors[0]["text"].toString().toStdString();
  EXPECT_FALSE(errors[0].contains("times"));
  EXPECT_EQ(errors[1]["text"], errors[0]["text"]);
  EXPECT_EQ(errors[1]["times"].toInt(), 27);
  // The two error lines have the same text, but the comparison covers the whole object and only
  // the second has "times", so this finds the count line and not the first error.
  const auto count = std::find(lines.begin(), lines.end(), errors[1]);
  const auto stopOut = std::find_if(lines.begin(), lines.end(), [](const QJsonObject& l) {
    return l["origin"] == "all-stop" && l["written"].toBool();
  });
  EXPECT_LT(count, stopOut) << "the count ends where the tower comes back";
  EXPECT_EQ(Events(lines, "packet").size(), 6u + 27u + 4u) << "the burst, every failed attempt, the stops";
  // The reporter is a member of RecordRig and the match belongs to its base, so the reporter is
  // destroyed first and has to be off the match's list by then.
  h.match.RemoveListener(h.errors);
}

// A verdict that comes while the packet's line is still queued is added to that line. Once the
// line is in the file it cannot be changed, so a later verdict gets an "echo" line that names the
// packet by its number.
TEST(MatchRecord, EchoVerdictsGoOnTheirPacketOrOnALineOfTheirOwn) {
  TempDir dir;
  RecordRig h;
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  h.Start();
  // Packets are numbered from 1 as they go out, so the count after the burst is also the number of
  // the burst's last packet.
  const std::uint64_t burstEnd = h.link.PacketsSent();
  record.EchoJudged(burstEnd, "matched");
  // Writes out the lines of the whole burst. The verdict before this call finds its packet still
  // queued; the one after it comes too late, though it is for an earlier packet.
  record.Flush();
  record.EchoJudged(burstEnd - 1, "missing");
  record.TowerCounted(EchoCounts{.written = 6, .whole = 5, .unechoed = 1});
  h.Stop(StopReason::Button);
  QCoreApplication::processEvents();
  const auto lines = ReadLines(*record.path());
  const auto packets = Events(lines, "packet");
  const auto judged = std::find_if(packets.begin(), packets.end(), [&](auto& p) {
    return p["n"].toInteger() == static_cast<qint64>(burstEnd);
  });
  ASSERT_NE(judged, packets.end());
  EXPECT_EQ((*judged)["echo"].toString(), "matched");
  EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](auto& p) { return p.contains("echo"); }), 1);
  const auto late = Events(lines, "echo");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]["n"].toInteger(), static_cast<qint64>(burstEnd - 1));
  EXPECT_EQ(late[0]["echo"].toString(), "missing");
  // The whole object is compared, so a leftover count under the name of a verdict would fail too.
  // The parentheses around the expected object keep the macro from splitting it at its commas.
  EXPECT_EQ(
      lines.back()["echo"].toObject(),
      (QJsonObject{
          {"written", 6}, {"echoed whole", 5}, {"garbled", 0}, {"not echoed", 1}, {"foreign bytes", 0}}))
      << "the tower's own counts replace those of the verdicts";
}

// The tower's own word, through the watch that hears it: a tower that echoes every packet but the last.
TEST(MatchRecord, TheTowersEchoGoesOnEachPacketAndIntoTheTotals) {
  TempDir dir;
  RecordRig h;
  // Made before the record, which takes its address, and so destroyed after it.
  TowerWatch watch(h.link.writer(), h.match, h.clock, h.errors);
  MatchRecord record(h.match, h.errors, Settings(dir.path()), &watch);
  const auto echoAll = [&](bool loseLast) {
    auto wrote = h.tower.ReadAvailable();
    // The size check keeps the unsigned subtraction from wrapping round when less than one packet
    // was read.
    if (loseLast && wrote.size() >= PacketSize) wrote.resize(wrote.size() - PacketSize);
    if (!wrote.empty()) {
      ASSERT_EQ(::write(h.tower.master(), wrote.data(), wrote.size()), static_cast<ssize_t>(wrote.size()));
    }
    // The echoed bytes need real time and a running event loop to arrive, while the watch goes by
    // the rig's clock, which stands still until it is advanced. Both have to pass before the poll.
    QTest::qWait(30);
    h.clock.Advance(milliseconds(500));
    watch.Poll();
  };
  h.Start();
  echoAll(false);
  h.Stop(StopReason::Button);
  echoAll(true);
  record.Flush();

  const auto lines = ReadLines(*record.path());
  // On the packet's own line while it is still queued, on a line of its own once the packet line is out.
  std::map<qint64, std::string> verdicts;
  for (const auto& line : lines) {
    // The line with the totals has an "echo" as well, but it holds an object and has no packet
    // number, so it must be left out here.
    if (line.contains("echo") && line.contains("n")) {
      verdicts[line["n"].toInteger()] = line["echo"].toString().toStdString();
    }
  }
  std::map<qint64, std::string> expected;
  // Six packets of the burst and four all-stops are numbered 1 to 10, and the last of them is the
  // one whose echo was dropped.
  for (qint64 n = 1; n <= 9; ++n) expected[n] = "echoed whole";
  expected[10] = "not echoed";
  EXPECT_EQ(verdicts, expected);
  // The echoes of the all-stops are heard only after Stop(), yet the totals in the last line must
  // include them.
  EXPECT_EQ(lines.back()["echo"].toObject()["echoed whole"].toInteger(), 9) << "the tower's totals";
  EXPECT_EQ(lines.back()["echo"].toObject()["not echoed"].toInteger(), 1);
}

// A record that cannot be written is one error and the match goes on without it.
struct Unwritable {
  const char* name;
  // A function, because each case gets a fresh directory that does not exist until the loop
  // reaches it.
  std::function<RecordSettings(const fs::path&)> settings;
};

TEST(MatchRecord, AnUnwritableRecordIsOneErrorAndTheMatchGoesOn) {
  const std::vector<Unwritable> cases = {
      {"a directory below a regular file",
       [](const fs::path& dir) {
         // The stream is a temporary, so the file is written and closed at the end of this
         // statement. Its one byte also lets it pass the later check that no empty file is left.
         std::ofstream(dir / "file") << "x";
         return Settings(dir / "file" / "matches");
       }},
      {"a file on a full disk",
       [](const fs::path& dir) {
         RecordSettings s = Settings(dir);
         // The file is made, and not a byte of it fits.
         s.open = [](const fs::path& path) {
           const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
           if (made < 0) return made;
           ::close(made);
           // Opening this device works and each write to it fails for lack of space, so the
           // trouble shows only when the first lines are written. The real file stays behind with
           // no bytes in it, and the record has to remove it.
           return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
         };
         return s;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RecordRig h;
    // Set up before the record, so an error reported as early as its constructor is counted too.
    QSignalSpy reported(&h.errors, &ErrorReporter::reported);
    MatchRecord record(h.match, h.errors, c.settings(dir.path()));
    const auto sent = PlayMatch(h);
    EXPECT_GE(sent.size(), 14u) << "burst, two pairs of traffic and the stop's all-stops";
    ASSERT_EQ(reported.count(), 1);
    EXPECT_TRUE(reported[0][0].toString().startsWith("The match record is off"))
        << reported[0][0].toString().toStdString();
    EXPECT_FALSE(h.match.Running());
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file()) {
        EXPECT_GT(entry.file_size(), 0u) << "left empty: " << entry.path();
      }
    }
  }
}

// The last match's file is finished when the next start burst begins; its sync must wait until the burst is
// out, or a slow disk would hold the robots between two all-stops.
TEST(MatchRecord, TheLastMatchIsSyncedAfterTheNextStartBurstNotInsideIt) {
  TempDir dir;
  // Declared before the rig and the record, because their hooks write to it and may still be
  // called while those two are being destroyed.
  std::vector<std::string> events;
  RecordRig h;
  h.faults->beforeWrite = [&] { events.push_back("write"); };
  RecordSettings settings = Settings(dir.path());
  settings.sync = [&](int fd) {
    events.push_back("sync");
    return ::fsync(fd);
  };
  MatchRecord record(h.match, h.errors, settings);
  h.Start();
  h.Tick(milliseconds(500));
  const fs::path first = *record.path();
  // Drops the writes of the first match, so what follows holds only the second start and the
  // closing of the first file.
  events.clear();
  // A restart without a stop: the running match's record ends here too.
  h.Start();
  QCoreApplication::processEvents();
  ASSERT_EQ(std::count(events.begin(), events.end(), "write"), 6);
  // base() of a reverse iterator points one past the element found. With six writes and then a
  // sync, both iterators stand at index 6 and the check holds; a sync between the writes would
  // have a smaller index.
  const auto lastWrite = std::find(events.rbegin(), events.rend(), "write").base();
  const auto firstSync = std::find(events.begin(), events.end(), "sync");
  ASSERT_NE(firstSync, events.end()) << "the last match's file reaches the disk";
  EXPECT_GE(firstSync, lastWrite) << "no sync between the packets of the burst";
  const auto lines = ReadLines(first);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["event"].toString(), "end");
  EXPECT_NE(*record.path(), first);
}

// The name the first match would take is already a link to a file with content. The record must
// treat it as taken and go on to the next name; writing through the link would change the target.
TEST(MatchRecord, NeverFollowsALinkWhereItsFileWouldGo) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir.path() / "2026-12-18T14-03-07.jsonl");
  RecordRig h;
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  PlayMatch(h);
  EXPECT_EQ(record.path()->filename(), "2026-12-18T14-03-07-2.jsonl");
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  EXPECT_FALSE(h.errors.isShowing());
}

// An absolute state home is used as it is, while a relative one is ignored in favour of the
// default below the home directory. The variable is put back, or unset again, because later tests
// share the process.
TEST(MatchRecord, TheDefaultDirectoryFollowsTheStateHome) {
  const char* savedState = std::getenv("XDG_STATE_HOME");
  // A copy, since the string getenv returned may change with the next setenv. The pointer itself
  // is used later only to tell an unset variable from an empty one.
  const std::string saved = savedState ? savedState : "";
  ::setenv("XDG_STATE_HOME", "/state/home", 1);
  EXPECT_EQ(DefaultRecordDir(), fs::path("/state/home/vellacorde/matches"));
  ::setenv("XDG_STATE_HOME", "relative", 1);
  EXPECT_EQ(DefaultRecordDir(), fs::path(std::getenv("HOME")) / ".local/state/vellacorde/matches");
  if (savedState) {
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

TEST(MatchRecord, HasEveryHoldAndReleaseWithItsTimeAndTheHoldsAMatchStartsWith) {
  TempDir dir;
  RecordRig h;
  MatchRecord record(h.match, h.errors, Settings(dir.path()));
  // This hold is still on when the match stops at 300 + 200 + 100 = 600 ms, so it gets a release
  // line at that time. The other robot was let go at 500 and gets no second one.
  h.match.Hold(Robot::AllianceTwoLowBot, true);  // between matches: the record has it from the start
  h.Start();
  h.Tick(milliseconds(300));
  h.match.Hold(Robot::AllianceOneHighBot, true);
  h.Tick(milliseconds(200));
  h.match.Hold(Robot::AllianceOneHighBot, false);
  h.Tick(milliseconds(100));
  h.Stop(StopReason::Button);
  h.match.Hold(Robot::AllianceOneLowBot, true);  // after the match: not this match's
  ASSERT_TRUE(record.path());

  std::vector<record::Hold> holds;
  std::ifstream file(*record.path());
  for (std::string text; std::getline(file, text);) {
    // Each line goes through the parser, not just the holds, so a kind of line that it cannot read
    // fails the test as well.
    const auto line = record::Parse(QByteArray::fromStdString(text));
    ASSERT_TRUE(line) << text;
    if (const auto* hold = std::get_if<record::Hold>(&*line)) holds.push_back(*hold);
  }
  const auto as = [](const record::Hold& hold) { return std::tuple(hold.t, hold.robot, hold.held); };
  std::vector<std::tuple<std::int64_t, Robot, bool>> got;
  for (const auto& hold : holds) got.push_back(as(hold));
  EXPECT_EQ(got, (std::vector<std::tuple<std::int64_t, Robot, bool>>{
                     {0, Robot::AllianceTwoLowBot, true},
                     {300, Robot::AllianceOneHighBot, true},
                     {500, Robot::AllianceOneHighBot, false},
                     {600, Robot::AllianceTwoLowBot, false},
                 }));
  const auto lines = ReadLines(*record.path());
  // The last hold line is the release written at the stop. It is copied out before the temporary
  // vector is gone.
  const auto released = Events(lines, "hold").back();
  EXPECT_EQ(released["robot"].toString(), "Alliance Two LowBot");
  EXPECT_FALSE(released["held"].toBool());
}

}  // namespace
}  // namespace vellacorde
