/*
 * Loads Qt's qtbase catalogue for Japanese from Qt's translations directory and installs it only
 * once loading has succeeded; otherwise the application is left as it was.
 */
#include "frontend/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <cstdio>

namespace tesora {

bool InstallJapaneseQtTexts(QCoreApplication* app) {
  auto* translator = new QTranslator(app);
  // Japanese, not the user's locale: the program speaks Japanese only.
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The application already owns the object as its parent, so without this the unused translator
    // would stay until the application is destroyed.
    delete translator;
    std::fprintf(stderr,
                 "tesora: Qt's Japanese translations are not installed (qt6-translations-l10n); "
                 "the buttons and menus of Qt stay in English\n");
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace tesora
