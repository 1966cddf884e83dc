#include <gtest/gtest.h>

#include <QApplication>

#include "UI/Kit/Accessibility.h"

// The app library's tests need a full QApplication (widgets, the GUI thread's event loop) but
// no display: the offscreen platform unless the caller chose another one. The keyboard and
// screen-reader rules apply as in the application.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchloft::Accessibility::install(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
