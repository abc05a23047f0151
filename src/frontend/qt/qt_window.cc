#include "frontend/qt/qt_window.h"

#include <QWindow>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMargins>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "frontend/qt/app_icon.h"
#include "frontend/qt/qt_controls.h"
#include "frontend/qt/qt_text.h"

namespace tesora {
namespace {

QColor ColorOf(Rgb rgb) {
  return QColor(rgb.r, rgb.g, rgb.b);
}

// The control face of the definition is a Windows font. Where it is not
// installed, a Japanese proportional gothic face takes its place: the first of
// these that the system has (IPAPGothic comes with fonts-ipafont-gothic, which
// the setup installs).
void InstallFontSubstitutes(const WindowDef& def) {
  static const QStringList kSubstitutes = {
      QStringLiteral("IPAPGothic"),       QStringLiteral("IPA Pゴシック"),
      QStringLiteral("VL PGothic"),       QStringLiteral("TakaoPGothic"),
      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic"),
  };
  for (const ControlDef& c : def.controls) {
    const QString face = FromSjis(c.font.face);
    if (QFont::substitutes(face).isEmpty()) QFont::insertSubstitutions(face, kSubstitutes);
  }
}

// The font as the definition records it, in points; the start-up step gives
// every control its pixel height.
QFont FontOf(const FontDef& f) {
  QFont font(FromSjis(f.face));
  font.setPointSize(f.point_size);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strike_out);
  return font;
}

// Text and background of a control, in the roles its kind paints with: labels
// and check boxes with WindowText on Window, push buttons with ButtonText on
// Button, edit boxes with Text on Base. An edit box without the focus draws
// its selection in the inactive colours: the active ones where the selection
// stays visible, the box's own where it is hidden.
void ApplyColors(QWidget* widget, const ControlDef& c) {
  QPalette pal = widget->palette();
  const QColor text = ColorOf(c.text_color);
  const QColor back = ColorOf(c.background);
  switch (c.kind) {
    case ControlKind::kLabel:
    case ControlKind::kCheckBox:
      pal.setColor(QPalette::WindowText, text);
      pal.setColor(QPalette::Window, back);
      pal.setColor(QPalette::Base, back);  // the check box's square
      // A check box fills its background in the Button role.
      widget->setBackgroundRole(QPalette::Window);
      widget->setAutoFillBackground(true);
      break;
    case ControlKind::kPushButton:
      pal.setColor(QPalette::ButtonText, text);
      pal.setColor(QPalette::Button, back);
      pal.setColor(QPalette::Window, back);
      widget->setAutoFillBackground(true);
      break;
    case ControlKind::kEdit:
    case ControlKind::kMultiLineEdit:
      pal.setColor(QPalette::Text, text);
      pal.setColor(QPalette::Base, back);
      if (c.hide_selection) {
        pal.setColor(QPalette::Inactive, QPalette::Highlight, back);
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
      } else {
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
          pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
        }
      }
      break;
  }
  widget->setPalette(pal);
}

