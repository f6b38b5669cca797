#include "console/error_reporter.h"

#include <QMessageBox>
#include <QWidget>
#include <cstdio>

namespace vellacorde {

ErrorReporter::ErrorReporter(QWidget* parent) : QObject(parent), parent_(parent) {}

void ErrorReporter::Report(const QString& text) {
  std::fprintf(stderr, "vellacorde: %s\n", qPrintable(text));
  if (box_ && box_->isVisible() && text == lastText_) {
    ++repeats_;
  } else {
    repeats_ = 1;
    lastText_ = text;
  }
  const QString shown = repeats_ > 1 ? QStringLiteral("%1\n\n(%2 times)").arg(text).arg(repeats_) : text;
  if (!box_) {
    box_ =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Vellacorde"), shown, QMessageBox::Ok, parent_);
    box_->setWindowModality(Qt::NonModal);
    box_->setAttribute(Qt::WA_ShowWithoutActivating);
    box_->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    box_->setText(shown);
  }
  if (!box_->isVisible()) box_->show();
  emit reported(text);
}

bool ErrorReporter::isShowing() const {
  return box_ && box_->isVisible();
}

QString ErrorReporter::shownText() const {
  return box_ ? box_->text() : QString();
}

}  // namespace vellacorde
