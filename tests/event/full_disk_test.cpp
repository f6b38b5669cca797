// A full disk at the result dialog, on a size-limited file system of the test's own: the result that was not
// kept stays typed in, and is kept once there is room.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QSpinBox>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/event/event_store.h"
#include "console/windows/event_control.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleHarness;

// Why the process has no tmpfs of its own at FULL_DISK_DIR; empty when it has one.
std::string noTmpfs;

bool WriteProc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// A tmpfs of `options` at `at`, in a mount namespace of the process's own (and a user namespace of its own
// where it does not run as root), so that nothing outside the process sees it. Done before any thread starts,
// as a user namespace requires. Returns why not, when the system gives no such mount.
std::optional<std::string> MountOwnTmpfs(const fs::path& at, const std::string& options) {
  const auto cannot = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::geteuid() != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return cannot("no user namespace");
    if (!WriteProc("/proc/self/setgroups", "deny") ||
        !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return cannot("no user mapping");
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return cannot("no mount namespace");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return cannot("no private mounts");
  if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return cannot("no tmpfs");
  return std::nullopt;
}

// Fills the file system that holds `folder` to its last block; removed, it gives the room back.
struct Filler {
  explicit Filler(const fs::path& folder) : path(folder / "filler") {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // What a whole block no longer fits.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
  }
  ~Filler() { fs::remove(path); }
  fs::path path;
};

TEST(FullDisk, AResultTheDiskRefusedStaysTypedInItsDialog) {
  if (!noTmpfs.empty()) GTEST_SKIP() << "no size-limited tmpfs of the test's own: " << noTmpfs;
  const fs::path root = FULL_DISK_DIR;
  const fs::path list = root / "club-night.csv";
  std::ofstream(list)
      << "match,one,one,two,two\n1,Gearbox Owls,,Tin Herons,\n2,Rust Buckets,,Bolt Brigade,\n";
  ConsoleHarness h;
  EventControl control(h.Desk(), EventStore::Open(list, EventStore::Access::Console, root / "state"));
  h.form->show();
  Guarded(h.errors, [&] { h.form->StartMatch(); });
  h.Tick();
  Guarded(h.errors, [&] { h.form->StopMatch(); });
  ResultDialog& dialog = control.dialog();

  std::optional<Filler> full(root);
  // A write-ahead log may still have room of its own: results go on until the disk refuses one.
  int typed = 0;
  for (int score = 1; score < 2000 && !h.errors.isShowing(); ++score) {
    control.EnterResultFor(0);
    ASSERT_TRUE(dialog.isVisible());
    dialog.spinBox(0)->setValue(score);
    dialog.spinBox(1)->setValue(7);
    QTest::keyClick(dialog.spinBox(1), Qt::Key_Return);
    typed = score;
  }
  ASSERT_TRUE(h.errors.isShowing()) << "the disk never filled";
  EXPECT_EQ(h.errors.shownText().toStdString(), "the result of match 1 (" + std::to_string(typed) +
                                                    "-7) was not kept: the disk is full (" +
                                                    control.event().databasePath().string() + ")");
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
  EXPECT_EQ(dialog.Score(), (std::array<int, 2>{typed, 7})) << "with what was typed";
  EXPECT_EQ(control.Current().number, 1) << "nothing moved on";
  const std::size_t kept = control.event().Results(1).size();
  EXPECT_EQ(kept, static_cast<std::size_t>(typed - 1));

  // Room again: Return keeps it.
  full.reset();
  QTest::keyClick(dialog.spinBox(1), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  const auto results = EventStore::Open(list, EventStore::Access::ReadOnly, root / "state").Results(1);
  ASSERT_EQ(results.size(), kept + 1);
  EXPECT_EQ(results.back().score, (std::array<int, 2>{typed, 7}));
  EXPECT_EQ(control.Current().number, 2);
}

}  // namespace
}  // namespace vellacorde

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before Qt starts a thread.
  if (const auto why = vellacorde::MountOwnTmpfs(FULL_DISK_DIR, "size=256k,mode=0700"))
    vellacorde::noTmpfs = *why;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vellacorde");
  return RUN_ALL_TESTS();
}
