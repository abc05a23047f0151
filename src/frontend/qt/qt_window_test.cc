/*
 * Drives a real, shown QtWindow and checks it from two sides: the program's, which speaks control
 * ids and Shift-JIS bytes through calls such as SetText and GetText, and the user's, which acts on
 * the Qt widgets by key, mouse, clipboard, input method and accessibility. The fixture builds a
 * fresh window for each test, waits until it is active because simulated keys follow the focus,
 * and logs control events as strings. Many tests then compare the widget's Unicode text with the
 * bytes the window reports. Menus and message boxes run their own event loop inside the call that
 * opens them, so their tests arrange the answer beforehand through a timer or the message hook.
 */
#include "frontend/qt/qt_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frontend/qt/app_icon.h"
#include "frontend/qt/qt_controls.h"
#include "frontend/qt/qt_text.h"
#include "frontend/qt/testing/qt_test_support.h"
#include "platform/sjis.h"
#include "window/main_form.h"

namespace tesora {
namespace {

using testing::FocusName;
using testing::Key;
using testing::Type;
using testing::U;

// The tab stops in creation order: the six word boxes, then the check boxes
// row by row as the prefecture grid places them.
std::vector<std::string> TabCycle() {
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back("EDIT0" + std::to_string(i));
  // The 48 check boxes, each number once, in the order the focus visits them. The order is not
  // numeric: CHECK02 is followed by CHECK05, and CHECK13 comes before CHECK10. With the six word
  // boxes this makes the 54 stops the Tab tests count on.
  const int kGrid[] = {1,  2,  5,  3,  4,  7,  6,  8,  9,  13, 10, 11, 12, 14, 19, 22,
                       23, 21, 15, 16, 17, 18, 20, 25, 24, 29, 30, 26, 27, 28, 33, 31,
                       34, 32, 35, 36, 37, 38, 39, 40, 41, 42, 44, 43, 45, 46, 47, 48};
  for (int n : kGrid) {
    // "CHECK" and two digits take seven characters, so eight bytes hold the name and its
    // terminator exactly. A three-digit number would be cut short by snprintf.
    char name[8];
    std::snprintf(name, sizeof name, "CHECK%02d", n);
    names.push_back(name);
  }
  return names;
}

// Gives each test its own window, shown and active, together with the log of events that window
// raised. The helpers look controls up by name and cast without checking, so a test must ask for a
// control through the helper that suits its kind.
class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QtWindow>();
    // Logs an event as control name, underscore and event, so a click on CHECK13 becomes
    // "CHECK13_ON". The id serves as an index into the definition's controls, which ties the sink
    // to ids that belong to controls.
    window_->SetControlEventSink([this](ControlId id, std::string_view event) {
      events_.push_back(def().controls[static_cast<size_t>(id)].name + "_" + std::string(event));
    });
    window_->show();
    // Key events reach a control through the focus of an active window, so without this wait the
    // keyboard tests would depend on timing. A failed assertion in SetUp also keeps the test body
    // from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  const WindowDef& def() const { return window_->definition(); }
  QtWindow& window() { return *window_; }
  QWidget* W(std::string_view name) { return window_->control(name); }
  QLineEdit* Edit(std::string_view name) { return static_cast<QLineEdit*>(W(name)); }
  QPlainTextEdit* List() { return static_cast<QPlainTextEdit*>(W("ADDLIST")); }
  // The same ADDLIST widget that List() returns, seen as its own class, because ByteLength() is
  // not part of QPlainTextEdit.
  ResultArea* Area() { return static_cast<ResultArea*>(W("ADDLIST")); }
  QAbstractButton* Button(std::string_view name) { return static_cast<QAbstractButton*>(W(name)); }
  ControlId Id(std::string_view name) { return window_->FindControl(name); }

  // Gives a control the focus as a mouse click does, without clicking it.
  void FocusByMouse(std::string_view name) { W(name)->setFocus(Qt::MouseFocusReason); }

