#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>
#include <vector>

#include "input/settings_file.h"

class QWidget;

namespace vellacorde {

// The main window's sizes, in percent of its design: 100 % is the design's fixed 277 x 262 window.
inline constexpr std::array<int, 3> ZoomPercents{100, 150, 200};
inline constexpr int DesignZoom = 100;
static_assert(ZoomPercents[0] == DesignZoom, "the first zoom item is the design's size");

// Where the zoom is kept between runs: the console's settings file, key view/zoom. A zoom that is not kept,
// or not one of ZoomPercents, starts the window at 100 %; the latter is said once on stderr.
class ZoomMemory {
 public:
  ZoomMemory() = default;
  explicit ZoomMemory(SettingsFile file) : file_(std::move(file)) {}

  int Load() const;
  // True when kept; false, said on stderr, when the file would not take it (the zoom holds for this run).
  bool Save(int percent) const;

 private:
  SettingsFile file_;
};

// Scales a window's controls from their design: the geometry of each control placed by hand (the children
// of `controls`, which are laid out by no layout), the fixed size of `controls`, every font set on the
// window or on any of its widgets, and the line width of each framed control. Other windows it holds (its
// dialogs, menus, a second display) keep their sizes.
class WindowZoom {
 public:
  // Takes the design as it stands now: call it once, with everything at 100 %.
  void Remember(QWidget* window, QWidget* controls);
  // Puts each remembered size at `percent` of its design; 100 puts the design back.
  void Apply(int percent);
  int percent() const { return percent_; }
  // `design` at the current zoom: a rectangle's edges are scaled, so that controls that touch still do.
  QRect Scaled(const QRect& design) const;
  int Scaled(int design) const;

 private:
  struct Control {
    QPointer<QWidget> widget;
    QRect geometry;
    int lineWidth = -1;  // not a frame
  };
  struct Font {
    QPointer<QWidget> widget;
    QFont font;
  };
  QPointer<QWidget> controls_;
  QSize controlsSize_;
  std::vector<Control> placed_;
  std::vector<Font> fonts_;
  int percent_ = DesignZoom;
};

}  // namespace vellacorde
