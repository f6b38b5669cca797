#include "console/windows/looks.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QProxyStyle>
#include <QStringList>
#include <QWidget>

namespace vellacorde::looks {

QColor FromDesignColour(unsigned value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QFont FormFont() {
  QFont font;
  font.setFamilies(
      {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
  font.setPixelSize(11);
  return font;
}

QFont TimeFont() {
  QFont font;
  font.setFamilies({"Tahoma", "Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
  font.setPixelSize(21);
  font.setBold(true);
  return font;
}

QPalette WithBackground(QPalette palette, const QColor& colour) {
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Base, colour);
  return palette;
}

namespace {

// Read as PNG without format detection, so that Qt's own decoder takes it at once: a detecting reader first
// loads every image plugin installed (and libjpeg with them) to ask each whether it reads the format, before
// the window can show.
QPixmap ReadPng(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

// Every menu bar builds a button for menus that do not fit, and the style gives it its icon from PNG files
// by path, which makes Qt detect their format by asking every image plugin installed. The same files, read
// as what they are, give the same icon.
class QuickIconStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (icon != SP_ToolBarHorizontalExtensionButton) return QProxyStyle::standardIcon(icon, option, widget);
    const bool rtl =
        (widget != nullptr ? widget->layoutDirection() : QApplication::layoutDirection()) == Qt::RightToLeft;
    QIcon result;
    for (const char* size : {"8", "16", "32"}) {
      result.addPixmap(
          ReadPng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-%1%2.png")
                      .arg(rtl ? QStringLiteral("rtl-") : QString(), QLatin1String(size))));
    }
    return result;
  }
};

}  // namespace

QPixmap Logo() {
  return ReadPng(QStringLiteral(":/assets/logo.png"));
}

void UseConsoleStyle() {
  QApplication::setStyle(new QuickIconStyle);
}

}  // namespace vellacorde::looks
