// The Qt window against the window table: every field the front end honours
// shows in the widgets it builds. The same check runs on the window's own
// table and on changed tables, so a widget that ignores its field (a value
// that happens to match the window's table) fails.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "frontend/qt/qt_controls.h"
#include "frontend/qt/qt_text.h"
#include "frontend/qt/qt_window.h"
#include "frontend/qt/testing/qt_test_support.h"
#include "platform/sjis.h"
#include "window/controls.h"
#include "window/window_def.h"

namespace tesora {
namespace {

using testing::Key;
using testing::Type;
using testing::U;

// The Rgb fields go straight into an opaque QColor, so the palette comparisons below match on all
// three channels and on full alpha.
QColor ColorOf(Rgb rgb) {
  return QColor(rgb.r, rgb.g, rgb.b);
}

// Returns a reference into def.controls, so a change made through it edits the table itself, and
// it holds only until that vector reallocates. A negative id from the lookup turns into a huge
// index, which at() answers with std::out_of_range instead of touching stray memory.
ControlDef& Named(WindowDef& def, std::string_view name) {
  return def.controls.at(static_cast<size_t>(FindInDefinition(def, name)));
}

// The font as the table records it (before the start-up step sets pixel heights).
void ExpectFont(const QFont& f, const FontDef& want, const std::string& what) {
  // QFont::family() gives the name that was asked for, not the face the system resolved it to, so
  // this holds even where the font is not installed.
  EXPECT_EQ(f.family(), FromSjis(want.face)) << what;
  // pointSize() is -1 for a font whose size was set in pixels, so this comparison only works
  // before SetFontHeight has given the control a pixel height.
  EXPECT_EQ(f.pointSize(), want.point_size) << what;
  EXPECT_EQ(f.bold(), want.bold) << what;
  EXPECT_EQ(f.italic(), want.italic) << what;
  EXPECT_EQ(f.underline(), want.underline) << what;
  EXPECT_EQ(f.strikeOut(), want.strike_out) << what;
}

// The colours of an edit box's selection while another control has the focus.
void ExpectSelectionColours(const QWidget* w, const ControlDef& c) {
  const QPalette pal = w->palette();
  const QColor unfocused = pal.color(QPalette::Inactive, QPalette::Highlight);
  // A hidden selection is expected to be painted in the box's own background, so that it blends
  // in. With EDIT01 changed to background {255, 255, 200}, the inactive highlight must be that
  // same colour; otherwise inactive and active highlight must agree.
  if (c.hide_selection) {
    EXPECT_EQ(unfocused, ColorOf(c.background)) << c.name;
  } else {
    EXPECT_EQ(unfocused, pal.color(QPalette::Active, QPalette::Highlight)) << c.name;
  }
}

// Checks what all kinds of control share first, then what belongs to the kind. The id must be the
// control's position in the table, as ExpectBuiltFrom passes it. A failed ASSERT leaves only this
// function, so the caller still goes on to the next control.
void ExpectControl(QtWindow& window, ControlId id, const ControlDef& c) {
  QWidget* w = window.control(id);
  ASSERT_NE(w, nullptr) << c.name;
  EXPECT_EQ(w->objectName(), QString::fromStdString(c.name));
  EXPECT_EQ(w->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
  ExpectFont(w->font(), c.font, c.name);
  // GetText deals in Shift-JIS bytes and is compared with the table's bytes directly; the widgets'
  // own text() is Unicode and needs FromSjis on the expected side.
  EXPECT_EQ(window.GetText(id), c.text) << c.name;
  // The tab stop is decided first, so even a label would need StrongFocus if the table made it
  // one. A control that is neither tab stop nor label still takes the focus by click: CHECK13 with
  // tab_stop cleared expects ClickFocus.
  const Qt::FocusPolicy focus = c.tab_stop                      ? Qt::StrongFocus
                                : c.kind == ControlKind::kLabel ? Qt::NoFocus
                                                                : Qt::ClickFocus;
  EXPECT_EQ(w->focusPolicy(), focus) << c.name;
  // Assistive technology reads the table's name, or the control's own text.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
  ASSERT_NE(accessible, nullptr) << c.name;
  // A name in the table wins over the text: the changed EDIT01 holds "abc" but must be announced
  // as 第一の語.
  const std::string name = c.accessible_name.empty() ? c.text : c.accessible_name;
  EXPECT_EQ(accessible->text(QAccessible::Name), FromSjis(name)) << c.name;
  EXPECT_EQ(accessible->text(QAccessible::Description), FromSjis(c.accessible_description))
      << c.name;
  const QPalette pal = w->palette();
  const QColor text = ColorOf(c.text_color);
  const QColor back = ColorOf(c.background);
  switch (c.kind) {
    case ControlKind::kPushButton: {
      auto* button = qobject_cast<QPushButton*>(w);
      ASSERT_NE(button, nullptr) << c.name;
      EXPECT_EQ(button->text(), FromSjis(c.text)) << c.name;
      EXPECT_FALSE(button->autoDefault() || button->isDefault()) << c.name;
      EXPECT_EQ(pal.color(QPalette::ButtonText), text) << c.name;
      EXPECT_EQ(pal.color(QPalette::Button), back) << c.name;
      break;
    }
    case ControlKind::kCheckBox: {
      auto* check = qobject_cast<QCheckBox*>(w);
      ASSERT_NE(check, nullptr) << c.name;
      EXPECT_EQ(check->text(), FromSjis(c.text)) << c.name;
      EXPECT_FALSE(check->isTristate()) << c.name;
      // The table's raw initial_check passes through ReportedCheckState before it is compared, so
      // the expected state follows that mapping and not a plain test for non-zero.
      EXPECT_EQ(check->isChecked(), ReportedCheckState(c.initial_check) == kChecked) << c.name;
      EXPECT_EQ(pal.color(QPalette::WindowText), text) << c.name;
      EXPECT_EQ(pal.color(QPalette::Window), back) << c.name;
      break;
    }
    case ControlKind::kLabel: {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr) << c.name;
      EXPECT_EQ(label->text(), FromSjis(c.text)) << c.name;
      // The mask drops the vertical bits, so only the horizontal placement is checked; any
      // alignment other than kCenter is expected at the left.
      EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask,
                c.alignment == Alignment::kCenter ? Qt::AlignHCenter : Qt::AlignLeft)
          << c.name;
      EXPECT_EQ(label->frameShape(), c.border ? QFrame::Box : QFrame::NoFrame) << c.name;
      EXPECT_EQ(pal.color(QPalette::WindowText), text) << c.name;
      EXPECT_EQ(pal.color(QPalette::Window), back) << c.name;
      break;
    }
    case ControlKind::kEdit: {
      auto* word = dynamic_cast<WordBox*>(w);
      ASSERT_NE(word, nullptr) << c.name;
      EXPECT_EQ(word->limit(), c.text_limit) << c.name;
      EXPECT_EQ(word->hasFrame(), c.border) << c.name;
      EXPECT_EQ(word->keeps_selection(), !c.hide_selection) << c.name;
      EXPECT_EQ(word->isReadOnly(), c.read_only) << c.name;
      // (A read-only box takes no input, through an input method or otherwise.)
      if (!c.read_only) {
        EXPECT_TRUE(word->testAttribute(Qt::WA_InputMethodEnabled)) << c.name;
      }
      EXPECT_EQ(pal.color(QPalette::Text), text) << c.name;
      EXPECT_EQ(pal.color(QPalette::Base), back) << c.name;
      ExpectSelectionColours(w, c);
      break;
    }
    case ControlKind::kMultiLineEdit: {
      auto* area = dynamic_cast<ResultArea*>(w);
      ASSERT_NE(area, nullptr) << c.name;
      EXPECT_EQ(area->limit(), c.text_limit) << c.name;
      EXPECT_EQ(area->lineWrapMode(),
                c.word_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap)
          << c.name;
      // The two bars differ when their field is off: the vertical one may still appear once the
      // text overflows, while the horizontal one stays away altogether.
      EXPECT_EQ(area->verticalScrollBarPolicy(),
                c.vertical_scroll_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded)
          << c.name;
      EXPECT_EQ(area->horizontalScrollBarPolicy(),
                c.horizontal_scroll_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff)
          << c.name;
      EXPECT_EQ(area->isReadOnly(), c.read_only) << c.name;
      EXPECT_EQ(area->frameShape(), c.border ? QFrame::StyledPanel : QFrame::NoFrame) << c.name;
      if (!c.read_only) {
        EXPECT_TRUE(area->testAttribute(Qt::WA_InputMethodEnabled)) << c.name;
      }
      EXPECT_EQ(pal.color(QPalette::Text), text) << c.name;
      EXPECT_EQ(pal.color(QPalette::Base), back) << c.name;
      ExpectSelectionColours(w, c);
      break;
    }
  }
}

// The shown window against `def`, before the start-up step has run.
void ExpectBuiltFrom(QtWindow& window, const WindowDef& def) {
  EXPECT_EQ(window.objectName(), QString::fromStdString(def.name));
  EXPECT_EQ(window.windowTitle(), FromSjis(def.title));
  // kWindowId addresses the window itself, whose text is the title in the table's own bytes.
  EXPECT_EQ(window.GetText(kWindowId), def.title);
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::Window);
  // A minimize or maximize box brings the title bar and the system menu.
  const bool boxes = def.minimize_box || def.maximize_box;
  // Example: the "frame and placement" change has no system menu but a maximize box, so boxes is
  // true and both the title and the system menu hints are expected. The close button follows
  // system_menu alone and must be missing there.
  EXPECT_EQ(bool(flags & Qt::WindowTitleHint), def.title_bar || boxes);
  EXPECT_EQ(bool(flags & Qt::WindowSystemMenuHint), def.system_menu || boxes);
  EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), def.system_menu);
  EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), def.minimize_box);
  EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), def.maximize_box);
  switch (def.show) {
    case ShowState::kNormal:
      EXPECT_EQ(window.windowState(), Qt::WindowNoState);
      // Placement and outer size as defined, frame included.
      EXPECT_EQ(window.frameGeometry(), QRect(def.x, def.y, def.w, def.h));
      break;
    case ShowState::kMinimized:
      EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
      break;
    case ShowState::kMaximized:
      EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
      break;
  }
  // Without a sizing border the size is fixed.
  EXPECT_EQ(window.minimumSize() == window.maximumSize(), !def.sizing_border);
  EXPECT_EQ(window.palette().color(QPalette::Window), ColorOf(def.background));
  ExpectFont(window.font(), def.font, def.name);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Window);
  EXPECT_EQ(accessible->text(QAccessible::Name), FromSjis(def.title));
  // This has to be an ASSERT, since front() on an empty list is undefined. The one action expected
  // is the copy command.
  ASSERT_EQ(window.actions().size(), 1);
  EXPECT_EQ(window.actions().front()->text(), FromSjis(def.copy_menu_item));

  // Equal counts are required before the loop, because each index into def.controls is used as the
  // ControlId of the window's control.
  ASSERT_EQ(window.definition().controls.size(), def.controls.size());
  for (size_t i = 0; i < def.controls.size(); ++i) {
    ExpectControl(window, static_cast<ControlId>(i), def.controls[i]);
  }
}

