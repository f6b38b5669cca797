// Test entry for everything that needs a QApplication; the platform (offscreen) comes from the environment.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vellacorde");
  return RUN_ALL_TESTS();
}
