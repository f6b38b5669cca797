// The real main window on a display without a window manager, so without a frame: the picture taken of it is
// the window itself, the 277 x 262 client area below the menu bar.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/support/temp_dir.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int ClientWidth = 277;
constexpr int ClientHeight = 262;
const QColor FormColour(149, 160, 215);
// Bevel2 (8,32; 265 x 73) draws only its bottom edge: a dark line at client row 103 over x 8..272, then a
// light one.
constexpr int BevelLeft = 8;
constexpr int BevelRight = 272;
constexpr int BevelDarkRow = 32 + 73 - 2;

bool UniformRow(const QImage& image, int y) {
  const QRgb first = image.pixel(BevelLeft, y);
  for (int x = BevelLeft; x <= BevelRight; ++x) {
    if (image.pixel(x, y) != first) return false;
  }
  return true;
}

// The row of the bevel's dark edge in the picture, or -1.
int BevelRow(const QImage& image) {
  for (int y = 0; y + 1 < image.height(); ++y) {
    if (UniformRow(image, y) && UniformRow(image, y + 1) &&
        image.pixel(BevelLeft, y) != image.pixel(BevelLeft, y + 1) &&
        QColor(image.pixel(BevelLeft, y)) != FormColour &&
        QColor(image.pixel(BevelLeft, y + 1)) != FormColour) {
      return y;
    }
  }
  return -1;
}

TEST(Screenshot, MainWindowIsItsClientBelowTheMenuBar) {
  VirtualDisplay display;
  Operator op(display);
  TowerWire tower;
  // Silent: the picture needs no sound.
  ChildProcess console({VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0", "--refresh", "0"},
                       {.env = EnvironmentWith({{"DISPLAY", display.name()}, {"SDL_AUDIODRIVER", "dummy"}}),
                        .out = Redirect::Discard(),
                        .err = Redirect::Discard()});
  const std::string window = op.WaitForWindow("Vellacorde Control Centre");
  ASSERT_FALSE(window.empty());
  // Mapped is not yet painted.
  std::this_thread::sleep_for(1500ms);

  const std::string shot = std::string(VELLACORDE_E2E_DIR) + "/screenshot.png";
  RunToEnd({"import", "-window", window, "png:" + shot}, op.env());
  std::cout << "screenshot: " << shot << "\n";
  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << "cannot read " << shot;

  const auto [width, height] = op.Size(window);
  EXPECT_EQ(image.width(), width);
  EXPECT_EQ(image.height(), height);
  EXPECT_EQ(image.width(), ClientWidth);

  // The menu bar's height is whatever its font asks for; the client below it is fixed.
  const int bevel = BevelRow(image);
  ASSERT_GE(bevel, 0) << "no bevel edge across the window";
  const int menuBar = bevel - BevelDarkRow;
  EXPECT_GE(menuBar, 12);
  EXPECT_LE(menuBar, 40);
  EXPECT_EQ(image.height(), ClientHeight + menuBar) << "menu bar " << menuBar << " px";
  std::cout << "window " << image.width() << " x " << image.height() << ", menu bar " << menuBar << " px\n";
  // The status list fills the bottom of the client in the form's colour.
  EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), FormColour);

  tower.ExpectQuiet(200ms);
}

// Chosen once in View > Zoom and kept in the user's settings, 200 % opens the window at twice the design on a
// 3840 x 2160 screen: the bevel's edges two pixels each, at twice their rows.
TEST(Screenshot, MainWindowAtTwiceItsSizeOnA4kScreen) {
  VirtualDisplay display({"3840x2160x24"});
  Operator op(display);
  TowerWire tower;
  testing::TempDir config;
  std::filesystem::create_directories(config.path() / "Vellacorde");
  std::ofstream(config.path() / "Vellacorde" / "Vellacorde.conf") << "[view]\nzoom=200\n";
  ChildProcess console({VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0", "--refresh", "0"},
                       {.env = EnvironmentWith({{"DISPLAY", display.name()},
                                                {"SDL_AUDIODRIVER", "dummy"},
                                                {"XDG_CONFIG_HOME", config.path().string()}}),
                        .out = Redirect::Discard(),
                        .err = Redirect::Discard()});
  const std::string window = op.WaitForWindow("Vellacorde Control Centre");
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(1500ms);

  const std::string shot = std::string(VELLACORDE_E2E_DIR) + "/screenshot-200.png";
  RunToEnd({"import", "-window", window, "png:" + shot}, op.env());
  std::cout << "screenshot: " << shot << "\n";
  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << "cannot read " << shot;
  EXPECT_EQ(image.width(), 2 * ClientWidth);

  // Bevel2's bottom edge: two dark rows, then two light ones, across 16..545.
  const auto across = [&](int y) {
    for (int x = 2 * BevelLeft; x <= 2 * BevelRight + 1; ++x) {
      if (image.pixel(x, y) != image.pixel(2 * BevelLeft, y)) return false;
    }
    return true;
  };
  int dark = -1;
  for (int y = 0; y + 3 < image.height() && dark < 0; ++y) {
    const QColor colour(image.pixel(2 * BevelLeft, y));
    if (colour == QColor(128, 128, 128) && across(y) && across(y + 1) && across(y + 2) && across(y + 3) &&
        image.pixel(2 * BevelLeft, y + 1) == colour.rgb() &&
        QColor(image.pixel(2 * BevelLeft, y + 2)) == QColor(255, 255, 255) &&
        QColor(image.pixel(2 * BevelLeft, y + 3)) == QColor(255, 255, 255)) {
      dark = y;
    }
  }
  ASSERT_GE(dark, 0) << "no two-pixel bevel edge across the window";
  const int menuBar = dark - 2 * BevelDarkRow;
  EXPECT_GE(menuBar, 24);
  EXPECT_LE(menuBar, 80);
  EXPECT_EQ(image.height(), 2 * ClientHeight + menuBar) << "menu bar " << menuBar << " px";
  std::cout << "window " << image.width() << " x " << image.height() << ", menu bar " << menuBar << " px\n";
  EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), FormColour);
  tower.ExpectQuiet(200ms);
}

}  // namespace
}  // namespace vellacorde::e2e