// Builds and shows a window that the caller owns. The checks are EXPECTs because gtest's ASSERT
// macros cannot be used in a function that returns a value; a window that fails to appear in time
// is therefore still returned.
std::unique_ptr<QtWindow> Shown(const WindowDef& def) {
  auto window = std::make_unique<QtWindow>(def);
  window->show();
  if (def.show == ShowState::kMinimized) {
    // A minimized window may never be exposed, so once that wait gives up, being minimized is
    // accepted as well.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()) || window->isMinimized());
  } else {
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  return window;
}

TEST(QtWindowDefTest, TheWindowIsBuiltFromItsTable) {
  auto window = Shown(MainFormDefinition());
  ExpectBuiltFrom(*window, MainFormDefinition());
}

// Changes of the table, each of which the widgets must follow.
struct Change {
  // Names the change in the failure trace, as all entries run inside one test.
  const char* what;
  std::function<void(WindowDef&)> apply;
};

// The "controls' styles" entry must stay last: ChangedStylesBehaveAsTheirFieldsSay picks it by
// position, so new entries belong before it.
const Change kChanges[] = {
    {"frame and placement",
     [](WindowDef& d) {
       // These are outer measures: frameGeometry() must come out as QRect(40, 30, 700, 520), with
       // any frame taken out of the client area. Clearing sizing_border also demands equal minimum
       // and maximum sizes.
       d.x = 40;
       d.y = 30;
       d.w = 700;
       d.h = 520;
       d.system_menu = false;
       d.minimize_box = false;
       d.maximize_box = true;
       d.sizing_border = false;
     }},
    {"no system menu, no boxes",
     [](WindowDef& d) {
       d.system_menu = false;
       d.minimize_box = false;
     }},
    {"no title bar",
     [](WindowDef& d) {
       // Clearing title_bar alone would not be enough, as a minimize box brings the title bar back
       // in ExpectBuiltFrom's reckoning.
       d.title_bar = false;
       d.system_menu = false;
       d.minimize_box = false;
       d.title = "x";
     }},
    {"minimized", [](WindowDef& d) { d.show = ShowState::kMinimized; }},
    {"maximized",
     [](WindowDef& d) {
       d.show = ShowState::kMaximized;
       d.maximize_box = true;
     }},
    {"window's texts, colour and font",
     [](WindowDef& d) {
       // The controls' own entries stay as they were, so ExpectControl still asks for their fonts
       // and would show the window's font leaking into them wherever the two differ.
       d.name = "OTHERFORM";
       d.title = Sjis("別の窓");
       d.background = {250, 240, 230};
       d.font.face = "DejaVu Sans";
       d.font.point_size = 11;
       d.font.italic = true;
       d.copy_menu_item = Sjis("写し(&C)");
     }},
    {"controls' styles",
     [](WindowDef& d) {
       ControlDef& word = Named(d, "EDIT01");
       word.hide_selection = true;
       word.border = false;
       // A limit of 5 with "abc" already in the box leaves room for two more bytes, which the
       // typing test below relies on.
       word.text_limit = 5;
       word.text = "abc";
       word.text_color = {0, 128, 0};
       word.background = {255, 255, 200};
       Named(d, "EDIT02").read_only = true;
       ControlDef& list = Named(d, "ADDLIST");
       list.word_wrap = true;
       list.vertical_scroll_bar = false;
       list.horizontal_scroll_bar = true;
       list.read_only = true;
       list.hide_selection = true;
       list.border = false;
       list.text_limit = 100;
       ControlDef& label = Named(d, "TEXT1");
       label.alignment = Alignment::kCenter;
       label.border = true;
       label.font.italic = true;
       label.font.strike_out = true;
       label.font.point_size = 9;
       label.text_color = {10, 20, 30};
       word.accessible_name = Sjis("第一の語");
       Named(d, "EDIT02").accessible_description = Sjis("二番目");
       Named(d, "BUTTON_CLS1").accessible_name = Sjis("語を消す");
       ControlDef& check = Named(d, "CHECK13");
       check.initial_check = 1;
       check.tab_stop = false;
       check.text = Sjis("とうきょう");
       ControlDef& button = Named(d, "BUTTON_EXEC");
       button.tab_stop = true;
       button.font.bold = true;
       button.x = 30;
       button.w = 90;
       button.background = {200, 200, 255};
     }},
};

TEST(QtWindowDefTest, AChangedTableChangesTheWidgets) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    // Each change starts from a fresh copy of the table, so no change carries over into the next,
    // and the window goes away at the end of each round.
    WindowDef def = MainFormDefinition();
    change.apply(def);
    auto window = Shown(def);
    ExpectBuiltFrom(*window, def);
  }
}

