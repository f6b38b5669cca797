#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/match/match_rig.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::MatchRig;

// Writes down what it is told, one line an event, so that a test can compare the whole story at once.
class StoryListener final : public MatchListener {
 public:
  void MatchStarted(std::chrono::steady_clock::time_point) override { lines.push_back("started"); }
  void MatchTicked(const TickReport& tick) override {
    lines.push_back("tick " + (tick.secondsLeft ? std::to_string(*tick.secondsLeft) : std::string("-")) +
                    " " + std::to_string(tick.commands[0]) + "/" + std::to_string(tick.commands[1]));
  }
  void PacketSent(const PacketReport& packet) override {
    lines.push_back(std::string(NameOf(packet.origin)) + " " + (packet.attempt.written ? "" : "FAILED ") +
                    std::string(NameOf(packet.attempt.target)) + std::to_string(packet.attempt.command));
  }
  void MatchStopped(StopReason reason) override {
    lines.push_back(std::string("stopped: ") + NameOf(reason));
  }

  std::vector<std::string> lines;
};

TEST(MatchReports, TellTheWholeMatchInTheOrderItHappened) {
  MatchRig r;
  StoryListener story;
  r.match.AddListener(story);
  r.link.SendCommand(5);  // the operator's, before the match
  r.match.Start();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.PlanWrites({false, true});
  r.Tick();
  r.Tick(seconds(1));
  r.Tick(seconds(119));
  EXPECT_EQ(story.lines, (std::vector<std::string>{
                             "manual Alliance One 5",
                             "start burst Alliance Two 0",
                             "start burst Alliance One 0",
                             "start burst Alliance Two 0",
                             "start burst Alliance One 0",
                             "start burst Alliance Two 0",
                             "started",
                             "traffic Alliance One 45",
                             "traffic FAILED Alliance Two 0",
                             // A failed tick still reads the clock and tells it.
                             "tick 120 45/0",
                             "traffic Alliance Two 0",
                             "tick 119 45/0",
                             "tick - 45/0",
                         }));
  story.lines.clear();
  r.match.Stop(StopReason::Time);
  EXPECT_EQ(story.lines,
            (std::vector<std::string>{"stopped: time", "all-stop Alliance One 0", "all-stop Alliance Two 0",
                                      "all-stop Alliance One 0", "all-stop Alliance Two 0"}));
}

TEST(MatchReports, ReachEveryListenerUntilItLeaves) {
  MatchRig r;
  StoryListener first;
  StoryListener second;
  r.match.AddListener(first);
  r.match.AddListener(second);
  r.match.AddListener(first);  // twice is still once
  r.match.Close();
  r.match.Start();
  r.match.RemoveListener(second);
  r.match.Close();
  EXPECT_EQ(first.lines.size(), 6u + 1u + 1u + 4u);
  EXPECT_EQ(second.lines.size(), 6u + 1u);
  EXPECT_EQ(first.lines[7], "stopped: close");
}

TEST(MatchReports, TickTellsTheSecondsLeftFrom120To1) {
  MatchRig r;
  StoryListener story;
  r.match.Start();
  r.match.AddListener(story);
  const auto start = r.match.State().MatchStartTime;
  const std::vector<std::pair<milliseconds, std::optional<int>>> table{
      {milliseconds(0), 120},
      {milliseconds(999), 120},
      {milliseconds(1000), 119},
      {milliseconds(119999), 1},
      {milliseconds(120000), std::nullopt},
      {milliseconds(300000), std::nullopt},
  };
  for (const auto& [after, left] : table) {
    EXPECT_EQ(r.match.Tick(start + after, r.sets).secondsLeft, left) << after.count() << " ms";
  }
}

}  // namespace
}  // namespace vellacorde

namespace vellacorde {
namespace {

// The warning cue: once a match, at the first tick with N seconds or fewer left, and none unless asked for.
TEST(MatchCues, TheWarningCuePlaysOnceAtItsSecondsLeftAndOnlyWhenAskedFor) {
  for (const std::optional<int> at : {std::optional<int>(), std::optional<int>(30)}) {
    MatchRig r;
    r.match.SetWarningAt(at);
    for (int match = 0; match < 2; ++match) {
      r.match.Start();
      r.sound.calls.clear();
      int heard = 0;
      std::optional<int> heardAt;
      const auto start = r.clock.Now();
      for (int tick = 0; tick < 1200; ++tick) {
        r.Tick();
        const auto played = std::count(r.sound.calls.begin(), r.sound.calls.end(), "play 9");
        if (played > heard)
          heardAt =
              120 - static_cast<int>(
                        std::chrono::duration_cast<std::chrono::seconds>(r.clock.Now() - start).count());
        heard = static_cast<int>(played);
      }
      EXPECT_EQ(heard, at ? 1 : 0) << "match " << match;
      if (at) {
        EXPECT_EQ(heardAt, 30);
      }
      r.match.Stop(StopReason::Time);
    }
  }
}

}  // namespace
}  // namespace vellacorde
