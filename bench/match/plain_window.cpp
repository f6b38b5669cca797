// The least a Qt Widgets program does before its window is mapped: the yardstick for the console's start-up.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window("Vellacorde Bench Window");
  window.setWindowTitle("Vellacorde Bench Window");
  window.resize(277, 300);
  window.show();
  return app.exec();
}