// A message box shows a line break for CR LF, a lone CR or a lone LF.
QString MessageText(std::string_view sjis) {
  QString text = FromSjis(sjis);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// The window's icon: the picture of the desktop entry when the program has it
// compiled in and the toolkit can read SVG; the picture drawn by AppIcon
// otherwise, so that the window never goes without its own icon.
QIcon WindowIcon() {
  QImageReader svg(QStringLiteral(":/icons/tesora.svg"));
  svg.setScaledSize(QSize(kAppIconSize, kAppIconSize));
  const QImage image = svg.canRead() ? svg.read() : QImage();
  return QIcon(QPixmap::fromImage(image.isNull() ? AppIcon() : image));
}

// The frame as defined. The close box comes with the system menu, and a
// minimize or maximize box brings the title bar and the system menu it sits
// in (Qt adds them itself; the system the table was made for shows no box
// without them either).
Qt::WindowFlags FrameFlags(const WindowDef& def) {
  const bool boxes = def.minimize_box || def.maximize_box;
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (def.title_bar || boxes) flags |= Qt::WindowTitleHint;
  if (def.system_menu || boxes) flags |= Qt::WindowSystemMenuHint;
  if (def.system_menu) flags |= Qt::WindowCloseButtonHint;
  if (def.minimize_box) flags |= Qt::WindowMinimizeButtonHint;
  if (def.maximize_box) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

Qt::WindowState WindowStateOf(ShowState show) {
  switch (show) {
    case ShowState::kMinimized:
      return Qt::WindowMinimized;
    case ShowState::kMaximized:
      return Qt::WindowMaximized;
    case ShowState::kNormal:
      break;
  }
  return Qt::WindowNoState;
}

// Assistive technology sees the window as a window (a plain widget would be
// a "filler" to it), named by its title.
QAccessibleInterface* WindowAccessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String("QWidget")) return nullptr;
  auto* window = dynamic_cast<QtWindow*>(object);
  return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

QtWindow::QtWindow(const WindowDef& def)
    : QWidget(nullptr, FrameFlags(def)), def_(def), title_(def.title) {
  InstallFontSubstitutes(def_);
  static const bool accessible_factory = [] {
    QAccessible::installFactory(WindowAccessible);
    return true;
  }();
  (void)accessible_factory;
  setObjectName(QString::fromStdString(def_.name));
  SetTitle(def_.title);
  setWindowIcon(WindowIcon());
  // The window's own font, which it never draws with. Its controls have fonts
  // of their own, and the message boxes it owns, being windows, do not take
  // it over.
  setFont(FontOf(def_.font));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorOf(def_.background));
  setPalette(pal);
  setAutoFillBackground(true);
  // The focus goes to the window itself whenever it becomes active (event()).
  setFocusPolicy(Qt::NoFocus);
  Build();

  copy_action_ = new QAction(FromSjis(def_.copy_menu_item), this);
  copy_action_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Y));
  copy_action_->setShortcutContext(Qt::WindowShortcut);
  connect(copy_action_, &QAction::triggered, this, [this] { CopyClientArea(); });
  addAction(copy_action_);

  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setAlignment(Qt::AlignCenter);
  progress_->setFrameShape(QFrame::Box);
  progress_->setAutoFillBackground(true);
  progress_->setAttribute(Qt::WA_TransparentForMouseEvents);
  progress_->setFocusPolicy(Qt::NoFocus);
  progress_->setGeometry(168, 291, 312, 48);  // over the middle of the result area
  progress_->hide();

  // Until the window is on screen its frame is unknown: the client area
  // starts at the outer size and shrinks by the frame in FitOuterSize().
  FitOuterSize();
  move(def_.x, def_.y);  // the outer top-left corner, as defined
  setWindowState(WindowStateOf(def_.show));
}

QtWindow::~QtWindow() = default;