// What the changed styles do, beyond the widgets' settings.
TEST(QtWindowDefTest, ChangedStylesBehaveAsTheirFieldsSay) {
  WindowDef def = MainFormDefinition();
  // Takes the last entry, "controls' styles"; the control names and values used below depend on
  // it.
  kChanges[std::size(kChanges) - 1].apply(def);
  auto window = Shown(def);
  auto* word = static_cast<QLineEdit*>(window->control("EDIT01"));
  word->setFocus(Qt::MouseFocusReason);
  // Puts the cursor behind "abc" with nothing selected, so that typing appends. QLineEdit selects
  // its whole text when focused by Tab, which is why the mouse reason is given above.
  word->end(false);
  Type(*window, U("defgh"));  // five bytes at most
  // "abc" takes three of the five bytes; "d" and "e" fill the rest, and "f", "g" and "h" are
  // refused.
  EXPECT_EQ(window->GetText(window->FindControl("EDIT01")), "abcde");
  // The selection goes with the focus.
  word->setSelection(1, 2);
  // The selection is "bc" at this point. Moving the focus on must really clear it, which goes
  // further than the colour match in ExpectSelectionColours.
  Key(*window, Qt::Key_Tab);
  EXPECT_FALSE(word->hasSelectedText());
  // A read-only box takes no typing.
  window->control("EDIT02")->setFocus(Qt::MouseFocusReason);
  Type(*window, U("x"));
  // The change gives EDIT02 no text, so the empty result also presumes that the main table starts
  // it empty.
  EXPECT_EQ(window->GetText(window->FindControl("EDIT02")), "");
  // Tab skips the check box that is no tab stop.
  window->control("CHECK09")->setFocus(Qt::TabFocusReason);
  Key(*window, Qt::Key_Tab);
  // CHECK13 is the check box whose tab stop was cleared; landing on CHECK10 shows the skip because
  // Tab follows creation order and CHECK13 would otherwise come in between.
  EXPECT_EQ(testing::FocusName(*window), "CHECK10");
}

// The window's own font is the window's only: the boxes it owns are windows
// of their own and keep the toolkit's font.
TEST(QtWindowDefTest, MessageBoxesDoNotTakeTheWindowsFont) {
  auto window = Shown(MainFormDefinition());
  QString box_family;
  // The hook has to be set before ShowMessage, which returns only when the box is answered;
  // accept() gives that answer. The family is copied out so that nothing of the box is needed
  // afterwards.
  window->SetMessageHook([&](QMessageBox* box) {
    box_family = box->font().family();
    box->accept();
  });
  window->ShowMessage("t", "x", MessageButtons::kOk, MessageIcon::kNone);
  EXPECT_EQ(window->font().family(), QStringLiteral("FixedSys"));
  // Had the hook not run, box_family would still be empty, so this also shows that the box came
  // up.
  EXPECT_EQ(box_family, QApplication::font().family());
}

}  // namespace
}  // namespace tesora
