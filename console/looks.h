#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>

namespace vellacorde::looks {

// Colours as the window designer stores them: 0x00BBGGRR.
QColor FromDesignColour(unsigned value);
inline const QColor FormColour = FromDesignColour(14131349);      // red 149, green 160, blue 215
inline const QColor OverrideColour = FromDesignColour(16758711);  // red 183, green 183, blue 255

// "MS Sans Serif" 11 px, or where it is missing Liberation Sans (bootstrap installs it), whose widths are
// close enough that every text laid out for the original still fits.
QFont FormFont();
// "Tahoma" bold 21 px, with the same fallback.
QFont TimeFont();

QPalette WithBackground(QPalette palette, const QColor& colour);

// The logo from the embedded resources.
QPixmap Logo();

// Gives the application a style that looks as its own, but builds a menu bar sooner.
void UseConsoleStyle();

}  // namespace vellacorde::looks
