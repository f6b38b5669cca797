#include "console/windows/Unit2.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QString>

#include "console/windows/error_reporter.h"
#include "console/windows/looks.h"
#include "core/manual_command.h"

namespace vellacorde {

template <typename Handler>
void TForm2::Guard(Handler&& handler) {
  Guarded(errors_, std::forward<Handler>(handler));
}

TForm2::TForm2(QWidget* parent, Match& match, ErrorReporter& errors)
    : QDialog(parent), match_(match), errors_(errors) {
  setObjectName("Form2");
  setWindowTitle("Override");
  // An ordinary sizeable window: title, system menu, minimise, maximise and close.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setFont(looks::FormFont());
  setPalette(looks::WithBackground(palette(), looks::OverrideColour));
  setAutoFillBackground(true);
  // Until the window manager tells us its frame, the window itself takes the whole size.
  move(622, 118);
  resize(OverallWidth, OverallHeight);

  Label1 = new QLabel("Sending To:", this);
  Label1->setObjectName("Label1");
  Label1->move(8, 8);
  Label1->adjustSize();

  Label2 = new QLabel("Message: ", this);
  Label2->setObjectName("Label2");
  Label2->move(8, 32);
  Label2->adjustSize();

  Edit1 = new QLineEdit("0", this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(8, 56, 65, 21);
  Edit1->setFrame(false);
  Edit1->setPalette(looks::WithBackground(Edit1->palette(), looks::OverrideColour));

  const auto button = [&](const char* name, const char* text, int x, void (TForm2::*click)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, 56, 65, 25);
    // Return in the edit box must not send a packet the operator did not ask for.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, click] { Guard([&] { (this->*click)(); }); });
    return b;
  };
  Button1 = button("Button1", "Send", 200, &TForm2::Button1Click);
  Button2 = button("Button2", "Shut Off", 272, &TForm2::ShutOff);

  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Button2);
  Edit1->setFocus();

  // Connected after the initial text, so that "Message: " stands until the dialog is first shown.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Guard([&] { Edit1Change(); }); });
  match_.AddListener(*this);
  MatchStateChanged();
}

TForm2::~TForm2() {
  match_.RemoveListener(*this);
}

void TForm2::Open() {
  MatchStateChanged();
  if (isVisible()) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    return;
  }
  show();
  raise();
  activateWindow();
}

void TForm2::MatchStateChanged() {
  // A single packet in a match would break the pairing and leave the drivers without control until the next
  // start; "Shut Off" sends two and keeps it.
  Button1->setEnabled(!match_.Running() && !match_.Starting());
}

void TForm2::PacketSent(const PacketReport&) {
  if (isVisible()) ShowTarget();
}

void TForm2::FormShow() {
  Edit1Change();
  ShowTarget();
}

void TForm2::Edit1Change() {
  match_.SetManualCommand(ParseManualCommand(Edit1->text().toStdString()));
  Label2->setText(QString::fromStdString(DescribeCommand(match_.Commands().ManualCommand)));
  Label2->adjustSize();
}

void TForm2::Button1Click() {
  if (match_.Running() || match_.Starting()) return;
  // "Sending To:" follows the packet, written or failed, through PacketSent.
  match_.SendManual();
}

void TForm2::ShutOff() {
  // A second write that failed leaves the next packet for the other alliance; PacketSent keeps the label
  // true.
  match_.ShutOff();
}

void TForm2::FormClose() {
  emit closed();
}

void TForm2::ShowTarget() {
  Label1->setText(QStringLiteral("Sending To: ") + QString::fromUtf8(NameOf(match_.NextTarget())));
  Label1->adjustSize();
}

void TForm2::done(int result) {
  // The close button, the window manager and close() all end here through reject(), and so does Escape, which
  // hides the dialog without any close event.
  const bool wasVisible = isVisible();
  QDialog::done(result);
  if (wasVisible && !isVisible()) Guard([&] { FormClose(); });
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Un-minimising shows the dialog again without it ever having been closed: nothing to refresh then.
  if (!event->spontaneous()) Guard([&] { FormShow(); });
}

bool TForm2::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      if (!frameFitted_ && isVisible()) FitFrame();
      break;
    default:
      break;
  }
  return handled;
}

void TForm2::FitFrame() {
  // The frame is known only once the window manager has put it around the window; from then on the operator
  // may size the window as they like.
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  frameFitted_ = true;
  resize(OverallWidth - frame.width(), OverallHeight - frame.height());
}

}  // namespace vellacorde
