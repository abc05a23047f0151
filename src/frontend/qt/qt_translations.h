// Japanese for the texts that Qt itself shows in the window: the buttons of
// the message boxes (はい, いいえ), the context menus of the edit boxes and of
// the result list's scroll bar. They come from Qt's own translations (Debian:
// qt6-translations-l10n) and are Japanese whatever the user's locale, as
// every other text of the program is.
//
//   QApplication app(argc, argv);
//   if (!InstallJapaneseQtTexts(&app)) ...   // not installed: Qt's texts stay English
#pragma once

class QCoreApplication;

namespace tesora {

// Loads Qt's Japanese translations into `app` (the translator belongs to it).
// False, with a note on standard error, when they are not installed.
bool InstallJapaneseQtTexts(QCoreApplication* app);

}  // namespace tesora
