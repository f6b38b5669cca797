// The shared fixtures themselves: a fault here would show up as a flaky or silent test somewhere else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace vellacorde::testing {
namespace {

using namespace std::chrono_literals;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ChildProcess cannot be copied; returning it as a temporary builds it directly in the caller's
// variable.
ChildProcess Shell(const std::string& script, ChildOptions options = {}) {
  return ChildProcess({"sh", "-c", script}, std::move(options));
}

struct Ending {
  const char* script;
  int status;
};

TEST(ChildProcess, ReportsHowTheChildEnded) {
  // $$ is the shell's own process number, so the last two scripts end the child itself, with 143
  // and 137 expected.
  const Ending endings[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      // As a shell reports a death by signal, so that it cannot pass for a clean exit.
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.script);
    ChildProcess child = Shell(ending.script);
    EXPECT_EQ(child.WaitExit(10s), ending.status);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.WaitExit(0ms), ending.status) << "the status is kept once the child is reaped";
  }
}

TEST(ChildProcess, AChildThatIgnoresSigtermIsKilledAndReaped) {
  pid_t pid = -1;
  {
    // An ignored signal stays ignored across exec, so sleep refuses SIGTERM as well. The exec also
    // keeps the process number, so the kill reaches sleep itself and leaves no grandchild.
    ChildProcess stubborn = Shell("trap '' TERM; echo ready; exec sleep 60",
                                  {.out = Redirect::Pipe(), .err = Redirect::Inherit(), .grace = 100ms});
    // Waiting for this line makes sure the trap is set before Stop sends SIGTERM; an earlier
    // signal would end the shell with 143.
    ASSERT_EQ(stubborn.out().ReadLine(), "ready");
    pid = stubborn.pid();
    stubborn.Stop();
    EXPECT_EQ(stubborn.WaitExit(0ms), 128 + SIGKILL);
  }
  // Reaped: the number no longer names a process of ours.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, TheDestructorStopsARunningChild) {
  pid_t pid = -1;
  {
    ChildProcess sleeper({"sleep", "60"});
    pid = sleeper.pid();
    ASSERT_TRUE(sleeper.Running());
  }
  // Signal 0 delivers nothing and only asks whether the process exists. An unreaped zombie would
  // still be found, so a failure here shows that the child was reaped too.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcess, StandardErrorFollowingStandardOutputKeepsTheirOrder) {
  TempDir dir;
  const auto log = dir.path() / "log";
  {
    // The temporary stream is closed at the end of this statement, so the old text is in the file
    // before the child starts and must be emptied out.
    std::ofstream(log) << "from an earlier run\n";
    ChildProcess child = Shell("echo one; echo two >&2; echo three",
                               {.out = Redirect::File(log), .err = Redirect::SameAsStdout()});
    ASSERT_EQ(child.WaitExit(10s), 0);
  }
  EXPECT_EQ(Contents(log), "one\ntwo\nthree\n");

  ChildProcess again =
      Shell("echo four >&2", {.out = Redirect::AppendTo(log), .err = Redirect::SameAsStdout()});
  ASSERT_EQ(again.WaitExit(10s), 0);
  EXPECT_EQ(Contents(log), "one\ntwo\nthree\nfour\n");
}

TEST(ChildProcess, PipedOutputComesInLinesHoweverItWasWritten) {
  // The pause splits the first line in two, so ReadLine has to hold "fir" until "st" and the
  // newline arrive.
  ChildProcess child = Shell("printf 'fir'; sleep 0.2; printf 'st\\nsecond\\nno newline'; echo oops >&2",
                             {.out = Redirect::Pipe(), .err = Redirect::Pipe()});
  EXPECT_EQ(child.out().ReadLine(), "first");
  EXPECT_EQ(child.out().ReadLine(), "second");
  EXPECT_EQ(child.out().ReadLine(), std::nullopt) << "an unfinished line is no line";
  // The failed ReadLine must leave the unfinished text in the buffer, for this call to hand over.
  EXPECT_EQ(child.out().ReadAvailable(), "no newline");
  EXPECT_EQ(child.WaitExit(10s), 0);
  // The child has ended by now, so its error text is already in the pipe and a read that does not
  // wait is enough.
  EXPECT_EQ(child.err().ReadAvailable(), "oops\n");
  EXPECT_EQ(ChildProcess({"true"}).out().ReadLine(0ms), std::nullopt) << "an unpiped stream reads as nothing";
}

