#include "console/windows/window_zoom.h"

#include <QFrame>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "console/windows/log.h"

namespace vellacorde {

namespace {

const QString ZoomKey = QStringLiteral("view/zoom");

bool Offered(int percent) {
  return std::find(ZoomPercents.begin(), ZoomPercents.end(), percent) != ZoomPercents.end();
}

// Every widget of `window` that is not a window of its own, `window` first.
std::vector<QWidget*> OwnWidgets(QWidget* window) {
  std::vector<QWidget*> widgets{window};
  for (QWidget* child : window->findChildren<QWidget*>()) {
    bool own = true;
    for (const QWidget* w = child; w != window; w = w->parentWidget()) {
      if (w->isWindow()) {
        own = false;
        break;
      }
    }
    if (own) widgets.push_back(child);
  }
  return widgets;
}

}  // namespace

int ZoomMemory::Load() const {
  const std::unique_ptr<QSettings> settings = file_.Open();
  if (!settings || !settings->contains(ZoomKey)) return DesignZoom;
  bool number = false;
  const int percent = settings->value(ZoomKey).toString().toInt(&number);
  if (number && Offered(percent)) return percent;
  qCWarning(lcWindows, "%s: view/zoom is not a zoom the console offers; the window opens at 100 %%",
            settings->fileName().toLocal8Bit().constData());
  return DesignZoom;
}

bool ZoomMemory::Save(int percent) const {
  const std::unique_ptr<QSettings> settings = file_.OpenToWrite();
  if (!settings) return true;
  settings->setValue(ZoomKey, percent);
  settings->sync();
  if (settings->status() == QSettings::NoError) return true;
  qCWarning(lcWindows, "%s: cannot be written; the zoom is kept for this run only",
            settings->fileName().toLocal8Bit().constData());
  return false;
}

void WindowZoom::Remember(QWidget* window, QWidget* controls) {
  controls_ = controls;
  controlsSize_ = controls->size();
  placed_.clear();
  fonts_.clear();
  for (QWidget* child : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    const auto* frame = qobject_cast<const QFrame*>(child);
    placed_.push_back({child, child->geometry(), frame ? frame->lineWidth() : -1});
  }
  // A font set on a widget is its design; the others follow their parent's.
  for (QWidget* widget : OwnWidgets(window)) {
    if (widget == window || widget->testAttribute(Qt::WA_SetFont)) fonts_.push_back({widget, widget->font()});
  }
  percent_ = DesignZoom;
}

int WindowZoom::Scaled(int design) const {
  return static_cast<int>(std::lround(design * percent_ / 100.0));
}

QRect WindowZoom::Scaled(const QRect& design) const {
  const int left = Scaled(design.x());
  const int top = Scaled(design.y());
  return {left, top, Scaled(design.x() + design.width()) - left, Scaled(design.y() + design.height()) - top};
}

void WindowZoom::Apply(int percent) {
  percent_ = percent;
  // Fonts first: a control that sizes anything by its text sizes it by the new one.
  for (const Font& f : fonts_) {
    if (!f.widget) continue;
    QFont font = f.font;
    if (f.font.pixelSize() > 0) {
      font.setPixelSize(std::max(1, Scaled(f.font.pixelSize())));
    } else if (f.font.pointSizeF() > 0) {
      font.setPointSizeF(f.font.pointSizeF() * percent / 100.0);
    }
    f.widget->setFont(font);
  }
  if (controls_) controls_->setFixedSize(Scaled(controlsSize_.width()), Scaled(controlsSize_.height()));
  for (const Control& c : placed_) {
    if (!c.widget) continue;
    c.widget->setGeometry(Scaled(c.geometry));
    if (c.lineWidth >= 0) {
      static_cast<QFrame*>(c.widget.data())
          ->setLineWidth(std::max(c.lineWidth > 0 ? 1 : 0, Scaled(c.lineWidth)));
    }
  }
}

}  // namespace vellacorde
