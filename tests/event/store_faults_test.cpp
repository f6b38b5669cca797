// The event's database when the day goes wrong: a console killed at any moment while it confirms results, a
// state folder that is read-only, a full disk, a database moved or deleted mid-day.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "console/event/event_store.h"
#include "core/errors.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string Club =
    "match,one,one,two,two\n"
    "1,Gearbox Owls,Rust Buckets,Tin Herons,\n"
    "2,Sprocket Foxes,,Tin Herons,Bolt Brigade\n"
    "3,Rust Buckets,,Gearbox Owls,\n"
    "4,Cogs,,Levers,\n";

QDateTime Now() {
  return QDateTime::currentDateTime();
}

template <typename Error, typename Act>
std::string Thrown(Act&& act) {
  try {
    act();
  } catch (const Error& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("another error: ") + error.what();
  }
  return "nothing thrown";
}

struct Hall {
  Hall() { std::ofstream(list) << Club; }
  TempDir dir;
  fs::path xdg = dir.path() / "xdg";
  fs::path state = xdg / "vellacorde";
  fs::path list = dir.path() / "club-night.csv";
  EventStore Open() const { return EventStore::Open(list, EventStore::Access::Console, state); }
};

bool WriteProc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// Runs `body` in a child process with a tmpfs of its own mounted at `at` (`options` as mount(8) takes them),
// in a mount namespace of its own, and in a user namespace of its own where the tests do not run as root. The
// child's failures are the test's. Returns why, when the system gives no such mount.
std::optional<std::string> InOwnTmpfs(const fs::path& at, const std::string& options,
                                      const std::function<void()>& body) {
  fs::create_directories(at);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(pipeFds[0]);
    const auto cannot = [&](const std::string& what) {
      const std::string why = what + ": " + std::strerror(errno);
      if (::write(pipeFds[1], why.data(), why.size()) < 0) {
        // The parent only misses the reason.
      }
      ::_exit(77);
    };
    if (::geteuid() != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) cannot("no user namespace");
      if (!WriteProc("/proc/self/setgroups", "deny") ||
          !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        cannot("no user mapping");
      }
    } else if (::unshare(CLONE_NEWNS) != 0) {
      cannot("no mount namespace");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) cannot("no private mounts");
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) cannot("no tmpfs");
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(pipeFds[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    why.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return why;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed (status " << status << ")";
  return std::nullopt;
}

// Each confirmed result is told by its number, n: match 1 + n % 4, scored n / 100 to n % 100.
std::array<int, 2> ScoreOf(int n) {
  return {n / 100, n % 100};
}

TEST(EventFaults, KeepsEveryConfirmedResultThroughAKillAtAnyMoment) {
  Hall hall;
  std::mt19937 random(std::random_device{}());
  std::set<int> confirmed;
  int next = 1;
  for (int round = 0; round < 25; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int first = next;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      try {
        EventStore event = hall.Open();
        for (int n = first;; ++n) {
          const int match = 1 + n % 4;
          if (n % 5 == 0) event.StartRun(match, Now());
          event.SetResult(match, ScoreOf(n), Now());
          if (n % 5 == 0) event.EndRun(StopReason::Button, Now());
          // Told only once SetResult has returned: that is when the console says it is kept.
          if (::write(pipeFds[1], &n, sizeof n) != sizeof n) ::_exit(1);
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child: %s\n", error.what());
        ::_exit(2);
      }
    }
    ::close(pipeFds[1]);
    // Every other round waits for the child's first kept result before it draws the moment of the kill, so
    // that however slow the machine (a sanitizer build opens the event in more than the 40 ms), children are
    // killed in the middle of their writes too, not only while they open the event.
    if (round % 2 == 0) {
      int n = 0;
      if (::read(pipeFds[0], &n, sizeof n) == sizeof n) {
        confirmed.insert(n);
        next = std::max(next, n + 1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 40000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: status " << status;
    int n = 0;
    while (::read(pipeFds[0], &n, sizeof n) == sizeof n) {
      confirmed.insert(n);
      next = std::max(next, n + 1);
    }
    ::close(pipeFds[0]);
    next += 1000;  // the child may have kept one it could not tell of
  }
  const EventStore event = hall.Open();
  std::set<std::array<int, 2>> kept;
  for (int match = 1; match <= 4; ++match) {
    for (const EnteredResult& result : event.Results(match)) kept.insert(result.score);
  }
  for (const int n : confirmed)
    EXPECT_TRUE(kept.contains(ScoreOf(n))) << "confirmed result " << n << " is lost";
  EXPECT_GT(confirmed.size(), 0u);
  for (const vellacorde::Run& run : event.Runs(1))
    EXPECT_FALSE(run.how.isEmpty()) << "a run left open is ended";
}

TEST(EventFaults, AReadOnlyStateFolderIsOneClearError) {
  Hall hall;
  const auto skipped = InOwnTmpfs(hall.xdg, "size=1m,mode=0700", [&] {
    {
      EventStore event = hall.Open();
      event.SetResult(1, {2, 1}, Now());
    }
    ASSERT_EQ(
        ::mount(nullptr, hall.xdg.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
        0)
        << std::strerror(errno);
    const std::string readOnly = "cannot keep the event: the state folder " +
                                 (hall.state / "events").string() + " is read-only (Read-only file system)";
    EXPECT_EQ(Thrown<IoError>([&] { hall.Open(); }), readOnly) << "the event made before";
    const fs::path fresh = hall.dir.path() / "fresh.csv";
    std::ofstream(fresh) << Club;
    EXPECT_EQ(Thrown<IoError>([&] { EventStore::Open(fresh, EventStore::Access::Console, hall.state); }),
              readOnly)
        << "a new event";
  });
  if (skipped) GTEST_SKIP() << "no tmpfs of the test's own: " << *skipped;

  // Where nothing of the state folder exists and it cannot be made.
  Hall nowhere;
  const auto none = InOwnTmpfs(nowhere.xdg, "size=64k,mode=0700", [&] {
    ASSERT_EQ(::mount(nullptr, nowhere.xdg.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                      nullptr),
              0);
    EXPECT_EQ(Thrown<IoError>([&] { nowhere.Open(); }), "cannot keep the event: the state folder " +
                                                            nowhere.state.string() +
                                                            " is read-only (Read-only file system)");
  });
  EXPECT_FALSE(none);
}

TEST(EventFaults, AFullDiskSaysTheResultWasNotKeptAndLosesNothingConfirmed) {
  Hall hall;
  const auto skipped = InOwnTmpfs(hall.xdg, "size=256k,mode=0700", [&] {
    std::optional<EventStore> event(hall.Open());
    event->SetResult(1, {1, 0}, Now());
    const fs::path filler = hall.xdg / "filler";
    {
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    std::vector<std::array<int, 2>> kept{{1, 0}};
    std::string refused;
    for (int i = 1; i < 3000 && refused.empty(); ++i) {
      try {
        event->SetResult(1, {i + 1, 0}, Now());
        kept.push_back({i + 1, 0});
      } catch (const IoError& error) {
        refused = error.what();
      }
    }
    EXPECT_EQ(refused, "the result of match 1 (" + std::to_string(kept.size() + 1) +
                           "-0) was not kept: the disk is full (" + event->databasePath().string() + ")");
    EXPECT_EQ(event->Results(1).size(), kept.size()) << "nothing of the refused result shows";
    fs::remove(filler);
    event->SetResult(1, {9999, 9999}, Now());
    kept.push_back({9999, 9999});
    event.reset();
    const EventStore again = hall.Open();
    std::vector<std::array<int, 2>> read;
    for (const EnteredResult& result : again.Results(1)) read.push_back(result.score);
    EXPECT_EQ(read, kept);
  });
  if (skipped) GTEST_SKIP() << "no size-limited tmpfs of the test's own: " << *skipped;
}

TEST(EventFaults, ADatabaseMovedOrDeletedMidDayIsNoticedBeforeAnythingIsWrittenOnUnseen) {
  Hall hall;
  EventStore event = hall.Open();
  event.SetResult(1, {3, 2}, Now());
  const fs::path db = event.databasePath();
  const fs::path moved = db.string() + ".moved";
  EXPECT_TRUE(event.StillThere());
  fs::rename(db, moved);
  EXPECT_FALSE(event.StillThere());
  const std::string gone =
      "the event database " + db.string() + " was moved or deleted since the console opened it";
  EXPECT_EQ(Thrown<IoError>([&] {
              event.SetResult(2, {2, 2}, Now());
            }),
            "the result of match 2 (2-2) was not kept: " + gone);
  EXPECT_EQ(Thrown<IoError>([&] { event.CheckStillThere(); }), gone + ": nothing more of the event is kept");
  EXPECT_EQ(event.Find(2)->state, PlayState::ToPlay);
  // A copy put in its place is another file.
  fs::copy_file(moved, db);
  EXPECT_FALSE(event.StillThere());
  fs::remove(db);
  fs::rename(moved, db);
  EXPECT_TRUE(event.StillThere());
  event.SetResult(2, {2, 2}, Now());
  fs::remove(db);
  EXPECT_FALSE(event.StillThere());
  EXPECT_EQ(Thrown<IoError>([&] { event.StartRun(3, Now()); }), "the start of match 3 was not kept: " + gone);
}

}  // namespace
}  // namespace vellacorde
