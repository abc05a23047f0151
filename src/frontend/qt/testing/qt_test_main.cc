// The tests of the Qt front end: GoogleTest cases with one QApplication for
// the whole run, on the offscreen platform unless another is asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "frontend/qt/qt_translations.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program does.
  tesora::InstallJapaneseQtTexts(&app);
  // Tests close windows without ending the run.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
