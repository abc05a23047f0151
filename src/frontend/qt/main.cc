// tesora: the telephone-directory search window.
//
// The program reads no command line: the toolkit is given the program's name
// only. Geometry and font heights are device pixels, so the toolkit's scaling
// for high-resolution screens is switched off.
#include <QApplication>
#include <QGuiApplication>
#include <QtGlobal>

#include "frontend/qt/qt_front_end.h"
#include "frontend/qt/qt_translations.h"
#include "frontend/qt/qt_window.h"
#include "frontend/qt/runtime_folder.h"
#include "platform/env.h"
#include "window/main_form.h"

int main(int argc, char** argv) {
  (void)argc;
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  const tesora::RuntimeFolder runtime;  // outlives the application
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("tesora"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tesora"));
  tesora::InstallJapaneseQtTexts(&app);

  tesora::QtWindow window;  // created hidden from the window definition
  tesora::MainForm form(tesora::Env::Default(), &window);
  tesora::QtFrontEnd front(&form, &window);
  front.SetFatalHandler([](const tesora::Status&) { QCoreApplication::exit(1); });
  window.show();
  if (!front.Start().ok()) return 1;
  return app.exec();
}