void QtWindow::Build() {
  controls_.reserve(def_.controls.size());
  for (size_t i = 0; i < def_.controls.size(); ++i) {
    const ControlDef& c = def_.controls[i];
    const ControlId id = static_cast<ControlId>(i);
    Control control;
    control.text = c.text;
    switch (c.kind) {
      case ControlKind::kPushButton: {
        auto* button = new KeyClicked<QPushButton>(this);
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setText(FromSjis(c.text));
        control.button = button;
        break;
      }
      case ControlKind::kCheckBox: {
        auto* check = new KeyClicked<QCheckBox>(this);
        check->setTristate(false);
        check->setText(FromSjis(c.text));
        check->setChecked(ReportedCheckState(c.initial_check) == kChecked);
        control.button = check;
        control.check = check;
        break;
      }
      case ControlKind::kEdit: {
        auto* word = new WordBox(c.text_limit, this);
        word->setFrame(c.border);
        word->SetKeepsSelection(!c.hide_selection);
        word->setReadOnly(c.read_only);
        word->SetProgramText(c.text);
        // Input goes through the system's input method. For a box whose own
        // state starts in hiragana (ImeMode::kHiraganaOn) Qt has no request:
        // no hint names a mode (ImhPreferLatin is the opposite, and Qt's ibus
        // plugin passes no hints on), and the frameworks keep one state per
        // application or window, not per box. What Qt allows: the input
        // method is enabled in every box; the rest is the input method's
        // setting (README).
        word->setAttribute(Qt::WA_InputMethodEnabled, true);
        word->setInputMethodHints(Qt::ImhNone);
        control.word = word;
        break;
      }
      case ControlKind::kMultiLineEdit: {
        auto* area = new ResultArea(c.text_limit, this);
        area->setLineWrapMode(c.word_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        area->setVerticalScrollBarPolicy(c.vertical_scroll_bar ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAsNeeded);
        // Without a horizontal scroll bar a long line still scrolls sideways
        // with the cursor.
        area->setHorizontalScrollBarPolicy(c.horizontal_scroll_bar ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
        area->setReadOnly(c.read_only);
        area->setFrameShape(c.border ? QFrame::StyledPanel : QFrame::NoFrame);
        area->setTabChangesFocus(false);
        area->SetProgramText(c.text);
        control.area = area;
        break;
      }
      case ControlKind::kLabel: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(FromSjis(c.text));
        label->setAlignment((c.alignment == Alignment::kCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
        label->setFrameShape(c.border ? QFrame::Box : QFrame::NoFrame);
        control.label = label;
        break;
      }
    }
    QWidget* w = control.word     ? static_cast<QWidget*>(control.word)
                 : control.area   ? static_cast<QWidget*>(control.area)
                 : control.button ? static_cast<QWidget*>(control.button)
                                  : static_cast<QWidget*>(control.label);
    control.widget = w;
    w->setObjectName(QString::fromStdString(c.name));
    // Without a name of its own a control is named by its text (Qt's own rule).
    if (!c.accessible_name.empty()) w->setAccessibleName(FromSjis(c.accessible_name));
    if (!c.accessible_description.empty()) {
      w->setAccessibleDescription(FromSjis(c.accessible_description));
    }
    w->setGeometry(c.x, c.y, c.w, c.h);
    w->setFont(FontOf(c.font));
    ApplyColors(w, c);
    if (control.area != nullptr) {
      // The scroll bar keeps the toolkit's colours.
      control.area->verticalScrollBar()->setPalette(QApplication::palette());
    }
    // Tab stops take the focus by Tab and by mouse; push buttons and the
    // result area by mouse only; labels never.
    if (c.tab_stop) {
      w->setFocusPolicy(Qt::StrongFocus);
    } else if (c.kind == ControlKind::kLabel) {
      w->setFocusPolicy(Qt::NoFocus);
    } else {
      w->setFocusPolicy(Qt::ClickFocus);
    }
    w->installEventFilter(this);
    if (control.button != nullptr) {
      connect(control.button, &QAbstractButton::clicked, this, [this, id] {
        if (sink_) sink_(id, "ON");
      });
    }
    controls_.push_back(std::move(control));
  }
}

QtWindow::Control* QtWindow::Find(ControlId id) {
  if (id < 0 || static_cast<size_t>(id) >= controls_.size()) return nullptr;
  return &controls_[static_cast<size_t>(id)];
}

QWidget* QtWindow::control(ControlId id) const {
  if (id < 0 || static_cast<size_t>(id) >= controls_.size()) return nullptr;
  return controls_[static_cast<size_t>(id)].widget;
}

ControlId QtWindow::IdOf(const QWidget* widget) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].widget == widget) return static_cast<ControlId>(i);
  }
  return kNoControl;
}

// --- WindowOps ------------------------------------------------------------------

ControlId QtWindow::FindControl(std::string_view name) {
  return FindInDefinition(def_, name);
}

Status QtWindow::SetFontHeight(ControlId id, double n) {
  QWidget* w = id == kWindowId ? this : control(id);
  const int pixels = RoundHalfEven(n);
  // Qt has no font of zero or fewer pixels.
  if (w == nullptr || pixels < 1) return Status::Error(Reason::kInvalidArgument);
  // Face, weight, italic, underline and strike-out stay as they are; the
  // pixel size is the height of the characters without internal leading, in
  // pixels at any resolution.
  QFont font = w->font();
  font.setPixelSize(pixels);
  w->setFont(font);
  w->update();
  return Status::Ok();
}

