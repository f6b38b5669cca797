// The echo check on byte streams as a tower would return them: whole, lost, garbled, short, mixed with
// somebody else's bytes, and flooded.

#include "core/echo_check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/packet.h"
#include "core/serial_port.h"

namespace vellacorde {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Kind = EchoVerdict::Kind;
using Clock = std::chrono::steady_clock;

static_assert(AirTime(PacketSize) == 41250us);

const Clock::time_point T0{std::chrono::hours(10)};

Bytes Packet(CommandValue c) {
  const MessagePacket p = BuildPacket(c);
  return {p.begin(), p.end()};
}

Bytes Flipped(Bytes bytes, std::size_t at, int bit) {
  bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1 << bit));
  return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Write {
  Bytes bytes;
  int ms;
};
struct Read {
  Bytes bytes;
  int ms;
};
struct Expire {
  int ms;
};
// The console let go of the device and opened it again.
struct Reopen {};
using Step = std::variant<Write, Read, Expire, Reopen>;

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Kind> verdicts;
  EchoCounts counts;
  TowerHealth health;
};

class EchoCheckTable : public ::testing::TestWithParam<Case> {};

TEST_P(EchoCheckTable, JudgesEachWrite) {
  const Case& c = GetParam();
  EchoCheck check;
  int last = 0;
  for (const Step& step : c.steps) {
    if (const auto* w = std::get_if<Write>(&step)) {
      check.Written(w->bytes, T0 + std::chrono::milliseconds(w->ms));
      last = w->ms;
    } else if (const auto* r = std::get_if<Read>(&step)) {
      check.Read(r->bytes, T0 + std::chrono::milliseconds(r->ms));
      last = r->ms;
    } else if (std::holds_alternative<Reopen>(step)) {
      check.Restart();
    } else {
      last = std::get<Expire>(step).ms;
      check.Expire(T0 + std::chrono::milliseconds(last));
    }
  }
  std::vector<Kind> kinds;
  for (const auto& v : check.TakeVerdicts()) kinds.push_back(v.kind);
  EXPECT_EQ(kinds, c.verdicts);
  EXPECT_EQ(check.counts(), c.counts);
  EXPECT_EQ(check.Health(T0 + std::chrono::milliseconds(last)), c.health) << NameOf(check.Health(T0));
}

const Bytes KeepAlive{KeepAliveByte};