  std::unique_ptr<QtWindow> window_;
  // Grows over the whole test, so a test that looks at a single step clears it first.
  std::vector<std::string> events_;
};

// --- the window and its controls as defined ------------------------------------

TEST_F(QtWindowTest, EveryControlSitsWhereTheDefinitionPutsIt) {
  // Four buttons, six word boxes, 48 check boxes, the list and three labels. Ids count from 0, so
  // 61 is the last one and other tests use 62 as the first id out of range.
  ASSERT_EQ(def().controls.size(), 62u);
  // The outer size as defined, frame and title bar included.
  EXPECT_EQ(window().frameGeometry().size(), QSize(648, 459));
  for (const ControlDef& c : def().controls) {
    EXPECT_EQ(W(c.name)->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
    // geometry() is relative to the parent, so the coordinates compared above mean window
    // coordinates only while the window itself is the direct parent.
    EXPECT_EQ(W(c.name)->parentWidget(), &window()) << c.name;
  }
  // Spot checks against the layout itself.
  EXPECT_EQ(W("ADDLIST")->geometry(), QRect(18, 210, 612, 210));
  EXPECT_EQ(W("CHECK13")->geometry(), QRect(24, 84, 60, 18));
  EXPECT_EQ(W("CHECK48")->geometry(), QRect(552, 156, 60, 18));
}

TEST_F(QtWindowTest, ResizingLeavesEveryControlInPlace) {
  // One size larger than the layout and two further ones. At 300 by 200 the list, which starts at
  // y 210, would lie wholly below the client area and still has to keep its rectangle.
  for (QSize size : {QSize(900, 640), QSize(300, 200), QSize(640, 425)}) {
    window().resize(size);
    // Lets the resize be delivered before the positions are read, so that a control moved in
    // response to it would be noticed.
    QCoreApplication::processEvents();
    for (const ControlDef& c : def().controls) {
      EXPECT_EQ(W(c.name)->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
    }
  }
}

TEST_F(QtWindowTest, FrameHasMinimizeAndCloseButNoMaximize) {
  const Qt::WindowFlags flags = window().windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // The hints above matter just for a top-level window, so this is checked along with them.
  EXPECT_TRUE(window().isWindow());
}

TEST_F(QtWindowTest, BackgroundIsWhiteAndTheIconIsTheProgramsOwn) {
  EXPECT_EQ(window().palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_TRUE(window().autoFillBackground());
  const QImage icon = AppIcon();
  EXPECT_EQ(icon.size(), QSize(128, 128));
  EXPECT_EQ(icon.depth(), 32);
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_TRUE(window().windowIcon().availableSizes().contains(QSize(128, 128)));
  // The palette tells what colour was asked for. Reading a pixel near the corner of the rendered
  // window tells what is drawn.
  EXPECT_EQ(window().grab().toImage().pixelColor(5, 5), QColor(255, 255, 255));
}

TEST_F(QtWindowTest, TextsAreTheDefinitionsAndReadBackAsBytes) {
  EXPECT_EQ(window().windowTitle(), U("***"));
  EXPECT_EQ(window().GetText(kWindowId), "***");
  // Reads each text twice, through the Qt accessor that fits the kind and through GetText. The
  // first is compared with the definition decoded to Unicode, the second with the definition's
  // bytes as they are.
  for (const ControlDef& c : def().controls) {
    QString shown;
    if (c.kind == ControlKind::kLabel) {
      shown = static_cast<QLabel*>(W(c.name))->text();
    } else if (c.kind == ControlKind::kEdit) {
      shown = Edit(c.name)->text();
    } else if (c.kind == ControlKind::kMultiLineEdit) {
      shown = List()->toPlainText();
    } else {
      // Push buttons and check boxes share this branch, since both are QAbstractButton and keep
      // their caption there.
      shown = Button(c.name)->text();
    }
    EXPECT_EQ(shown, FromSjis(c.text)) << c.name;
    EXPECT_EQ(window().GetText(Id(c.name)), c.text) << c.name;
  }
  EXPECT_EQ(Button("CHECK01")->text(), U("北海道"));
  EXPECT_EQ(Button("CHECK48")->text(), U("全国"));
  EXPECT_EQ(Button("BUTTON_EXEC")->text(), U("検索実行"));
  EXPECT_EQ(static_cast<QLabel*>(W("TEXT2"))->text(),
            U("検索する都道府県を選択（多いほど検索に時間が掛かります）"));
}

TEST_F(QtWindowTest, SetTextReplacesTitleCaptionsAndLabels) {
  // Non-ASCII text goes in as Shift-JIS, shows as Unicode and has to come back as the same bytes,
  // for the title as well as for a label.
  const std::string title = Sjis("電話帳検索「テソラ：ライセンス版」");
  ASSERT_TRUE(window().SetText(kWindowId, title).ok());
  EXPECT_EQ(window().windowTitle(), U("電話帳検索「テソラ：ライセンス版」"));
  EXPECT_EQ(window().GetText(kWindowId), title);
  const std::string header = Sjis("　2026年度　電 話 帳　");
  ASSERT_TRUE(window().SetText(Id("TEXT3"), header).ok());
  EXPECT_EQ(static_cast<QLabel*>(W("TEXT3"))->text(), U("　2026年度　電 話 帳　"));
  EXPECT_EQ(window().GetText(Id("TEXT3")), header);
  // An empty caption is a valid text and succeeds. It must not be confused with the refusals
  // below, which concern the id.
  ASSERT_TRUE(window().SetText(Id("BUTTON_CLS1"), "").ok());
  EXPECT_EQ(Button("BUTTON_CLS1")->text(), QString());
  EXPECT_FALSE(window().SetText(kNoControl, "x").ok());
  // The ids run from 0 to 61, so 62 is one past the end and has to be refused rather than used as
  // an index.
  EXPECT_FALSE(window().SetText(62, "x").ok());
}

TEST_F(QtWindowTest, FindsControlsWithoutRegardToCase) {
  // The window answers to its own name with kWindowId, which differs from the kNoControl given for
  // an unknown or empty name. Callers depend on telling the two apart.
  const struct {
    const char* name;
    ControlId id;
  } kCases[] = {
      {"Edit01", 1},          {"EDIT01", 1},    {"edit06", 6},           {"BUTTON_EXEC", 0},
      {"addlist", 58},        {"Text3", 61},    {"MAINFORM", kWindowId}, {"mainForm", kWindowId},
      {"EDIT07", kNoControl}, {"", kNoControl},
  };
  for (const auto& c : kCases) EXPECT_EQ(window().FindControl(c.name), c.id) << c.name;
  EXPECT_EQ(W("Edit01"), W("EDIT01"));
}

// --- fonts and colours ------------------------------------------------------------

TEST_F(QtWindowTest, FontsAreAskedForAsDefinedThenGetTheirPixelHeights) {
  // The family name is written in full-width letters with a full-width space between them.
  // QFont::family() returns the name as requested, so it must match character for character,
  // whichever font is found for it.
  const QString face = U("ＭＳ Ｐゴシック");
  const QFont window_font = window().font();
  // Run before and after the fonts are bound, because binding changes the height and must leave
  // family and style alone. The header TEXT3 is bold, italic and underlined; TEXT1, TEXT2 and
  // CHECK48 are just bold.
  auto expect_style = [&](const std::string& name, const QFont& f) {
    const bool header = name == "TEXT3";
    const bool bold = header || name == "TEXT1" || name == "TEXT2" || name == "CHECK48";
    EXPECT_EQ(f.family(), face) << name;
    EXPECT_EQ(f.bold(), bold) << name;
    EXPECT_EQ(f.italic(), header) << name;
    EXPECT_EQ(f.underline(), header) << name;
    EXPECT_FALSE(f.strikeOut()) << name;
  };
  for (const ControlDef& c : def().controls) {
    const QFont f = W(c.name)->font();
    expect_style(c.name, f);
    // Before binding, the sizes are points. QFont holds either a point size or a pixel size, so
    // the checks after binding read pixelSize() instead.
    EXPECT_EQ(f.pointSize(), c.name == "TEXT3" ? 20 : 14) << c.name;
  }

  BoundControls bound;
  // Turns the same numbers into pixel heights: a control defined with 14 goes from 14 points to 14
  // pixels, which no longer depends on the screen's resolution.
  ASSERT_TRUE(BindControlsAndFonts(&window(), &bound).ok());
  for (const ControlDef& c : def().controls) {
    const QFont f = W(c.name)->font();
    expect_style(c.name, f);
    const int pixels = c.name == "TEXT3" ? 20 : 14;
    EXPECT_EQ(f.pixelSize(), pixels) << c.name;
    // QFont repeats the request, while QFontInfo describes the font that was matched. Checking
    // both shows that the match really has the height asked for.
    EXPECT_EQ(QFontInfo(f).pixelSize(), pixels) << c.name;
  }
  EXPECT_EQ(window().font(), window_font);  // the window's own font is untouched

  // The face resolves to the Japanese gothic that stands in for it.
  if (QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
    const QString resolved = QFontInfo(W("EDIT01")->font()).family();
    // The font may report its family in English or in Japanese, so either name is accepted.
    EXPECT_TRUE(resolved == QStringLiteral("IPAPGothic") || resolved == U("IPA Pゴシック"))
        << resolved.toStdString();
  } else {
    // The size and style checks above have already run by now. A machine without the font
    // therefore reports a skip for the face alone, but a failure above still counts.
    GTEST_SKIP() << "IPAPGothic is not installed (fonts-ipafont-gothic)";
  }
}

TEST_F(QtWindowTest, SetFontHeightRoundsHalvesToEven) {
  const ControlId edit = Id("EDIT01");
  // A half goes to the even neighbour: 14.5 becomes 14 and 15.5 becomes 16. Rounding halves upward
  // would turn the first into 15. Other fractions go to the nearest number, as 20.6 does to 21.
  const struct {
    double n;
    int pixels;
  } kCases[] = {{14, 14}, {14.5, 14}, {15.5, 16}, {13.4, 13}, {20.6, 21}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(window().SetFontHeight(edit, c.n).ok());
    EXPECT_EQ(W("EDIT01")->font().pixelSize(), c.pixels) << c.n;
  }
  // 0.4 rounds to 0, and a font cannot have a pixel size of zero, so the height is refused instead
  // of being passed on to Qt.
  EXPECT_FALSE(window().SetFontHeight(edit, 0.4).ok());
  EXPECT_FALSE(window().SetFontHeight(kNoControl, 14).ok());
}

TEST_F(QtWindowTest, ColoursAreTheDefinitions) {
  const QColor white(255, 255, 255);
  for (const ControlDef& c : def().controls) {
    // Black unless the control is one of the three coloured labels.
    QColor expected(0, 0, 0);
    if (c.name == "TEXT1") expected = QColor(0, 0, 255);
    if (c.name == "TEXT2") expected = QColor(255, 0, 0);
    if (c.name == "TEXT3") expected = QColor(128, 128, 128);
    const QPalette pal = W(c.name)->palette();
    // Qt draws each kind of widget with different palette roles, so the same text and background
    // colours have to be looked up under different names. A colour set in the wrong role would go
    // unnoticed on screen and fail here.
    switch (c.kind) {
      case ControlKind::kLabel:
      case ControlKind::kCheckBox:
        EXPECT_EQ(pal.color(QPalette::WindowText), expected) << c.name;
        EXPECT_EQ(pal.color(QPalette::Window), white) << c.name;
        // A child widget by default lets its parent show through. This flag makes it paint its own
        // Window colour.
        EXPECT_TRUE(W(c.name)->autoFillBackground()) << c.name;
        break;
      case ControlKind::kPushButton:
        EXPECT_EQ(pal.color(QPalette::ButtonText), expected) << c.name;
        EXPECT_EQ(pal.color(QPalette::Button), white) << c.name;
        break;
      case ControlKind::kEdit:
      case ControlKind::kMultiLineEdit:
        EXPECT_EQ(pal.color(QPalette::Text), expected) << c.name;
        EXPECT_EQ(pal.color(QPalette::Base), white) << c.name;
        break;
    }
  }
}

TEST_F(QtWindowTest, LabelsAndCheckBoxesAreDrawnOnWhite) {
  for (const ControlDef& c : def().controls) {
    if (c.kind != ControlKind::kLabel && c.kind != ControlKind::kCheckBox) continue;
    const QImage image = W(c.name)->grab().toImage();
    // The top right corner lies beside the caption.
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), QColor(255, 255, 255)) << c.name;
  }
}

TEST_F(QtWindowTest, ControlsHaveTheirKindsBehaviour) {
  QPlainTextEdit* list = List();
  EXPECT_EQ(list->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Lines neither wrap nor get a visible horizontal bar. The bar object still exists and still
  // scrolls the view, which the test of long lines uses.
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(list->isReadOnly());
  // Click focus takes the list out of the Tab cycle. Word boxes and check boxes have strong focus,
  // which covers both Tab and click.
  EXPECT_EQ(list->focusPolicy(), Qt::ClickFocus);
  for (int i = 1; i <= 6; ++i) {
    QLineEdit* edit = Edit("EDIT0" + std::to_string(i));
    EXPECT_TRUE(edit->hasFrame());
    EXPECT_TRUE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
  }
  // None of the buttons is a default button and Tab does not stop at them, which goes with the
  // tests that Enter in a word box clicks nothing and that Tab runs over 54 controls.
  for (const char* name : {"BUTTON_EXEC", "BUTTON_CLS1", "BUTTON_CLS2", "BUTTON_CLS3"}) {
    auto* button = static_cast<QPushButton*>(W(name));
    EXPECT_FALSE(button->autoDefault()) << name;
    EXPECT_FALSE(button->isDefault()) << name;
    EXPECT_EQ(button->focusPolicy(), Qt::ClickFocus) << name;
  }
  auto* check = static_cast<QCheckBox*>(W("CHECK01"));
  EXPECT_FALSE(check->isTristate());
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(check->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(W("TEXT1")->focusPolicy(), Qt::NoFocus);
  // The mask leaves out the vertical part of the alignment, which this test does not fix.
  EXPECT_EQ(static_cast<QLabel*>(W("TEXT3"))->alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
}

// --- check states -----------------------------------------------------------------

TEST_F(QtWindowTest, CheckStatesSetByTheProgramRaiseNoEvent) {
  const ControlId box = Id("CHECK13");
  // The rows build on each other. State 2 is accepted and reads back as 1; the refused 3 and -1
  // that follow must leave that 1 standing. Placed after the row with 0 they would have to report
  // 0.
  const struct {
    int state;
    bool ok;
    int reported;
  } kCases[] = {{1, true, 1}, {0, true, 0}, {2, true, 1}, {3, false, 1}, {-1, false, 1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(window().SetCheck(box, c.state).ok(), c.ok) << c.state;
    EXPECT_EQ(window().GetCheck(box), c.reported) << c.state;
  }
  // On a control that is no check box, setting fails and reading gives 0, the same value as for an
  // unchecked box.
  EXPECT_FALSE(window().SetCheck(Id("EDIT01"), 1).ok());
  EXPECT_EQ(window().GetCheck(Id("EDIT01")), 0);
  // Events stand for what the user did. If SetCheck raised them, restoring states from the program
  // would look like clicks.
  EXPECT_TRUE(events_.empty());
}

// --- word boxes -------------------------------------------------------------------

TEST_F(QtWindowTest, ProgramTextReadsBackByteForByteUntilEdited) {
  // Holds bytes that do not survive a trip through Unicode: duplicate codes, a pair with no
  // character and a lead byte without its trail. They come back intact only if the window keeps
  // the bytes it was given. One literal is split in two because a hex escape swallows following
  // hex digits, and "\x40b" would be read as a single escape.
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"ascii", "abc 123"},
      {"kanji", Sjis("東京都千代田区")},
      {"NEC duplicate of 0x81E0", "\x87\x90"},
      {"NEC-selected IBM character", "\xED\x40"},
      {"pair outside CP932",
       "a\x85\x40"
       "b"},
      {"lead byte at the end", "ab\x82"},
      {"blanks kept", Sjis("　a ")},
  };
  const ControlId edit = Id("EDIT01");
  for (const auto& c : kCases) {
    ASSERT_TRUE(window().SetText(edit, c.bytes).ok());
    EXPECT_EQ(window().GetText(edit), c.bytes) << c.what;
    EXPECT_EQ(Edit("EDIT01")->text(), FromSjis(c.bytes)) << c.what;
  }
  // The duplicates show as one character whose own bytes differ: converting
  // the text shown would not give the bytes back.
  ASSERT_TRUE(window().SetText(edit, "\x87\x90").ok());
  // Shows what a conversion of the visible text yields: the character put in as 0x8790 comes out
  // as 0x81E0. This is the value GetText has to avoid before an edit and to return after one.
  EXPECT_EQ(ToSjisLossy(Edit("EDIT01")->text()), "\x81\xE0");

  // Once the user has typed, the box holds what it shows.
  FocusByMouse("EDIT01");
  // Moves the cursor to the end without selecting, so the typed letter is appended and does not
  // replace anything.
  Edit("EDIT01")->end(false);
  Type(window(), QStringLiteral("x"));
  // After the edit the original bytes are given up: the result is the converted character, 0x81E0,
  // followed by the typed x. The escape ends before the x because x is no hex digit.
  EXPECT_EQ(window().GetText(edit), "\x81\xE0x");
}

TEST_F(QtWindowTest, TypingTakesWhatCp932Holds) {
  FocusByMouse("EDIT01");
  // Mixes kanji, a blank, half-width katakana, ASCII and a circled digit in a single run, so one-
  // and two-byte characters both pass the typing filter.
  Type(window(), U("東京 ｱa①"));
  EXPECT_EQ(window().GetText(Id("EDIT01")), Sjis("東京 ｱa①"));
}

TEST_F(QtWindowTest, TypingRefusesWhatCp932LacksWithoutChangingIt) {
  FocusByMouse("EDIT01");
  Type(window(), U("東"));
  // The half-width ¥ has to be refused like the others and not quietly become a similar character.
  // U+FFFD appears on screen where program text cannot be decoded, but it has no code to be stored
  // under, so it cannot be typed.
  for (const char* typed : {"é", "😀", "¥", "€", "\uFFFD"}) {
    Type(window(), U(typed));
    EXPECT_EQ(Edit("EDIT01")->text(), U("東")) << typed;
  }
  // Pasted text is taken whole or not at all.
  QGuiApplication::clipboard()->setText(U("京都😀"));
  Key(window(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Edit("EDIT01")->text(), U("東"));
  QGuiApplication::clipboard()->setText(U("京都"));
  Key(window(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Edit("EDIT01")->text(), U("東京都"));
  // So is the text an input method commits.
  for (const char* commit : {"府😀", "府"}) {
    // Sent straight to the widget, since no input method runs in the test. The commit with the
    // emoji leaves 東京都 as it is, and the second one adds 府.
    QInputMethodEvent ime;
    ime.setCommitString(U(commit));
    QApplication::sendEvent(W("EDIT01"), &ime);
  }
  EXPECT_EQ(Edit("EDIT01")->text(), U("東京都府"));
  EXPECT_EQ(window().GetText(Id("EDIT01")), Sjis("東京都府"));
}

// What another program puts into a word box (a screen reader's or an input
// tool's text, over the accessibility interface) meets the same rule: a
// character CP932 lacks is refused whole, the box keeping its text, never
// turned into a '?' that a search and the settings file would then take.
TEST_F(QtWindowTest, TextFromAccessibilityMeetsTheTypingRule) {
  const ControlId edit = Id("EDIT01");
  // Qt caches this interface and owns it, so the test does not delete it.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W("EDIT01"));
  ASSERT_NE(a, nullptr);
  QAccessibleEditableTextInterface* editable = a->editableTextInterface();
  ASSERT_NE(editable, nullptr);
  // Three calls through which outside text can arrive. They enter the widget by different routes,
  // so a filter on key presses alone would miss them.
  enum Path { kReplace, kInsert, kValue };
  const struct {
    const char* text;
    const char* held;  // after the change, from 東京
  } kCases[] = {
      {"雪☃", "東京"},    {"𠮷", "東京"},   {"¥", "東京"},
      {"\u00e9", "東京"}, {"大阪", "大阪"},  // replaced whole, or inserted before 東京
  };
  for (Path path : {kReplace, kInsert, kValue}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(path) + " " + c.text);
      // Every combination starts again from 東京, so a change accepted in one row cannot affect the
      // next.
      ASSERT_TRUE(window().SetText(edit, Sjis("東京")).ok());
      switch (path) {
        case kReplace:
          // 東京 is two UTF-16 units long, so the range from 0 to 2 replaces the whole text.
          editable->replaceText(0, 2, U(c.text));
          break;
        case kInsert:
          editable->insertText(0, U(c.text));
          break;
        case kValue:
          a->setText(QAccessible::Value, U(c.text));
          break;
      }
      std::string held = c.held;
      // The table lists results for replacing. An accepted insertion at position 0 keeps the old
      // text behind it, so 大阪 becomes 大阪東京, while a refused one leaves plain 東京.
      if (path == kInsert && held != "東京") held += "東京";
      EXPECT_EQ(Edit("EDIT01")->text(), U(held));
      EXPECT_EQ(window().GetText(edit), Sjis(held));
    }
  }
  // The limit holds as for typing.
  ASSERT_TRUE(window().SetText(edit, std::string(32766, 'a')).ok());
  editable->insertText(0, U("東"));
  EXPECT_EQ(window().GetText(edit), std::string(32766, 'a'));
  editable->insertText(0, U("b"));
  EXPECT_EQ(window().GetText(edit), "b" + std::string(32766, 'a'));
}

// A word box holds one line, whatever brings the text: it is taken up to its
// first line break. Only what comes before the break must fit the box.
TEST_F(QtWindowTest, WordBoxesTakeTextUpToItsFirstLineBreak) {
  enum Source { kPaste, kDrop, kInputMethod, kAccessibility, kProgram };
  // The line break is found first and only the part before it is judged. So 大阪 survives an emoji
  // in the second line, an emoji in the first line refuses the lot, and a leading break leaves
  // nothing to insert.
  const struct {
    const char* text;
    const char* held;
  } kTexts[] = {
      {"大阪\r\n", "大阪"}, {"大阪\n兵庫", "大阪"}, {"大阪\r兵庫", "大阪"},
      {"\r\n大阪", ""},     {"大阪\n😀", "大阪"},    {"😀\n大阪", ""},  // refused whole
      {"\u2028大阪", ""},  // a separator CP932 lacks: refused as any such character
  };
  const ControlId edit = Id("EDIT01");
  for (Source source : {kPaste, kDrop, kInputMethod, kAccessibility, kProgram}) {
    for (const auto& t : kTexts) {
      SCOPED_TRACE(std::to_string(source) + " " + t.text);
      // The box starts empty, so what it holds afterwards came from the one source under test.
      ASSERT_TRUE(window().SetText(edit, "").ok());
      FocusByMouse("EDIT01");
      switch (source) {
        case kPaste:
          QGuiApplication::clipboard()->setText(U(t.text));
          Key(window(), Qt::Key_V, Qt::ControlModifier);
          break;
        case kDrop: {
          QMimeData data;
          data.setText(U(t.text));
          // A drop follows a drag-enter in a real drag, so both are sent by hand. sendEvent
          // delivers at once, which lets the mime data live on the stack until both have been
          // handled.
          QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
          QApplication::sendEvent(W("EDIT01"), &enter);
          QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(W("EDIT01"), &drop);
          break;
        }
        case kInputMethod: {
          QInputMethodEvent ime;
          ime.setCommitString(U(t.text));
          QApplication::sendEvent(W("EDIT01"), &ime);
          break;
        }
        case kAccessibility:
          QAccessible::queryAccessibleInterface(W("EDIT01"))
              ->editableTextInterface()
              ->insertText(0, U(t.text));
          break;
        case kProgram:
          // The program's texts are Shift-JIS.
          if (!HoldsInSjis(U(t.text))) continue;
          ASSERT_TRUE(window().SetText(edit, Sjis(t.text)).ok());
          break;
      }
      EXPECT_EQ(Edit("EDIT01")->text(), U(t.held));
      EXPECT_EQ(window().GetText(edit), Sjis(t.held));
    }
  }
  // Pasted into the middle of a word, and typed on after it.
  ASSERT_TRUE(window().SetText(edit, Sjis("東京")).ok());
  // With the cursor between 東 and 京, the paste inserts 都 and drops everything from the break on.
  // The x lands right behind it, which shows that the cursor stayed after the inserted part: 東都x京.
  Edit("EDIT01")->setCursorPosition(1);
  QGuiApplication::clipboard()->setText(U("都\r\n府"));
  Key(window(), Qt::Key_V, Qt::ControlModifier);
  Type(window(), U("x"));
  EXPECT_EQ(window().GetText(edit), Sjis("東都x京"));
}

TEST_F(QtWindowTest, TypingStopsAt32767Bytes) {
  const ControlId edit = Id("EDIT01");
  FocusByMouse("EDIT01");
  // The limit counts Shift-JIS bytes and not characters. 東 needs two, so it fits after 32765 bytes
  // and is refused after 32766, where a single "a" still goes in.
  const struct {
    size_t before;
    const char* typed;
    bool taken;
  } kCases[] = {
      {32766, "a", true},
      {32767, "a", false},
      {32766, "東", false},
      {32765, "東", true},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(window().SetText(edit, std::string(c.before, 'x')).ok());
    Edit("EDIT01")->end(false);
    Type(window(), U(c.typed));
    const size_t expected = c.before + (c.taken ? SjisLength(U(c.typed)) : 0);
    EXPECT_EQ(window().GetText(edit).size(), expected) << c.before << " " << c.typed;
  }
  // A paste that does not fit is refused whole, not cut short.
  ASSERT_TRUE(window().SetText(edit, std::string(32760, 'x')).ok());
  Edit("EDIT01")->end(false);
  QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
  Key(window(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window().GetText(edit).size(), 32760u);
  // Typing over a selection counts what it replaces.
  ASSERT_TRUE(window().SetText(edit, std::string(32767, 'x')).ok());
  // The two selected bytes go away and the two of 東 come in, so a full box stays at 32767. Adding
  // the new text without subtracting the selection would refuse this.
  Edit("EDIT01")->setSelection(0, 2);
  Type(window(), U("東"));
  EXPECT_EQ(window().GetText(edit), Sjis("東") + std::string(32765, 'x'));
  // Text the program puts in is kept whole, however long.
  const std::string longer(40000, 'y');
  ASSERT_TRUE(window().SetText(edit, longer).ok());
  EXPECT_EQ(Edit("EDIT01")->text().size(), 40000);
  EXPECT_EQ(window().GetText(edit), longer);
}

// Whether the widget as drawn shows any pixel in its selection colour.
bool ShowsSelection(QWidget* w) {
  // Takes the highlight of the active state on purpose: a selection that changed to another colour
  // when the focus left would not be found. An exact match is enough, because the background
  // around the letters is filled with the plain colour.
  const QColor highlight = w->palette().color(QPalette::Active, QPalette::Highlight);
  const QImage image = w->grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == highlight) return true;
    }
  }
  return false;
}

TEST_F(QtWindowTest, SelectionStaysVisibleWhenTheFocusLeaves) {
  ASSERT_TRUE(window().SetText(Id("EDIT01"), "abcdef").ok());
  FocusByMouse("EDIT01");
  // Three characters from position 1 of "abcdef", which is "bcd".
  Edit("EDIT01")->setSelection(1, 3);
  Key(window(), Qt::Key_Tab);
  ASSERT_EQ(FocusName(window()), "EDIT02");
  EXPECT_EQ(Edit("EDIT01")->selectedText(), QStringLiteral("bcd"));
  EXPECT_TRUE(ShowsSelection(W("EDIT01")));

  ASSERT_TRUE(window().SetText(Id("ADDLIST"), "line one\r\nline two").ok());
  FocusByMouse("ADDLIST");
  QTextCursor cursor = List()->textCursor();
  // The first line has eight characters and its break counts as one position, so the second line
  // starts at 9. Positions 2 to 12 therefore select "ne one", the break and "lin", a selection
  // that spans two lines.
  cursor.setPosition(2);
  cursor.setPosition(12, QTextCursor::KeepAnchor);
  List()->setTextCursor(cursor);
  Key(window(), Qt::Key_Tab);
  ASSERT_EQ(FocusName(window()), "EDIT01");
  EXPECT_TRUE(List()->textCursor().hasSelection());
  // A QPlainTextEdit draws its text on the viewport, so that is the widget to look at.
  EXPECT_TRUE(ShowsSelection(List()->viewport()));

  // Nor does the window's becoming active again take it away.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QCoreApplication::processEvents();
  EXPECT_EQ(Edit("EDIT01")->selectedText(), QStringLiteral("bcd"));
  EXPECT_TRUE(List()->textCursor().hasSelection());
}

// --- the result list ----------------------------------------------------------------

TEST_F(QtWindowTest, ResultListShowsProgramTextWholeAndReadsItBack) {
  const ControlId list = Id("ADDLIST");
  // The pair 0x85 0x40 has no character and shows as U+FFFD, yet GetText must return the two
  // bytes. CR LF shows as one line break and is read back as two bytes.
  const std::string lines = Sjis("東京都　山田") + "\r\n" +
                            "a\x85\x40"
                            "b\r\n\r\n" +
                            Sjis("完了") + "\r\n";
  ASSERT_TRUE(window().SetText(list, lines).ok());
  EXPECT_EQ(List()->toPlainText(), U("東京都　山田\na\uFFFDb\n\n完了\n"));
  EXPECT_EQ(window().GetText(list), lines);

  std::string big;
  // Each line is 98 letters and CR LF, 100 bytes, so the text is 100000 bytes long and far above
  // the typing limit. The last break opens an empty line, which makes 1001 blocks.
  for (int i = 0; i < 1000; ++i) big += std::string(98, 'x') + "\r\n";
  ASSERT_TRUE(window().SetText(list, big).ok());
  EXPECT_EQ(List()->blockCount(), 1001);
  EXPECT_EQ(Area()->ByteLength(), big.size());
  EXPECT_EQ(window().GetText(list), big);
}

TEST_F(QtWindowTest, ResultListTypingStopsAt32767BytesWithLineBreaksAsCrLf) {
  const ControlId list = Id("ADDLIST");
  // Leaves room for exactly one line break, which is a single character in the editor but two
  // bytes in the count. Counting it as one would let the "y" below through.
  ASSERT_TRUE(window().SetText(list, std::string(32765, 'x')).ok());
  FocusByMouse("ADDLIST");
  List()->moveCursor(QTextCursor::End);
  Key(window(), Qt::Key_Return);  // CR LF: 32767
  EXPECT_EQ(List()->blockCount(), 2);
  Type(window(), QStringLiteral("y"));
  Key(window(), Qt::Key_Return);
  EXPECT_EQ(Area()->ByteLength(), 32767u);
  EXPECT_EQ(window().GetText(list), std::string(32765, 'x') + "\r\n");
  // Removes one position in the editor and frees two bytes, back to 32765. That is just enough for
  // 東, after which a pasted "z" has no room.
  Key(window(), Qt::Key_Backspace);
  EXPECT_EQ(Area()->ByteLength(), 32765u);
  Type(window(), U("東"));
  EXPECT_EQ(Area()->ByteLength(), 32767u);
  QGuiApplication::clipboard()->setText(QStringLiteral("z"));
  Key(window(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Area()->ByteLength(), 32767u);
  EXPECT_TRUE(events_.empty());  // Enter in the list is a new line, nothing else
}

TEST_F(QtWindowTest, ResultListRefusesWhatCp932Lacks) {
  ASSERT_TRUE(window().SetText(Id("ADDLIST"), "").ok());
  FocusByMouse("ADDLIST");
  // Typed characters are judged one by one, unlike a paste: the emoji and é drop out and the two
  // others stay.
  Type(window(), U("a😀é東"));
  EXPECT_EQ(List()->toPlainText(), U("a東"));
}

TEST_F(QtWindowTest, MarkedWordsStayUntilTheListChanges) {
  const ControlId list = Id("ADDLIST");
  const std::string text = Sjis("山田太郎　東京都山田町") + "\r\n" + Sjis("山田花子") + "\r\n\r\n" +
                           Sjis("***** 検索完了（ 2件）") + "\r\n";
  const std::vector<std::string> words = {Sjis("山田"), "", "", Sjis("東京"), "", ""};
  ASSERT_TRUE(window().SetText(list, text).ok());
  // Words are matched within the first two lines only, and the empty entries match nothing. The
  // count is given by the caller because the text ends with a blank line and a summary that are
  // not results.
  window().MarkWords(list, words, 2);
  EXPECT_EQ(window().GetText(list), text);  // the text itself is unchanged
  std::vector<QString> marked;
  for (const QTextEdit::ExtraSelection& s : List()->extraSelections()) {
    marked.push_back(s.cursor.selectedText());
  }
  // In the order of the text.
  EXPECT_EQ(marked, (std::vector<QString>{U("山田"), U("東京"), U("山田"), U("山田")}));

  // Typing in the list removes them.
  FocusByMouse("ADDLIST");
  Type(window(), QStringLiteral("x"));
  // The marks may go when the change is handled by the event loop rather than during the key
  // press, so the test waits for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return List()->extraSelections().isEmpty(); }));

  // So does the next text, the same text too.
  ASSERT_TRUE(window().SetText(list, text).ok());
  window().MarkWords(list, words, 2);
  ASSERT_EQ(List()->extraSelections().size(), 4);
  // Setting identical text still counts as a new text. Comparing old and new to save work would
  // leave stale marks here.
  ASSERT_TRUE(window().SetText(list, text).ok());
  EXPECT_TRUE(List()->extraSelections().isEmpty());

  // Marks set after the text stay once its change has been reported; only
  // the lines asked for are marked.
  ASSERT_TRUE(window().SetText(list, text).ok());
  window().MarkWords(list, words, 1);
  // Handles events still pending from SetText. If its change report arrived late and cleared the
  // marks, those set just before would vanish.
  QCoreApplication::processEvents();
  EXPECT_EQ(List()->extraSelections().size(), 3);

  // Other controls take no marks.
  window().MarkWords(Id("EDIT01"), words, 2);
  window().MarkWords(kNoControl, words, 2);
  EXPECT_EQ(List()->extraSelections().size(), 3);
}

// A full list carries the highlight on the lines on screen, wherever it is
// scrolled to, and loses it for good with a change of the text.
TEST_F(QtWindowTest, HighlightFollowsTheScrolling) {
  const ControlId list = Id("ADDLIST");
  std::string text;
  for (int i = 0; i < 300; ++i) text += Sjis("山田　") + std::to_string(i) + "\r\n";
  text += "\r\n" + Sjis("***** 検索完了（ 300件）") + "\r\n";
  const std::vector<std::string> words = {Sjis("山田"), "", "", "", "", ""};
  ASSERT_TRUE(window().SetText(list, text).ok());
  window().MarkWords(list, words, 300);
  // Returns the line number of each mark in the order the list holds them, and checks on the way
  // that it covers exactly the word.
  auto marked_lines = [&] {
    std::vector<int> lines;
    for (const QTextEdit::ExtraSelection& s : List()->extraSelections()) {
      EXPECT_EQ(s.cursor.selectedText(), U("山田"));
      lines.push_back(s.cursor.blockNumber());
    }
    return lines;
  };
  std::vector<int> lines = marked_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), 0);
  EXPECT_LT(lines.size(), 100u);  // the lines on screen, not all 300

  QScrollBar* bar = List()->verticalScrollBar();
  // The marks are read right after scrolling, without running the event loop, so they have to be
  // renewed as part of the scroll itself.
  bar->setValue(bar->maximum());
  lines = marked_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), 299);  // the last hit; the summary line is not one

  FocusByMouse("ADDLIST");
  Type(window(), QStringLiteral("x"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return List()->extraSelections().isEmpty(); }));
  // Scrolling is what renews the marks, so after a change it must not bring them back from the
  // words remembered earlier.
  bar->setValue(0);
  EXPECT_TRUE(List()->extraSelections().isEmpty());
}