TEST(ChildProcess, GetsTheEnvironmentAndDescriptorsItIsGiven) {
  ::setenv("VELLACORDE_KEPT", "kept", 1);
  ::setenv("VELLACORDE_REPLACED", "old", 1);
  // One variable is passed on untouched, one replaced and one added, which covers each way an
  // entry can reach the child.
  const Completed inherited =
      RunCollecting({"sh", "-c", "echo $VELLACORDE_KEPT $VELLACORDE_REPLACED $VELLACORDE_ADDED"},
                    EnvironmentWith({{"VELLACORDE_REPLACED", "new"}, {"VELLACORDE_ADDED", "added"}}), 10s);
  EXPECT_EQ(inherited.status, 0);
  EXPECT_EQ(inherited.out, "kept new added\n");

  const Completed alone = RunCollecting({"sh", "-c", "echo \"[$VELLACORDE_KEPT]\""}, {"ONLY=this"}, 10s);
  EXPECT_EQ(alone.out, "[]\n") << "a given environment is the whole environment";

  int fds[2];
  // Close-on-exec keeps both ends out of the child, so it can get the pipe only as descriptor 3
  // through `inherit`.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read(fds[0]), write(fds[1]);
  {
    ChildProcess child = Shell("echo three >&3", {.inherit = {{3, write.get()}}});
    EXPECT_EQ(child.WaitExit(10s), 0);
  }
  // While the test holds a write end, the pipe cannot reach its end, and ReadToEnd would sit out
  // its whole 5 s.
  write.reset();
  ChildOutput pipe(std::move(read));
  EXPECT_EQ(pipe.ReadToEnd(5s), "three\n");
}

TEST(ChildProcess, RunCollectingGivesUpOnAProgramThatDoesNotEnd) {
  // The exec leaves one process to stop; a separate sleep could outlive the shell and hold the
  // pipe open. What was printed before the deadline must be returned even though there is no
  // status.
  const Completed stuck =
      RunCollecting({"sh", "-c", "echo started; exec sleep 60"}, EnvironmentWith({}), 300ms);
  EXPECT_EQ(stuck.status, std::nullopt);
  EXPECT_EQ(stuck.out, "started\n");
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
  EXPECT_THROW(ChildProcess({"/nonexistent/program"}), std::runtime_error);
  // An empty argument list names no program at all, so it is reported as a bad argument and not as
  // a failed start.
  EXPECT_THROW(ChildProcess({}), std::invalid_argument);
}

TEST(PseudoTerminal, DrainKeepsEverythingItTook) {
  PseudoTerminal tower(PseudoTerminal::Master::Raw);
  UniqueFd far = tower.OpenSlave(O_WRONLY);
  const std::vector<std::uint8_t> first{0x55, 0xFF, 0x00}, second{0xF7, 0x08};
  ASSERT_EQ(::write(far.get(), first.data(), first.size()), 3);
  tower.WaitFor(3);
  EXPECT_EQ(tower.received(), first);
  ASSERT_EQ(::write(far.get(), second.data(), second.size()), 2);
  // The total counts from the start of the stream: the 3 bytes already kept plus these 2, not 5
  // new ones.
  tower.WaitFor(5);
  EXPECT_EQ(tower.received(), (std::vector<std::uint8_t>{0x55, 0xFF, 0x00, 0xF7, 0x08}));
  // Drain returns only bytes that are new to it, so it gives nothing here while received() keeps
  // all 5.
  EXPECT_TRUE(tower.Drain().empty());
  EXPECT_EQ(tower.received().size(), 5u);
}

TEST(PseudoTerminal, WaitingForMoreThanCameEndsWhenTheFarEndHangsUp) {
  PseudoTerminal tower(PseudoTerminal::Master::Raw);
  {
    UniqueFd far = tower.OpenSlave(O_WRONLY);
    const std::uint8_t byte = 0x42;
    ASSERT_EQ(::write(far.get(), &byte, 1), 1);
  }
  // A hung-up line polls ready for ever; the wait must still end rather than spin until the test times out.
  tower.WaitFor(10);
  // The byte written before the hang-up can still be read, and WaitFor's first Drain takes it.
  // With 1 of 10 bytes in hand, poll then reports the hang-up without POLLIN, and WaitFor returns.
  EXPECT_EQ(tower.received(), std::vector<std::uint8_t>{0x42});
}

}  // namespace
}  // namespace vellacorde::testing