INSTANTIATE_TEST_SUITE_P(
    Streams, EchoCheckTable,
    ::testing::Values(
        Case{"whole",
             {Write{Packet(3), 0}, Read{Packet(3), 45}},
             {Kind::Whole},
             {true, 1, 1, 0, 0, 0},
             TowerHealth::EchoOk},
        Case{"whole_in_pieces",
             {Write{Packet(3), 0}, Read{Bytes{0x55, 0xFF}, 10}, Read{Slice(Packet(3), 2, 9), 45}},
             {Kind::Whole},
             {true, 1, 1, 0, 0, 0},
             TowerHealth::EchoOk},
        // Read late, but read before the deadline is looked at: still heard.
        Case{"read_late",
             {Write{Packet(3), 0}, Read{Packet(3), 900}, Expire{900}},
             {Kind::Whole},
             {true, 1, 1, 0, 0, 0},
             TowerHealth::EchoOk},
        Case{"not_yet_due",
             {Write{Packet(3), 0}, Expire{100}},
             {},
             {true, 1, 0, 0, 0, 0},
             TowerHealth::Checking},
        // One lost echo is a tower waking up; two in a row is a tower that is not there.
        Case{"one_missing",
             {Write{KeepAlive, 0}, Expire{200}},
             {Kind::Missing},
             {true, 0, 0, 0, 0, 0},
             TowerHealth::Checking},
        Case{"two_missing",
             {Write{Packet(3), 0}, Write{Packet(4), 0}, Expire{300}},
             {Kind::Missing, Kind::Missing},
             {true, 2, 0, 0, 2, 0},
             TowerHealth::NoEcho},
        Case{"lost_after_heard",
             {Write{KeepAlive, 0}, Read{KeepAlive, 10}, Write{Packet(1), 4000}, Expire{4200}},
             {Kind::Whole, Kind::Missing},
             {true, 1, 0, 0, 1, 0},
             TowerHealth::EchoOk},
        Case{"flipped_data_bit",
             {Write{Packet(3), 0}, Read{Flipped(Packet(3), 5, 2), 45}},
             {Kind::Garbled},
             {true, 1, 0, 1, 0, 0},
             TowerHealth::GarbledEcho},
        Case{"flipped_first_bit",
             {Write{Packet(3), 0}, Read{Flipped(Packet(3), 0, 7), 45}},
             {Kind::Garbled},
             {true, 1, 0, 1, 0, 0},
             TowerHealth::GarbledEcho},
        Case{"short_echo",
             {Write{Packet(3), 0}, Read{Slice(Packet(3), 0, 5), 30}, Expire{200}},
             {Kind::Garbled},
             {true, 1, 0, 1, 0, 0},
             TowerHealth::GarbledEcho},
        Case{"foreign_between_echoes",
             {Write{Packet(3), 0}, Read{Packet(3), 45}, Read{Bytes{0x12, 0x34, 0x56}, 60},
              Write{Packet(9), 100}, Read{Join({Bytes{0x00, 0xAA}, Packet(9)}), 150}},
             {Kind::Whole, Kind::Whole},
             {true, 2, 2, 0, 0, 5},
             TowerHealth::ForeignTraffic},
        Case{"foreign_fades",
             {Read{Bytes{0x12}, 0}, Write{KeepAlive, 3000}, Read{KeepAlive, 3010}},
             {Kind::Whole},
             {true, 0, 0, 0, 0, 1},
             TowerHealth::EchoOk},
        // An RCX answering, or a second console's packets: a whole packet nobody here wrote.
        Case{
            "foreign_packet", {Read{Packet(200), 0}}, {}, {true, 0, 0, 0, 0, 9}, TowerHealth::ForeignTraffic},
        // The echo of a packet written before a reopen is gone with the old descriptor: the next echo is the
        // next packet's, and the old one's loss is the console's doing, not the tower's.
        Case{"reopen_matches_the_next_echo_to_the_next_write",
             {Write{Packet(3), 0}, Reopen{}, Write{Packet(4), 100}, Read{Packet(4), 145}},
             {Kind::Missing, Kind::Whole},
             {true, 2, 1, 0, 1, 0},
             TowerHealth::EchoOk},
        Case{"reopen_is_no_lost_echo",
             {Write{KeepAlive, 0}, Read{KeepAlive, 5}, Write{Packet(1), 100}, Write{Packet(2), 100}, Reopen{},
              Expire{1000}},
             {Kind::Whole, Kind::Missing, Kind::Missing},
             {true, 2, 0, 0, 2, 0},
             TowerHealth::EchoOk},
        Case{"keep_alive_not_counted_as_packet",
             {Write{KeepAlive, 0}, Read{KeepAlive, 5}},
             {Kind::Whole},
             {true, 0, 0, 0, 0, 0},
             TowerHealth::EchoOk}),
    [](const auto& info) { return std::string(info.param.name); });

// A write is judged lost at its deadline and not a microsecond before.
void ExpectLostAt(EchoCheck& check, Clock::time_point due, std::uint64_t serial) {
  SCOPED_TRACE("write " + std::to_string(serial));
  check.Expire(due - 1us);
  EXPECT_TRUE(check.TakeVerdicts().empty()) << "judged before its echo was due";
  check.Expire(due);
  const auto verdicts = check.TakeVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].serial, serial);
  EXPECT_EQ(verdicts[0].kind, Kind::Missing);
}

TEST(EchoCheck, DeadlinesFollowTheAirTimeOfWhatWasQueuedBefore) {
  EchoCheck check(60ms);
  check.Written(Packet(1), T0);
  check.Written(Packet(2), T0);
  ExpectLostAt(check, T0 + 41250us + 60ms, 1);
  // The second packet leaves only after the first: 82.5 ms on the air, then the margin.
  ExpectLostAt(check, T0 + 82500us + 60ms, 2);
  // Written after a quiet spell, a packet's clock starts at its own write.
  check.Written(Packet(3), T0 + 2s);
  ExpectLostAt(check, T0 + 2s + 41250us + 60ms, 3);
  EXPECT_EQ(check.awaited(), 0u);
}