void QtWindow::SetTitle(std::string_view sjis) {
  title_.assign(sjis);
  setWindowTitle(FromSjis(sjis));
  // The name of the minimized window too (the task bar's, and the one that
  // assistive technology reads then).
  setWindowIconText(FromSjis(sjis));
}

Status QtWindow::SetText(ControlId id, std::string_view sjis) {
  if (id == kWindowId) {
    SetTitle(sjis);
    return Status::Ok();
  }
  Control* c = Find(id);
  if (c == nullptr) return Status::Error(Reason::kInvalidArgument);
  if (c->word != nullptr) {
    c->word->SetProgramText(sjis);
  } else if (c->area != nullptr) {
    c->area->SetProgramText(sjis);
  } else {
    c->text.assign(sjis);
    if (c->button != nullptr) c->button->setText(FromSjis(sjis));
    if (c->label != nullptr) c->label->setText(FromSjis(sjis));
  }
  return Status::Ok();
}

std::string QtWindow::GetText(ControlId id) {
  if (id == kWindowId) return title_;
  Control* c = Find(id);
  if (c == nullptr) return {};
  if (c->word != nullptr) return c->word->Bytes();
  if (c->area != nullptr) return c->area->Bytes();
  return c->text;
}

int QtWindow::GetCheck(ControlId id) {
  Control* c = Find(id);
  return (c != nullptr && c->check != nullptr && c->check->isChecked()) ? kChecked : kUnchecked;
}

Status QtWindow::SetCheck(ControlId id, int state) {
  Control* c = Find(id);
  if (c == nullptr || c->check == nullptr || state < kUnchecked || state > kIndeterminate) {
    return Status::Error(Reason::kInvalidArgument);
  }
  // setChecked raises no click.
  c->check->setChecked(ReportedCheckState(state) == kChecked);
  return Status::Ok();
}

MessageAnswer QtWindow::ShowMessage(std::string_view title, std::string_view text,
                                    MessageButtons buttons, MessageIcon icon) {
  const bool yes_no = buttons == MessageButtons::kYesNo;
  QMessageBox box(BoxIcon(icon), FromSjis(title), MessageText(text),
                  yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  // Wide enough for the title bar to show the title next to its buttons. The
  // width is a floor for the whole box, in the row of its buttons, and leaves
  // the text its natural size (a minimum width given to the text's label
  // would replace that size and cut the text).
  const int title_width = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 3 / 2 + 96;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(title_width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount() - 1, 0, 1, grid->columnCount());
  }
  // Yes is the default answer, as the first button of a Yes/No box; No
  // (Escape, or closing the box) is the answer that changes nothing.
  box.setDefaultButton(yes_no ? QMessageBox::Yes : QMessageBox::Ok);
  box.setEscapeButton(yes_no ? QMessageBox::No : QMessageBox::Ok);
  if (message_hook_) {
    QTimer::singleShot(0, &box, [this, &box] {
      if (message_hook_) message_hook_(&box);
    });
  }
  const int pressed = box.exec();
  // The window the box belonged to is active again once it is answered.
  if (isVisible()) activateWindow();
  if (!yes_no) return MessageAnswer::kOk;
  return pressed == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
}

void QtWindow::FitOuterSize() {
  // A maximized window has the screen's size, not its own.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QWindow* handle = windowHandle();
  const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
  const QSize client(std::max(1, def_.w - frame.left() - frame.right()),
                     std::max(1, def_.h - frame.top() - frame.bottom()));
  if (def_.sizing_border) {
    resize(client);
  } else {
    setFixedSize(client);  // without a sizing border the user cannot resize it
  }
}

