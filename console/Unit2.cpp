#include "console/Unit2.h"

#include "console/Unit1.h"

namespace vellacorde {

TForm2::TForm2(TForm1& form1) : QDialog(&form1), form1_(form1) {
  setObjectName("Form2");
  setWindowTitle("Override");
  resize(358, 117);
}

void TForm2::Open() {
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  show();
}

}  // namespace vellacorde
