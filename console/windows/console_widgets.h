#pragma once

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStaticText>
#include <algorithm>

#include "console/match/match.h"

namespace vellacorde {

// The main window's own small controls, apart from the window that lays them out.

// A line drawn on one side of the bevel's box, as a lowered edge: dark, then light.
class SideBevel : public QFrame {
 public:
  enum class Side { Right, Bottom };
  SideBevel(Side side, QWidget* parent) : QFrame(parent), side_(side) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The classic button shadow and highlight: the palette's own dark is too close to the form colour to
    // show. Each is a line of the frame's line width, one pixel in the design, wider in a zoomed window.
    const QColor dark(128, 128, 128);
    const QColor light(255, 255, 255);
    const int line = std::max(1, lineWidth());
    if (side_ == Side::Right) {
      p.fillRect(width() - 2 * line, 0, line, height(), dark);
      p.fillRect(width() - line, 0, line, height(), light);
    } else {
      p.fillRect(0, height() - 2 * line, width(), line, dark);
      p.fillRect(0, height() - line, width(), line, light);
    }
  }

 private:
  Side side_;
};

// The countdown, recoloured at every tick of the pulse and the match. A plain label lays its text out again
// for each of those repaints; this one keeps the laid-out text until the text or the font changes. It draws
// the same pixels as a plain centred label, which is the only way the console sets it.
class PulseLabel : public QLabel {
 public:
  PulseLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    staticText_.setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (staticText_.text() != text() || laidOutIn_ != font()) {
      staticText_.setText(text());
      staticText_.prepare(QTransform(), font());
      laidOutIn_ = font();
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRectF area = contentsRect();
    const QSizeF size = staticText_.size();
    p.drawStaticText(
        QPointF(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2),
        staticText_);
  }

 private:
  QStaticText staticText_;
  QFont laidOutIn_;
};

// The status list: four lines of one fixed height whose texts change while the match runs. A changed line
// only needs repainting; the list view would lay every line out again and repaint the whole list for each
// one, several times a second. The lines are short enough never to need the horizontal scroll bar that
// laying them out again could bring.
class StatusList : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  }
};

// Whether an action may be used follows the match: off from the start burst to the stop.
class OutsideMatchOnly : public MatchListener {
 public:
  explicit OutsideMatchOnly(QAction* action) : action_(action) {}
  void PhaseChanged(MatchPhase phase) override {
    action_->setEnabled(phase != MatchPhase::Starting && phase != MatchPhase::Running);
  }

 private:
  QAction* action_;
};

}  // namespace vellacorde