// Long lines carry the highlight on the part of them in view: every character
// on screen is marked exactly when an occurrence of a word covers it (all
// occurrences, overlapping ones too, in the first `lines` lines), and no
// selection lies beyond the view by more than the longest word. One selection
// per run of marked characters. So the work of marking follows the screen,
// not the length of the lines or their number.
TEST_F(QtWindowTest, HighlightCoversWhatIsInViewOfLongLines) {
  struct Case {
    const char* name;
    std::vector<QString> lines;
    std::vector<QString> words;  // up to six; empty ones mark nothing
    int64_t marked_lines;
  };
  // A fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(10);
  std::vector<QString> random_lines;
  const QString alphabet = U("山xあい");
  for (int i = 0; i < 60; ++i) {
    QString line;
    // Lines are 0 to 2499 characters long, drawn from four characters. So few make the words below
    // occur often and overlap, and the shorter lines end to the left of the view once it is
    // scrolled right.
    for (int n = static_cast<int>(rng() % 2500); n > 0; --n) line += alphabet[rng() % 4];
    random_lines.push_back(line);
  }
  // The first case has 2000 hits in a line that touch and must form one run. The second has 1000
  // hits that never touch, so each is its own selection. The third overlaps words, among them ああ
  // within あああ, includes an empty word, and marks only 45 of its 60 lines.
  const std::vector<Case> cases = {
      {"made of the word", std::vector<QString>(60, U("山").repeated(2000)), {U("山")}, 60},
      {"every other character", std::vector<QString>(60, U("山x").repeated(1000)), {U("山")}, 60},
      {"overlapping words, first 45 lines",
       random_lines,
       {U("ああ"), QString(), U("xあ"), U("山"), U("あいあ")},
       45},
  };
  QScrollBar* vbar = List()->verticalScrollBar();
  QScrollBar* hbar = List()->horizontalScrollBar();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString shown;
    for (const QString& line : c.lines) shown += line + u'\n';
    std::string text;
    ASSERT_TRUE(ToSjis(shown, &text));
    std::vector<std::string> words;
    qsizetype longest = 0;
    for (const QString& w : c.words) {
      words.emplace_back();
      ASSERT_TRUE(ToSjis(w, &words.back()));
      // The longest word sets how far a selection may reach past the view, since an occurrence cut
      // by the edge of the view may still be marked in full.
      longest = std::max(longest, w.size());
    }
    ASSERT_TRUE(window().SetText(Id("ADDLIST"), text).ok());
    window().MarkWords(Id("ADDLIST"), words, c.marked_lines);
    QCoreApplication::processEvents();
    const int view_width = List()->viewport()->width();
    const int view_height = List()->viewport()->height();

    // Fractions of the two scroll ranges: the start, the middle, the far right of the first lines,
    // and the far end of both.
    for (const auto& [v, h] : {std::pair{0.0, 0.0}, {0.5, 0.5}, {0.0, 1.0}, {1.0, 1.0}}) {
      vbar->setValue(static_cast<int>(vbar->maximum() * v));
      hbar->setValue(static_cast<int>(hbar->maximum() * h));
      SCOPED_TRACE(
          QStringLiteral("scrolled to %1, %2").arg(vbar->value()).arg(hbar->value()).toStdString());
      // The characters in view of each line on screen, [first, last): those
      // whose left edge is left of the view's right edge and whose right
      // edge is right of its left edge. The edges grow along the line.
      struct InView {
        qsizetype first = 0, last = 0;
      };
      std::map<int, InView> on_screen;
      for (QTextBlock block = List()->document()->firstBlock(); block.isValid();
           block = block.next()) {
        // A cursor of its own, used to measure. Moving it leaves the editor's cursor, and with it
        // the scroll position, alone.
        QTextCursor at(block);
        const QRect top = List()->cursorRect(at);
        // cursorRect() is in viewport coordinates, so a line counts as on screen when some part of
        // its height lies between 0 and the view's height.
        if (top.bottom() < 0 || top.top() >= view_height) continue;
        auto edge = [&](qsizetype i) {
          at.setPosition(block.position() + static_cast<int>(i));
          return List()->cursorRect(at).left();
        };
        // The first position whose edge passes, or one past the line's end.
        const qsizetype length = block.length() - 1;
        // Binary search for the first position whose edge satisfies the condition. It relies on
        // the edges growing along the line, so once a position passes, the later ones do too. It
        // saves measuring up to 2500 positions for each line.
        auto first_past = [&](auto passes) {
          qsizetype low = 0, high = length;
          while (low < high) {
            const qsizetype mid = (low + high) / 2;
            if (passes(edge(mid))) {
              high = mid;
            } else {
              low = mid + 1;
            }
          }
          return passes(edge(low)) ? low : length + 1;
        };
        InView in_view;
        // Character i reaches from edge i to edge i + 1, so the one before the first edge right of
        // 0 is the first in view. If edge 0 is already right of 0, the search gives 0 and the
        // subtraction -1, hence the clamp. A line wholly to the left gives length for both ends,
        // an empty range.
        in_view.first = std::max<qsizetype>(0, first_past([](int x) { return x > 0; }) - 1);
        in_view.last = std::min(length, first_past([&](int x) { return x >= view_width; }));
        on_screen[block.blockNumber()] = in_view;
      }
      ASSERT_FALSE(on_screen.empty());

      std::map<int, std::vector<bool>> marked;
      std::map<int, qsizetype> last_end;
      for (const QTextEdit::ExtraSelection& s : List()->extraSelections()) {
        const QTextBlock block = s.cursor.block();
        const int number = block.blockNumber();
        ASSERT_TRUE(on_screen.count(number))
            << "a selection on line " << number << ", not on screen";
        const InView in_view = on_screen[number];
        // Selections carry positions in the whole document; subtracting the block's start makes
        // them offsets in the line, comparable with in_view.
        const qsizetype start = s.cursor.selectionStart() - block.position();
        const qsizetype end = s.cursor.selectionEnd() - block.position();
        ASSERT_GE(start, in_view.first - longest - 1) << "line " << number;
        ASSERT_LE(end, in_view.last + longest + 1) << "line " << number;
        // Each selection must start strictly after the previous one on its line ended. A start of
        // 3 after an end of 3 fails, since touching runs belong together. The first selection is
        // compared with -1, so one that starts at 0 passes.
        ASSERT_GT(start, last_end.count(number) ? last_end[number] : -1)
            << "line " << number << ": runs that touch in more than one selection";
        last_end[number] = end;
        std::vector<bool>& m = marked[number];
        m.resize(static_cast<size_t>(block.length()));
        for (qsizetype i = start; i < end; ++i) m[static_cast<size_t>(i)] = true;
      }

      for (const auto& [number, in_view] : on_screen) {
        // The block after the last line break is empty.
        const QString line = static_cast<size_t>(number) < c.lines.size()
                                 ? c.lines[static_cast<size_t>(number)]
                                 : QString();
        std::vector<bool> expected(static_cast<size_t>(line.size()));
        for (const QString& w : c.words) {
          if (w.isEmpty() || number >= c.marked_lines) continue;
          // Searching again from at + 1, and not from the end of the hit, finds overlapping
          // occurrences: ああ in あああ is found at 0 and at 1, and all three characters are expected
          // to be marked.
          for (qsizetype at = line.indexOf(w); at >= 0; at = line.indexOf(w, at + 1)) {
            for (qsizetype i = at; i < at + w.size(); ++i) expected[static_cast<size_t>(i)] = true;
          }
        }
        // A line without selections has no entry yet. The lookup makes an empty one, and resizing
        // fills it with false, so an unmarked line is compared like the others.
        std::vector<bool> got = marked[number];
        got.resize(static_cast<size_t>(line.size()));
        // Characters outside the view are not compared, because whether they are marked is left
        // open within the limits checked above.
        for (qsizetype i = in_view.first; i < in_view.last; ++i) {
          ASSERT_EQ(got[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
              << "line " << number << ", character " << i;
        }
      }
    }
    // Puts the view back at the start, so the next case does not begin from this one's scroll
    // position.
    vbar->setValue(0);
    hbar->setValue(0);
  }
}

// --- keyboard -----------------------------------------------------------------------

TEST_F(QtWindowTest, ActivationPutsTheFocusOnTheWindowItself) {
  EXPECT_EQ(FocusName(window()), "(window)");
  // Moves the focus off the window first. Otherwise the check at the end would pass even if
  // activation did nothing to the focus.
  FocusByMouse("EDIT03");
  ASSERT_EQ(FocusName(window()), "EDIT03");
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  EXPECT_EQ(FocusName(window()), "(window)");
}

TEST_F(QtWindowTest, TabRunsOverTheTabStopsInCreationOrderAndWraps) {
  const std::vector<std::string> cycle = TabCycle();
  ASSERT_EQ(cycle.size(), 54u);
  std::vector<std::string> seen;
  // One press more than there are stops, so the 55th shows the wrap. The first press starts from
  // the window itself and has to land on EDIT01.
  for (size_t i = 0; i <= cycle.size(); ++i) {
    Key(window(), Qt::Key_Tab);
    seen.push_back(FocusName(window()));
  }
  std::vector<std::string> expected = cycle;
  expected.push_back("EDIT01");
  EXPECT_EQ(seen, expected);
}

TEST_F(QtWindowTest, ShiftTabRunsBackwardsFromTheLastTabStop) {
  const std::vector<std::string> cycle = TabCycle();
  std::vector<std::string> seen;
  for (size_t i = 0; i <= cycle.size(); ++i) {
    // Qt reports Shift and Tab together as Key_Backtab with the Shift modifier still set. The case
    // of Key_Tab with Shift is tried separately at the end.
    Key(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    seen.push_back(FocusName(window()));
  }
  std::vector<std::string> expected(cycle.rbegin(), cycle.rend());
  expected.push_back("CHECK48");
  EXPECT_EQ(seen, expected);
  // Shift with the Tab key itself goes back too.
  Key(window(), Qt::Key_Tab);
  Key(window(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(FocusName(window()), "CHECK48");
}

TEST_F(QtWindowTest, TabFromControlsOutsideTheCycleGoesOnInCreationOrder) {
  // A control without a tab stop still has a place in the creation order, and Tab goes on from
  // there. BUTTON_CLS3 lies between EDIT06 and CHECK01, so it leads to either depending on the
  // direction, while Tab from EDIT06 steps over it.
  const struct {
    const char* from;
    bool backwards;
    const char* to;
  } kCases[] = {
      {"BUTTON_EXEC", false, "EDIT01"},  {"BUTTON_EXEC", true, "CHECK48"},
      {"BUTTON_CLS3", false, "CHECK01"}, {"BUTTON_CLS3", true, "EDIT06"},
      {"ADDLIST", false, "EDIT01"},      {"ADDLIST", true, "CHECK48"},
      {"BUTTON_CLS2", false, "EDIT01"},  {"EDIT06", false, "CHECK01"},
      {"CHECK01", false, "CHECK02"},     {"CHECK02", false, "CHECK05"},
  };
  for (const auto& c : kCases) {
    FocusByMouse(c.from);
    ASSERT_EQ(FocusName(window()), c.from);
    if (c.backwards) {
      Key(window(), Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
      Key(window(), Qt::Key_Tab);
    }
    EXPECT_EQ(FocusName(window()), c.to) << c.from << (c.backwards ? " back" : "");
  }
  EXPECT_EQ(List()->toPlainText(), QString());  // Tab typed nothing into the list
}

TEST_F(QtWindowTest, TabSkipsDisabledAndHiddenControls) {
  W("EDIT02")->setEnabled(false);
  W("EDIT03")->hide();
  FocusByMouse("EDIT01");
  Key(window(), Qt::Key_Tab);
  EXPECT_EQ(FocusName(window()), "EDIT04");
  Key(window(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(FocusName(window()), "EDIT01");
}

TEST_F(QtWindowTest, HeldTabMovesTheFocusOnce) {
  QWindow* handle = window().windowHandle();
  // The last argument marks a key event as automatic repeat. The first press moves the focus from
  // the window to EDIT01, and the five repeats must leave it there, or a held key would race
  // through the controls.
  QTest::simulateEvent(handle, true, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), false);
  for (int i = 0; i < 5; ++i) {
    QTest::simulateEvent(handle, true, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), true);
  }
  QTest::simulateEvent(handle, false, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), false);
  EXPECT_EQ(FocusName(window()), "EDIT01");
}

TEST_F(QtWindowTest, CtrlTabTypesATabIntoEditBoxes) {
  FocusByMouse("EDIT02");
  Type(window(), QStringLiteral("a"));
  // Plain Tab moves the focus, so this is how a tab character gets into a word box or the list.
  // The letters typed around it show that the focus stayed.
  Key(window(), Qt::Key_Tab, Qt::ControlModifier);
  Type(window(), QStringLiteral("b"));
  EXPECT_EQ(FocusName(window()), "EDIT02");
  EXPECT_EQ(window().GetText(Id("EDIT02")), "a\tb");

  ASSERT_TRUE(window().SetText(Id("ADDLIST"), "").ok());
  FocusByMouse("ADDLIST");
  Key(window(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(FocusName(window()), "ADDLIST");
  EXPECT_EQ(List()->toPlainText(), QStringLiteral("\t"));

  // Elsewhere Ctrl+Tab moves the focus as Tab does.
  FocusByMouse("CHECK01");
  Key(window(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(FocusName(window()), "CHECK02");
}

TEST_F(QtWindowTest, EnterOrSpaceOnACheckBoxPressesOnKeyDownAndTogglesOnRelease) {
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    auto* check = static_cast<QCheckBox*>(W("CHECK05"));
    FocusByMouse("CHECK05");
    const bool before = check->isChecked();
    // Events pile up across the three keys, so each round starts with an empty log. The box's
    // state is carried on instead, going on, off and on again.
    events_.clear();
    QTest::keyPress(window().windowHandle(), key);
    EXPECT_TRUE(check->isDown()) << key;
    EXPECT_EQ(check->isChecked(), before) << key;
    QTest::keyRelease(window().windowHandle(), key);
    EXPECT_FALSE(check->isDown()) << key;
    EXPECT_EQ(check->isChecked(), !before) << key;
    // The event ends in _ON for the round that unchecks the box too. It reports the click and not
    // the new state, which has to be read with GetCheck.
    EXPECT_EQ(events_, std::vector<std::string>{"CHECK05_ON"}) << key;
  }
}

TEST_F(QtWindowTest, EnterOrSpaceOnAFocusedButtonClicksOnRelease) {
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    QTest::mouseClick(W("BUTTON_CLS1"), Qt::LeftButton);  // buttons take the focus by mouse
    ASSERT_EQ(FocusName(window()), "BUTTON_CLS1");
    // The click that gave the button the focus raised an event of its own, which must not be taken
    // for one from the key.
    events_.clear();
    QTest::keyPress(window().windowHandle(), key);
    EXPECT_TRUE(Button("BUTTON_CLS1")->isDown()) << key;
    EXPECT_TRUE(events_.empty()) << key;
    QTest::keyRelease(window().windowHandle(), key);
    EXPECT_EQ(events_, std::vector<std::string>{"BUTTON_CLS1_ON"}) << key;
  }
}

TEST_F(QtWindowTest, EnterInAWordBoxIsNoClick) {
  FocusByMouse("EDIT01");
  Type(window(), QStringLiteral("abc"));
  Key(window(), Qt::Key_Return);
  // Return leaves the text alone, while Space is an ordinary character here and adds the blank
  // expected at the end.
  Key(window(), Qt::Key_Space);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(window().GetText(Id("EDIT01")), "abc ");
}

TEST_F(QtWindowTest, ArrowKeysDoNotMoveTheFocusBetweenCheckBoxes) {
  FocusByMouse("CHECK01");
  // By default Qt's buttons use the arrow keys to pass the focus to a neighbouring button, so the
  // check boxes have to suppress that.
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}) {
    Key(window(), key);
    EXPECT_EQ(FocusName(window()), "CHECK01") << key;
  }
}

TEST_F(QtWindowTest, MouseClicksRaiseOnForButtonsAndCheckBoxes) {
  QTest::mouseClick(W("BUTTON_EXEC"), Qt::LeftButton);
  QTest::mouseClick(W("CHECK13"), Qt::LeftButton);
  EXPECT_EQ(events_, (std::vector<std::string>{"BUTTON_EXEC_ON", "CHECK13_ON"}));
  EXPECT_EQ(window().GetCheck(Id("CHECK13")), 1);
  // The second click takes the focus over from the button clicked before it.
  EXPECT_EQ(FocusName(window()), "CHECK13");
}

// --- the copy command ----------------------------------------------------------------

void ExpectWhiteImageOf(const QSize& size) {
  // The size must match exactly, while the colour is sampled at every seventh pixel in both
  // directions. White is expected over the whole area, also where controls with text lie, so this
  // is no screenshot of them.
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.size(), size);
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      ASSERT_EQ(image.pixelColor(x, y), QColor(255, 255, 255)) << x << "," << y;
    }
  }
}

TEST_F(QtWindowTest, AltYPutsAWhiteImageOfTheClientAreaOnTheClipboard) {
  // Empties the clipboard so that an image left there earlier cannot pass for the new one.
  QGuiApplication::clipboard()->clear();
  FocusByMouse("EDIT01");  // typing keys do not hide the command
  Key(window(), Qt::Key_Y, Qt::AltModifier);
  ExpectWhiteImageOf(window().size());
  // Alt+Y must run the command without also typing a y into the word box that has the focus.
  EXPECT_EQ(window().GetText(Id("EDIT01")), "");

  // A second size shows that the image is measured when the command runs and not once at the
  // start.
  window().resize(700, 500);
  QCoreApplication::processEvents();
  Key(window(), Qt::Key_Y, Qt::AltModifier);
  ExpectWhiteImageOf(QSize(700, 500));
}

TEST_F(QtWindowTest, ContextMenuOfTheEmptyAreaOffersCopy) {
  QGuiApplication::clipboard()->clear();
  QString offered;
  // Opening the menu blocks until it is closed, so the click is queued beforehand and runs inside
  // the menu's own event loop. The locals it captures are still alive, because the event is sent
  // from this function.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* copy = menu->actions().front();
    offered = copy->text();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
  });
  const QPoint empty(630, 100);
  // Makes sure the point really is empty, so that a change of the layout fails here and not as a
  // missing menu.
  ASSERT_EQ(window().childAt(empty), nullptr);
  QContextMenuEvent event(QContextMenuEvent::Mouse, empty, window().mapToGlobal(empty));
  QApplication::sendEvent(&window(), &event);
  EXPECT_EQ(offered, FromSjis(Sjis("コピー(&Y)")));
  ExpectWhiteImageOf(window().size());

  // Not over a control.
  const QPoint label = W("TEXT1")->geometry().center();
  QContextMenuEvent on_label(QContextMenuEvent::Mouse, label, window().mapToGlobal(label));
  QApplication::sendEvent(&window(), &on_label);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// --- message boxes --------------------------------------------------------------------

