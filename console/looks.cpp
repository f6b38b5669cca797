#include "console/looks.h"

#include <QStringList>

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

QPixmap Logo() {
  return QPixmap(QStringLiteral(":/assets/logo.png"));
}

}  // namespace vellacorde::looks
