// View > Zoom: the main window at 150 % and 200 % is the 100 % window that much larger, control by control
// and font by font, its dialogs and the audience display as they were; and the zoom is there again at the
// next start.
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <fstream>
#include <map>

#include "console/windows/Unit3.h"
#include "console/windows/audience_display.h"
#include "console/windows/keys_help.h"
#include "input/pad_memory.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using testing::TempDir;

// What the window looks like: each control's place and line, and the font of every widget that is no window
// of its own.
struct Looks {
  QSize client;
  std::map<QString, QRect> places;
  std::map<QString, int> lines;
  std::map<const QWidget*, int> fontPixels;
  int itemHeight = 0;
};

Looks LooksOf(TForm1& form) {
  Looks looks;
  looks.client = form.centralWidget()->size();
  for (QWidget* control : form.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    looks.places[control->objectName()] = control->geometry();
    if (const auto* frame = qobject_cast<const QFrame*>(control))
      looks.lines[control->objectName()] = frame->lineWidth();
  }
  std::vector<QWidget*> widgets{&form};
  for (QWidget* w : form.findChildren<QWidget*>()) {
    bool own = true;
    for (const QWidget* p = w; p != &form; p = p->parentWidget()) own = own && !p->isWindow();
    if (own) widgets.push_back(w);
  }
  for (const QWidget* w : widgets) looks.fontPixels[w] = QFontInfo(w->font()).pixelSize();
  looks.itemHeight = form.ListBox1->item(0)->sizeHint().height();
  return looks;
}

// Each edge at the factor, within rounding.
void ExpectScaled(const QRect& design, const QRect& zoomed, double factor, const QString& name) {
  const auto near = [&](int d, int z) { return std::abs(d * factor - z) <= 0.5; };
  EXPECT_TRUE(near(design.left(), zoomed.left()) && near(design.top(), zoomed.top()) &&
              near(design.x() + design.width(), zoomed.x() + zoomed.width()) &&
              near(design.y() + design.height(), zoomed.y() + zoomed.height()))
      << name.toStdString() << ": " << design.x() << "," << design.y() << " " << design.width() << "x"
      << design.height() << " became " << zoomed.x() << "," << zoomed.y() << " " << zoomed.width() << "x"
      << zoomed.height();
}

struct OtherWindows {
  QRect about, keys, audience;
  int aboutFont, keysFont, audienceFont;
};

OtherWindows OtherWindowsOf(TForm1& form) {
  return {form.aboutBox()->geometry(),
          form.keysDialog()->geometry(),
          form.audienceDisplay().geometry(),
          QFontInfo(form.aboutBox()->font()).pixelSize(),
          QFontInfo(form.keysDialog()->Table->font()).pixelSize(),
          QFontInfo(form.audienceDisplay().font()).pixelSize()};
}