TEST_F(QtWindowTest, MessageBoxesAreOwnedModalAndAnsweredByTheirButtons) {
  const std::string title = Sjis("確認ボックス");
  const std::string ask =
      Sjis("全国を選択しています、処理に数分～十数分掛かります。") + "\r" + Sjis("続行しますか？");
  // Escape stands for the negative answer: No on a Yes/No box and OK on a box that has nothing
  // else. The text with a question is asked three times, to be answered by Yes, by No and by
  // Escape.
  const struct {
    MessageButtons buttons;
    MessageIcon icon;
    std::string text;
    QMessageBox::Icon shown_icon;
    QMessageBox::StandardButton press;  // NoButton: Escape
    MessageAnswer answer;
  } kCases[] = {
      {MessageButtons::kOk, MessageIcon::kWarning, Sjis("検索ワードがありません"),
       QMessageBox::Warning, QMessageBox::Ok, MessageAnswer::kOk},
      {MessageButtons::kOk, MessageIcon::kNone, Sjis("検索完了"), QMessageBox::NoIcon,
       QMessageBox::Ok, MessageAnswer::kOk},
      {MessageButtons::kOk, MessageIcon::kError, Sjis("データ異常（検索処理を終了します）"),
       QMessageBox::Critical, QMessageBox::NoButton, MessageAnswer::kOk},
      {MessageButtons::kYesNo, MessageIcon::kInformation, ask, QMessageBox::Information,
       QMessageBox::Yes, MessageAnswer::kYes},
      {MessageButtons::kYesNo, MessageIcon::kInformation, ask, QMessageBox::Information,
       QMessageBox::No, MessageAnswer::kNo},
      {MessageButtons::kYesNo, MessageIcon::kInformation, ask, QMessageBox::Information,
       QMessageBox::NoButton, MessageAnswer::kNo},
  };
  for (const auto& c : kCases) {
    int shown = 0;
    // Called while the box is open and ShowMessage is waiting. The hook has to end the box, or the
    // call would not return. Counting the calls shows that it ran exactly once.
    window().SetMessageHook([&](QMessageBox* box) {
      ++shown;
      EXPECT_EQ(box->parentWidget(), &window());
      EXPECT_EQ(box->windowModality(), Qt::WindowModal);
      EXPECT_TRUE(box->isVisible());
      EXPECT_EQ(box->windowTitle(), U("確認ボックス"));
      std::string text;
      EXPECT_TRUE(ToSjis(box->text(), &text));
      std::string expected = c.text;
      // Replacing single bytes cannot split a character, because the second byte of a Shift-JIS
      // pair is 0x40 or higher and so never equals CR.
      for (char& ch : expected) ch = ch == '\r' ? '\n' : ch;  // the lone CR breaks the line
      EXPECT_EQ(text, expected);
      EXPECT_EQ(box->icon(), c.shown_icon);
      const auto buttons = c.buttons == MessageButtons::kYesNo
                               ? (QMessageBox::Yes | QMessageBox::No)
                               : QMessageBox::StandardButtons(QMessageBox::Ok);
      EXPECT_EQ(box->standardButtons(), buttons);
      if (c.press == QMessageBox::NoButton) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        QTest::mouseClick(box->button(c.press), Qt::LeftButton);
      }
    });
    EXPECT_EQ(window().ShowMessage(title, c.text, c.buttons, c.icon), c.answer);
    EXPECT_EQ(shown, 1);
  }
}

