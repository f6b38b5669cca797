#include "console/windows/Unit3.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "console/windows/console_keys.h"
#include "console/windows/looks.h"

namespace vellacorde {
namespace {

// The box's version line: fixed, like its other texts, as the box's layout gives it. It is the box's own
// text, not a second version of the program; that one is ProgramVersion (core/version.h).
constexpr const char* AboutBoxVersionText = "Version: 3.2.4.31";

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFont(looks::FormFont());
  setFixedSize(298, 213);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(8, 8, 281, 161);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The raised inner edge sits one pixel inside the lowered outer one.
  auto* inner = new QFrame(Panel1);
  inner->setGeometry(1, 1, 279, 159);
  inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
  inner->setAttribute(Qt::WA_TransparentForMouseEvents);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(8, 8, 65, 57);
  ProgramIcon->setPixmap(looks::Logo());
  ProgramIcon->setScaledContents(true);
  ProgramIcon->installEventFilter(this);

  const auto label = [&](const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, Panel1);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
  };
  ProductName = label("ProductName", "Product Name: Marrowfen", 88, 16);
  // The box's own fixed line, not the program's version (--version tells that one).
  Version = label("Version", AboutBoxVersionText, 88, 40);
  Copyright = label("Copyright", "Written by the Vellacorde team", 8, 80);
  Label1 = label("Label1", "Comments:", 8, 104);
  Comments = new QLabel(
      "The match console for two alliances of RCX robots: joysticks and keyboard in, infrared out.", Panel1);
  Comments->setObjectName("Comments");
  Comments->setGeometry(88, 104, 178, 52);
  Comments->setWordWrap(true);
  Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::hide);
}

void TAboutBox::ShowBox(bool takeFocus) {
  ShowLeavingTheKeyboard(*this, takeFocus, [this] {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
  });
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ProgramIcon && event->type() == QEvent::MouseButtonPress) ShowBox();
  return QDialog::eventFilter(watched, event);
}

}  // namespace vellacorde