TEST(WindowZoom, EveryControlAndEveryFontScaleByTheFactorAndNothingElse) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_EQ(f.Zoom(), 100);
  EXPECT_TRUE(f.ZoomItems[0]->isChecked());
  const Looks design = LooksOf(f);
  const OtherWindows others = OtherWindowsOf(f);
  ASSERT_EQ(design.client, QSize(277, 262));
  ASSERT_EQ(design.places.size(), 8u) << "the logo, two bevels, three buttons, the countdown and the list";

  for (std::size_t i = 1; i < ZoomPercents.size(); ++i) {
    const int percent = ZoomPercents[i];
    const double factor = percent / 100.0;
    SCOPED_TRACE(percent);
    f.ZoomItems[i]->trigger();
    QTest::qWait(0);
    EXPECT_EQ(f.Zoom(), percent);
    EXPECT_TRUE(f.ZoomItems[i]->isChecked());
    EXPECT_FALSE(f.ZoomItems[0]->isChecked());
    const Looks zoomed = LooksOf(f);

    EXPECT_EQ(zoomed.client, QSize(std::lround(277 * factor), std::lround(262 * factor)));
    EXPECT_EQ(f.size(), QSize(zoomed.client.width(), zoomed.client.height() + f.menuBar()->height()))
        << "the window is its client below the menu bar";
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "one size, as at 100 %";
    for (const auto& [name, place] : design.places) ExpectScaled(place, zoomed.places.at(name), factor, name);
    for (const auto& [name, line] : design.lines) {
      EXPECT_EQ(zoomed.lines.at(name), std::lround(line * factor)) << name.toStdString();
    }
    for (const auto& [widget, pixels] : design.fontPixels) {
      ASSERT_TRUE(zoomed.fontPixels.contains(widget));
      EXPECT_LE(std::abs(pixels * factor - zoomed.fontPixels.at(widget)), 0.5)
          << widget->metaObject()->className() << " " << widget->objectName().toStdString() << ": " << pixels
          << " px became " << zoomed.fontPixels.at(widget);
    }
    EXPECT_EQ(zoomed.itemHeight, std::lround(13 * factor));
    EXPECT_GT(f.menuBar()->height(), 0);

    const OtherWindows now = OtherWindowsOf(f);
    EXPECT_EQ(now.about, others.about);
    EXPECT_EQ(now.aboutFont, others.aboutFont);
    EXPECT_EQ(now.keys.size(), others.keys.size());
    EXPECT_EQ(now.keysFont, others.keysFont);
    EXPECT_EQ(now.audience, others.audience);
    EXPECT_EQ(now.audienceFont, others.audienceFont);
  }

  f.ZoomItems[0]->trigger();
  const Looks back = LooksOf(f);
  EXPECT_EQ(back.client, design.client);
  EXPECT_EQ(back.places, design.places);
  EXPECT_EQ(back.fontPixels, design.fontPixels);
  EXPECT_EQ(back.itemHeight, design.itemHeight);
}

TEST(WindowZoom, IsThereAgainAtTheNextStartBesideTheJoysticksPlaces) {
  TempDir dir;
  const auto file = dir.path() / "Vellacorde.conf";
  {
    ConsoleHarness h(ConsoleHarness::Options{.settings = SettingsFile::AtFile(file)});
    EXPECT_EQ(h.form->Zoom(), 100) << "the design's size until one is chosen";
    h.form->ZoomItems[2]->trigger();
  }
  // The pads keep their places in the same file, and leave the zoom alone.
  PadMemory pads = PadMemory::AtFile(file);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pads.Load(), (PadPlaces::Remembered{}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no joystick places remembered yet"),
            std::string::npos)
      << "a file with the zoom alone is the console's own";
  pads.Save({"pad one", "pad two"});

  ConsoleHarness h(ConsoleHarness::Options{.settings = SettingsFile::AtFile(file)});
  EXPECT_EQ(h.form->Zoom(), 200);
  EXPECT_TRUE(h.form->ZoomItems[2]->isChecked());
  EXPECT_EQ(h.form->centralWidget()->size(), QSize(554, 524));
  EXPECT_EQ(h.form->TimeLabel->font().pixelSize(), 42);
  EXPECT_EQ(pads.Load(), (PadPlaces::Remembered{"pad one", "pad two"}));
}

TEST(WindowZoom, AZoomTheConsoleDoesNotOfferOpensAtTheDesignsSize) {
  for (const char* kept : {"175", "0", "big", "-200", "100000"}) {
    SCOPED_TRACE(kept);
    TempDir dir;
    const auto file = dir.path() / "Vellacorde.conf";
    std::ofstream(file) << "[view]\nzoom=" << kept << "\n";
    ::testing::internal::CaptureStderr();
    ConsoleHarness h(ConsoleHarness::Options{.settings = SettingsFile::AtFile(file)});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.form->Zoom(), 100);
    EXPECT_EQ(h.form->centralWidget()->size(), QSize(277, 262));
    EXPECT_NE(said.find(file.string() + ": view/zoom is not a zoom the console offers"), std::string::npos)
        << said;
    h.form->ZoomItems[1]->trigger();
    EXPECT_EQ(ZoomMemory(SettingsFile::AtFile(file)).Load(), 150) << "the next choice replaces it";
  }
}

}  // namespace
}  // namespace vellacorde