// Every box shows its whole text in the font it is drawn with: each line
// fits the width of the text's label, and the label is as high as the lines.
TEST_F(QtWindowTest, EveryBoxShowsItsWholeText) {
  // The expected line counts make sure that a break in the text really starts a new line.
  // FatalMessage builds its text from a status, and that has two lines as well.
  const struct {
    std::string text;
    MessageButtons buttons;
    MessageIcon icon;
    int lines;
  } kCases[] = {
      {Sjis("検索ワードがありません"), MessageButtons::kOk, MessageIcon::kWarning, 1},
      {Sjis("都道府県を選択していません"), MessageButtons::kOk, MessageIcon::kWarning, 1},
      {Sjis("全国を選択しています、処理に数分～十数分掛かります。") + "\r" + Sjis("続行しますか？"),
       MessageButtons::kYesNo, MessageIcon::kInformation, 2},
      {Sjis("検索完了"), MessageButtons::kOk, MessageIcon::kNone, 1},
      {Sjis("データ異常（検索処理を終了します）"), MessageButtons::kOk, MessageIcon::kError, 1},
      {FatalMessage(Status::Error(Reason::kNotFound, "EDIT07")), MessageButtons::kOk,
       MessageIcon::kWarning, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(SjisToUtf8(c.text));
    // The checks sit inside the hook, so without this flag the test would pass if no box had been
    // shown.
    bool checked = false;
    window().SetMessageHook([&](QMessageBox* box) {
      // Qt gives the label with a message box's main text this object name. Finding it by name
      // avoids mistaking the icon's label for it.
      const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      const QRect room = label->contentsRect();
      // Measured with the label's own font, since widths taken from another font would not tell
      // whether the drawn text fits.
      const QFontMetrics metrics(label->font());
      const QStringList lines = label->text().split(u'\n');
      EXPECT_EQ(lines.size(), c.lines);
      for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString();
      }
      EXPECT_GE(room.height(), static_cast<int>(lines.size()) * metrics.height());
      // The label lies whole inside the box.
      EXPECT_TRUE(box->rect().contains(label->geometry())) << label->geometry().width();
      checked = true;
      // Closes the box with a result directly, so boxes with and without a No button end in the
      // same way.
      box->done(QMessageBox::No);
    });
    window().ShowMessage(Sjis("確認ボックス"), c.text, c.buttons, c.icon);
    EXPECT_TRUE(checked);
  }
}