TEST(EchoCheck, AFloodIsCountedAndDroppedAndEchoesStillMatchAfter) {
  EchoCheck check;
  const Bytes flood(100'000, 0x00);
  check.Written(Packet(5), T0);
  check.Read(flood, T0 + 10ms);
  check.Read(Packet(5), T0 + 40ms);
  const auto verdicts = check.TakeVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].kind, Kind::Whole);
  EXPECT_EQ(check.counts().foreignBytes, flood.size());
  EXPECT_EQ(check.awaited(), 0u);
}

// A flood hides every echo in it: the line says what is wrong (somebody else's bytes), not that the tower is
// silent, until the flood has been over for a while.
TEST(EchoCheck, AFloodShowsAsForeignTrafficOverTheEchoesItHides) {
  EchoCheck check;
  check.Written(Packet(1), T0);
  check.Written(Packet(2), T0);
  check.Flooded(T0 + 10ms);
  check.Expire(T0 + 1s);
  EXPECT_EQ(check.counts().unechoed, 2u);
  EXPECT_EQ(check.Health(T0 + 1s), TowerHealth::ForeignTraffic);
  EXPECT_EQ(check.Health(T0 + 10ms + EchoCheck::ForeignHold), TowerHealth::NoEcho);
}

TEST(EchoCheck, AwaitsAtMostABoundedNumberOfWrites) {
  EchoCheck check;
  for (int i = 0; i < 100; ++i) check.Written(Packet(1), T0);
  EXPECT_EQ(check.awaited(), EchoCheck::MaxAwaited);
  const auto verdicts = check.TakeVerdicts();
  ASSERT_EQ(verdicts.size(), 100 - EchoCheck::MaxAwaited);
  EXPECT_EQ(verdicts.front().serial, 1u);
  EXPECT_EQ(verdicts.front().kind, Kind::Missing);
}

TEST(EchoCheck, AGarbledEchoShowsUntilEnoughWholeOnesFollow) {
  EchoCheck check;
  check.Written(Packet(1), T0);
  check.Read(Flipped(Packet(1), 6, 0), T0 + 40ms);
  for (int i = 0; i < EchoCheck::GarbledHold; ++i) {
    EXPECT_EQ(check.Health(T0 + 1s), TowerHealth::GarbledEcho) << i;
    check.Written(Packet(1), T0 + 1s);
    check.Read(Packet(1), T0 + 1s);
  }
  EXPECT_EQ(check.Health(T0 + 1s), TowerHealth::EchoOk);
}

TEST(EchoCheck, AFailedWriteCountsAsALostEcho) {
  EchoCheck check;
  check.WriteFailed();
  EXPECT_EQ(check.Health(T0), TowerHealth::Checking);
  check.WriteFailed();
  EXPECT_EQ(check.Health(T0), TowerHealth::NoEcho);
  check.Written(KeepAlive, T0);
  check.Read(KeepAlive, T0);
  EXPECT_EQ(check.Health(T0), TowerHealth::EchoOk);
}

TEST(TowerKind, FollowsTheDeviceNumbers) {
  struct Device {
    mode_t type;
    unsigned major;
    TowerKind kind;
  };
  for (const Device& d : {Device{S_IFCHR, 180, TowerKind::UsbTower}, Device{S_IFCHR, 136, TowerKind::Virtual},
                          Device{S_IFCHR, 143, TowerKind::Virtual}, Device{S_IFCHR, 4, TowerKind::Serial},
                          Device{S_IFCHR, 188, TowerKind::Serial}, Device{S_IFBLK, 180, TowerKind::Serial},
                          Device{S_IFREG, 0, TowerKind::Serial}}) {
    struct stat st {};
    st.st_mode = d.type | 0600;
    st.st_rdev = makedev(d.major, 0);
    EXPECT_EQ(TowerKindOf(st), d.kind) << d.major;
  }
}

}  // namespace
}  // namespace vellacorde
