#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>

namespace vellacorde::looks {

// Colours as one 0x00BBGGRR number, the form colour's own notation: each stays the number the windows' layout
// gives it, so it can be checked at a glance, with its red, green and blue beside it.
QColor FromDesignColour(unsigned value);
inline const QColor FormColour = FromDesignColour(14131349);      // red 149, green 160, blue 215
inline const QColor OverrideColour = FromDesignColour(16758711);  // red 183, green 183, blue 255

// "MS Sans Serif" 11 px, the font the windows are laid out for, or where it is missing Liberation Sans
// (bootstrap installs it), whose widths are close enough that every text still fits its place.
QFont FormFont();
// "Tahoma" bold 21 px, with the same fallback.
QFont TimeFont();

QPalette WithBackground(QPalette palette, const QColor& colour);

// The logo from the embedded resources.
QPixmap Logo();

// Gives the application a style that looks as its own, but builds a menu bar sooner.
void UseConsoleStyle();

}  // namespace vellacorde::looks