// A menu or button text in Japanese: no Latin letter outside its mnemonic
// ("(&U)") and its shortcut (after a tab). "OK" is Japanese usage too.
bool IsJapaneseText(QString text) {
  // For example, 元に戻す(&U) followed by a tab and Ctrl+Z loses the shortcut, then the mnemonic, and
  // leaves no Latin letter. An empty text counts as a failure, so a missing caption is noticed.
  text = text.section(u'\t', 0, 0);
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return !text.isEmpty() && (text == QStringLiteral("OK") ||
                             !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
}

// Collects the texts of a menu and, by calling itself, of its submenus. Separators and hidden
// actions are left out because they show no text.
std::vector<QString> ActionTexts(const QMenu* menu) {
  std::vector<QString> texts;
  for (const QAction* a : menu->actions()) {
    if (!a->isSeparator() && a->isVisible()) texts.push_back(a->text());
    if (a->menu() != nullptr) {
      for (const QString& t : ActionTexts(a->menu())) texts.push_back(t);
    }
  }
  return texts;
}

// The texts Qt draws itself are Japanese, whatever the locale the tests run
// under: the buttons of the boxes, the context menus of the boxes, the list
// and its scroll bar.
TEST_F(QtWindowTest, QtsOwnTextsAreJapanese) {
  std::vector<QString> buttons;
  window().SetMessageHook([&](QMessageBox* box) {
    for (const QAbstractButton* b : box->buttons()) buttons.push_back(b->text());
    box->done(QMessageBox::No);
  });
  window().ShowMessage("t", "x", MessageButtons::kYesNo, MessageIcon::kInformation);
  window().ShowMessage("t", "x", MessageButtons::kOk, MessageIcon::kNone);
  // The order of the buttons depends on the platform's style, so they are sorted by character
  // code, which puts the Latin OK before the two kana texts.
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<QString>{QStringLiteral("OK"), U("いいえ(&N)"), U("はい(&Y)")}))
      << "Qt's Japanese translations (qt6-translations-l10n) are missing";

  std::vector<std::pair<std::string, std::vector<QString>>> menus;
  {
    // The caller owns the menu this function creates, so it is held in a unique_ptr and deleted at
    // the end of the block.
    std::unique_ptr<QMenu> menu(Edit("EDIT01")->createStandardContextMenu());
    menus.emplace_back("EDIT01", ActionTexts(menu.get()));
  }
  {
    std::unique_ptr<QMenu> menu(List()->createStandardContextMenu());
    menus.emplace_back("ADDLIST", ActionTexts(menu.get()));
  }
  // The scroll bar builds its menu when asked.
  QScrollBar* bar = List()->verticalScrollBar();
  std::vector<QString> bar_texts;
  // As with the window's own menu, the scroll bar's blocks while open, so reading and closing it
  // is queued first. If no menu appears, the texts stay empty and the minimum count below fails.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      bar_texts = ActionTexts(menu);
      menu->close();
    }
  });
  QContextMenuEvent on_bar(QContextMenuEvent::Mouse, QPoint(2, 20),
                           bar->mapToGlobal(QPoint(2, 20)));
  QApplication::sendEvent(bar, &on_bar);
  menus.emplace_back("scroll bar", bar_texts);
  for (const auto& [name, texts] : menus) {
    // Without a minimum an empty menu would pass, since the loop after it would have nothing to
    // check.
    EXPECT_GE(texts.size(), 5u) << name;
    for (const QString& t : texts)
      EXPECT_TRUE(IsJapaneseText(t)) << name << ": " << t.toStdString();
  }
}

TEST_F(QtWindowTest, MoveToPlacesTheOuterCornerAndKeepsTheSize) {
  const QSize size = window().size();
  window().MoveTo(100, 100);
  QCoreApplication::processEvents();
  // pos() includes the window frame and size() does not, so this compares the outer corner with
  // the target while the client area keeps its size.
  EXPECT_EQ(window().pos(), QPoint(100, 100));
  EXPECT_EQ(window().size(), size);
  EXPECT_TRUE(window().isActiveWindow());
}

}  // namespace
}  // namespace tesora
