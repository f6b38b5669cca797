#include "core/infrared_link.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/packet.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde {
namespace {

using testing::PseudoTerminal;
using Bytes = std::vector<std::uint8_t>;

Bytes PacketBytes(CommandValue command) {
  const MessagePacket p = BuildPacket(command);
  return {p.begin(), p.end()};
}

class InfraredLinkTest : public ::testing::Test {
 protected:
  PseudoTerminal tower;
  InfraredLink link = InfraredLink::Open(tower.slavePath());
};

TEST_F(InfraredLinkTest, OpeningWritesNothingAndAimsAtAllianceOne) {
  EXPECT_EQ(link.NextTarget(), Alliance::One);
  EXPECT_TRUE(link.PairComplete());
  EXPECT_TRUE(tower.Read(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(InfraredLinkTest, EachSendIsOnePacketOnTheWire) {
  link.SendCommand(0);
  link.SendCommand(224);
  link.SendCommand(254);
  Bytes expected = PacketBytes(0);
  for (auto c : {224, 254}) {
    const Bytes p = PacketBytes(static_cast<CommandValue>(c));
    expected.insert(expected.end(), p.begin(), p.end());
  }
  EXPECT_EQ(tower.Read(expected.size()), expected);
}

TEST_F(InfraredLinkTest, Command255IsRefusedWithNothingWritten) {
  EXPECT_THROW(link.SendCommand(255), RangeError);
  EXPECT_EQ(link.NextTarget(), Alliance::One);
  EXPECT_TRUE(link.PairComplete());
  EXPECT_TRUE(tower.Read(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(InfraredLinkTest, OneSendBreaksThePairAndTheNextRestoresIt) {
  CommandState state;
  state.AllianceCommand = {40, 41};

  link.SendCommand(7);
  EXPECT_EQ(link.NextTarget(), Alliance::Two);
  EXPECT_FALSE(link.PairComplete());
  tower.Drain();

  link.SendAlliancePair(state);  // a broken pair stays silent
  EXPECT_TRUE(tower.Read(1, std::chrono::milliseconds(50)).empty());
  EXPECT_EQ(link.NextTarget(), Alliance::Two);

  state.ManualCommand = 8;
  link.SendManual(state);
  EXPECT_EQ(link.NextTarget(), Alliance::One);
  EXPECT_TRUE(link.PairComplete());
  EXPECT_EQ(tower.Read(PacketSize), PacketBytes(8));

  link.SendAlliancePair(state);
  Bytes pair = PacketBytes(40);
  const Bytes second = PacketBytes(41);
  pair.insert(pair.end(), second.begin(), second.end());
  EXPECT_EQ(tower.Read(pair.size()), pair);
  EXPECT_EQ(link.NextTarget(), Alliance::One);
  EXPECT_TRUE(link.PairComplete());
}

TEST_F(InfraredLinkTest, AFailedWriteLeavesTargetAndPairing) {
  link.SendCommand(1);
  tower.CloseMaster();
  EXPECT_THROW(link.SendCommand(2), IoError);
  EXPECT_EQ(link.NextTarget(), Alliance::Two);
  EXPECT_FALSE(link.PairComplete());

  CommandState state;
  EXPECT_NO_THROW(link.SendAlliancePair(state));  // still broken: nothing tried
}

TEST(InfraredLink, AClosedLinkRaisesAnIoError) {
  PseudoTerminal tower;
  InfraredLink link = InfraredLink::Open(tower.slavePath());
  link.Close();
  EXPECT_FALSE(link.isOpen());
  EXPECT_THROW(link.SendCommand(0), IoError);
  EXPECT_EQ(link.NextTarget(), Alliance::One);
}

TEST(InfraredLink, OpeningAMissingDeviceFailsWithItsName) {
  try {
    InfraredLink::Open("/nonexistent/tower");
    FAIL() << "opened a missing device";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: /nonexistent/tower");
    EXPECT_EQ(e.code(), ENOENT);
  }
}

}  // namespace
}  // namespace vellacorde
