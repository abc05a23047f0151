// Helpers for the tests of the Qt front end: real key events through the
// window (they reach the focus widget, as typing does), and names.
#pragma once

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>
#include <string_view>

#include "frontend/qt/qt_text.h"
#include "frontend/qt/qt_window.h"
#include "platform/sjis.h"

namespace tesora::testing {

// A key pressed and released on the window, delivered to its focus widget.
inline void Key(QtWindow& window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(window.windowHandle(), key, mods);
}

// Each character of `text` typed as the key that produces it.
inline void Type(QtWindow& window, const QString& text) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, window.windowHandle(), Qt::Key_unknown, text.mid(i, n),
                        Qt::NoModifier);
    i += n;
  }
}

// The name of the control with the focus: "(window)" for the window itself,
// "" for anything else.
inline std::string FocusName(QtWindow& window) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == &window) return "(window)";
  for (size_t i = 0; i < window.definition().controls.size(); ++i) {
    if (window.control(static_cast<ControlId>(i)) == focus)
      return window.definition().controls[i].name;
  }
  return "";
}

// A QString from UTF-8 source text.
inline QString U(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace tesora::testing
