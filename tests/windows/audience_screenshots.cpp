// Renders every audience view at 640 x 480, 1280 x 720 and 3840 x 2160 into a folder (docs/screenshots/ for
// the README): `audience-screenshots DIR`, on Qt's offscreen platform. Kept small: 16 colours a picture.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

#include "tests/support/console_harness.h"
#include "tests/windows/audience_scenes.h"

int main(int argc, char** argv) {
  // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
  // set before the next line.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: audience-screenshots DIR\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // Making "." below the folder creates the folder itself with any missing parents, and succeeds
  // where it already exists.
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "audience-screenshots: cannot make %s\n", argv[1]);
    return 1;
  }
  vellacorde::testing::ConsoleHarness h;
  vellacorde::AudienceDisplay& display = h.form->audienceDisplay();
  for (const QSize size : {QSize(640, 480), QSize(1280, 720), QSize(3840, 2160)}) {
    display.resize(size);
    for (const auto& [view, name] : vellacorde::testing::SceneViews()) {
      vellacorde::testing::SetScene(display, h.clock, view);
      // grab() paints at once, without the event loop, so the picture shows the size and scene set
      // just before it. ThresholdDither takes the nearest colour for each pixel instead of
      // scattering dots, which keeps flat areas flat and the PNG small.
      const QImage image =
          display.grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
      const QString file = dir.filePath(QStringLiteral("audience-%1-%2x%3.png")
                                            .arg(QString::fromUtf8(name))
                                            .arg(size.width())
                                            .arg(size.height()));
      if (!image.save(file)) {
        std::fprintf(stderr, "audience-screenshots: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