void QtWindow::MoveTo(int x, int y) {
  // The outer corner, frame included. QWidget::move places the frame only
  // once the window manager has told Qt the frame's size; the window's own
  // frame position is right from the first moment.
  if (QWindow* handle = windowHandle()) {
    handle->setFramePosition(QPoint(x, y));
  } else {
    move(x, y);
  }
  raise();
  activateWindow();
}

void QtWindow::MarkWords(ControlId id, std::span<const std::string> words, int64_t lines) {
  Control* c = Find(id);
  if (c == nullptr || c->area == nullptr) return;
  std::vector<QString> shown;
  for (const std::string& w : words) shown.push_back(FromSjis(w));
  c->area->HighlightWords(lines, shown);
}

// --- the window's own command, progress -------------------------------------------

void QtWindow::CopyClientArea() {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(ColorOf(def_.background));
  QGuiApplication::clipboard()->setImage(image);
}

void QtWindow::ShowProgress(const QString& text) {
  progress_->setText(text);
  if (!progress_->isVisible()) {
    // The window's body font, as the result area has it by now.
    if (const QWidget* area = control(kProgressFontControl)) progress_->setFont(area->font());
    progress_->raise();
    progress_->show();
  }
}

void QtWindow::HideProgress() {
  progress_->hide();
}

// --- events -----------------------------------------------------------------------

bool QtWindow::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    // Whenever the window becomes active no control has the focus: the first
    // Tab then goes to the first tab stop, the first Shift+Tab to the last.
    setFocus(Qt::ActiveWindowFocusReason);
    if (activation_sink_)
      QTimer::singleShot(0, this, [this] {
        if (activation_sink_ && isActiveWindow()) activation_sink_();
      });
  } else if (e->type() == QEvent::KeyPress && HandleTabKey(static_cast<QKeyEvent*>(e))) {
    return true;
  }
  return QWidget::event(e);
}

bool QtWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && HandleTabKey(static_cast<QKeyEvent*>(e))) return true;
  return QWidget::eventFilter(watched, e);
}

bool QtWindow::HandleTabKey(QKeyEvent* e) {
  const int key = e->key();
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (mods & Qt::AltModifier) return false;  // not the window's key
  e->accept();
  // One move per press; none while a mouse button holds the mouse.
  if (e->isAutoRepeat() || QGuiApplication::mouseButtons() != Qt::NoButton) return true;

  const ControlId current = IdOf(QApplication::focusWidget());
  Control* focused = Find(current);
  if ((mods & Qt::ControlModifier) && focused != nullptr) {
    // Ctrl+Tab types a tab into an edit box, as any other character.
    if (focused->word != nullptr) {
      focused->word->insert(QStringLiteral("\t"));
      return true;
    }
    if (focused->area != nullptr) {
      focused->area->TypeText(QStringLiteral("\t"));
      return true;
    }
  }
  const bool backwards = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
  const ControlId next = NextTabStop(current, backwards);
  if (next != kNoControl) {
    control(next)->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  }
  return true;
}

ControlId QtWindow::NextTabStop(ControlId from, bool backwards) const {
  return tesora::NextTabStop(def_, from, backwards, [this](ControlId i) {
    const QWidget* w = controls_[static_cast<size_t>(i)].widget;
    return w->isEnabled() && w->isVisibleTo(this);
  });
}

void QtWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The first time only, where the toolkit knows the frame as soon as the
  // window exists; later shows (a restore from the task bar) keep the size
  // the user gave it.
  if (!shown_once_) FitOuterSize();
  shown_once_ = true;
}

void QtWindow::closeEvent(QCloseEvent* e) {
  if (close_gate_ && !close_gate_()) {
    e->ignore();
    return;
  }
  e->accept();
}

void QtWindow::contextMenuEvent(QContextMenuEvent* e) {
  // Only the window's empty area offers the window's commands; edit boxes
  // keep their own menus.
  QWidget* child = childAt(e->pos());
  if (child != nullptr && child != progress_) {
    e->ignore();
    return;
  }
  QMenu menu(this);
  menu.addAction(copy_action_);
  menu.exec(e->globalPos());
}

}  // namespace tesora
