#include "frontend/qt/qt_controls.h"

#include <QApplication>
#include <QColor>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <limits>
#include <utility>

#include "frontend/qt/qt_text.h"
#include "window/controls.h"
#include "window/word_marks.h"

namespace tesora {
namespace {

// The length in CP932 bytes of text of a multi-line box, where each '\n'
// stands for the two bytes CR LF.
long long EditBytes(const QString& text) {
  return static_cast<long long>(SjisLength(text)) + static_cast<long long>(text.count(u'\n'));
}

// The UTF-16 of `text` as the marking rule takes it.
std::u16string_view Utf16(QStringView text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// True when `text` is typed text, not a control character of a key.
bool IsTypedText(const QString& text) {
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7F; });
}

}  // namespace

// --- WordBox ------------------------------------------------------------------

// Judges each change the user makes against the text before it by the rule
// of every edit box (UserInsertion): the part put in is taken up to its first
// line break (a box holds one line, whatever the text comes from: a paste, a
// drop, an input method), and the whole must stay within the limit in CP932
// bytes. What is taken must then hold in CP932 unchanged; what the cut leaves
// out need not. A change it refuses is undone whole (QLineEdit reverts an
// edit that turns an acceptable text invalid), so a paste that does not fit
// is not cut short and a character CP932 lacks is never replaced by another.
class WordBox::Validator : public QValidator {
 public:
  explicit Validator(WordBox* box) : QValidator(box), box_(box) {}

  State validate(QString& input, int& pos) const override {
    const WordBox& box = *box_;
    if (box.setting_ || input == box.accepted_ || input == box.program_text_) return Acceptable;
    const QString& old = box.accepted_;
    // The change is what lies between the longest common beginning and end.
    const qsizetype shorter = std::min(old.size(), input.size());
    qsizetype head = 0;
    while (head < shorter && old[head] == input[head]) ++head;
    if (head > 0 && input[head - 1].isHighSurrogate()) --head;
    qsizetype tail = 0;
    while (tail < shorter - head && old[old.size() - 1 - tail] == input[input.size() - 1 - tail]) {
      ++tail;
    }
    if (tail > 0 && input[input.size() - tail].isLowSurrogate()) --tail;
    const QStringView inserted = QStringView(input).mid(head, input.size() - head - tail);
    if (inserted.isEmpty()) return Acceptable;  // only taken away
    const QStringView removed = QStringView(old).mid(head, old.size() - head - tail);

    // Measured as the box counts: a character CP932 lacks as one byte (it is
    // refused below when it is taken).
    const std::optional<std::string> taken =
        UserInsertion(ControlKind::kEdit, box.limit_, SjisLength(old), SjisLength(removed),
                      ToSjisLossy(inserted));
    if (!taken) return Invalid;
    // What the rule takes is the beginning of the insertion, as many
    // characters as its bytes read back (a surrogate pair is one character,
    // and one "?" in those bytes).
    qsizetype units = 0;
    for (qsizetype n = FromSjis(*taken).size(); n > 0 && units < inserted.size(); --n) {
      units += (inserted[units].isHighSurrogate() && units + 1 < inserted.size()) ? 2 : 1;
    }
    const QStringView kept = inserted.left(units);

    // U+FFFD stands for bytes of the program's text that were not CP932. It
    // may come back (an undo) but never more often than that text holds it.
    QString plain = kept.toString();
    plain.remove(QChar(0xFFFD));
    if (!HoldsInSjis(plain)) return Invalid;
    const QString result = kept.size() == inserted.size()
                               ? input
                               : input.left(head) + kept.toString() + input.right(tail);
    if (result.count(QChar(0xFFFD)) > box.program_text_.count(QChar(0xFFFD))) return Invalid;
    if (kept.size() != inserted.size()) {
      // QLineEdit takes the text as changed here.
      pos = static_cast<int>(head + kept.size());
      input = result;
    }
    return Acceptable;
  }

 private:
  const WordBox* box_;
};

WordBox::WordBox(int limit, QWidget* parent) : QLineEdit(parent), limit_(limit) {
  // QLineEdit's own limit counts characters and would cut text the program
  // sets; the limit in bytes is the validator's.
  setMaxLength(std::numeric_limits<int>::max());
  validator_ = new Validator(this);
  setValidator(validator_);
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& text) { OnTextChanged(text); });
  connect(this, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
}

void WordBox::OnTextChanged(const QString& text) {
  // Typing, pasting, a drop and an input method pass the validator before
  // the text changes; setText does not, and it is what another program's
  // text comes through (a screen reader's, over the accessibility
  // interface). Such a change is judged here, after the fact, by the same
  // rule: cut at its first line break, or refused whole (the box keeps its
  // text) when it holds a character CP932 lacks or passes the limit. What the
  // validator has let through passes again unchanged.
  if (!setting_) {
    QString judged = text;
    int pos = cursorPosition();
    if (validator_->validate(judged, pos) != QValidator::Acceptable) {
      QApplication::beep();
      judged = accepted_;
    }
    if (judged != text) {
      setting_ = true;
      setText(judged);
      setting_ = false;
      return;  // the nested change has taken the text
    }
  }
  accepted_ = text;
}

void WordBox::SetProgramText(std::string_view given) {
  const std::string_view sjis = SingleLineText(given);
  setting_ = true;
  setText(FromSjis(sjis));
  setting_ = false;
  program_bytes_.assign(sjis);
  program_text_ = text();
  accepted_ = program_text_;
}

std::string WordBox::Bytes() const {
  // Bytes whose CP932 reading has another CP932 spelling (the NEC and IBM
  // duplicates), or that are not CP932 at all, come back as they were set.
  if (text() == program_text_) return program_bytes_;
  return ToSjisLossy(text());
}

bool WordBox::event(QEvent* event) {
  // QLineEdit drops the selection of every box without the focus when the
  // window becomes active; a box that keeps its selection keeps it then too.
  if (event->type() == QEvent::WindowActivate && keeps_selection_) return QWidget::event(event);
  return QLineEdit::event(event);
}

void WordBox::focusOutEvent(QFocusEvent* event) {
  // QLineEdit drops its selection when the focus moves to another control;
  // a box whose selection stays visible without the focus keeps it.
  const int start = selectionStart();
  const int length = selectionLength();
  const bool backwards = length > 0 && cursorPosition() == start;
  QLineEdit::focusOutEvent(event);
  if (keeps_selection_ && length > 0 && !hasSelectedText()) {
    if (backwards) {
      setSelection(start + length, -length);
    } else {
      setSelection(start, length);
    }
  }
}

// --- ResultArea ---------------------------------------------------------------

ResultArea::ResultArea(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {
  connect(document(), &QTextDocument::contentsChanged, this, [this] { length_.reset(); });
  // The highlight belongs to the list as the search left it: any change of
  // the text removes it. Not at once: its cursors belong to the document,
  // which is still at work on its cursors while it reports the change.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if ((removed == 0 && added == 0) || highlight_stale_ || !highlighted_) return;
    highlight_stale_ = true;
    QTimer::singleShot(0, this, [this] {
      if (highlight_stale_) DropHighlight();
    });
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { MarkVisibleLines(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { MarkVisibleLines(); });
}

void ResultArea::SetProgramText(std::string_view sjis) {
  DropHighlight();
  setPlainText(FromSjis(sjis));
  program_bytes_.assign(sjis);
  program_shown_ = toPlainText();
}

std::string ResultArea::Bytes() const {
  const QString shown = toPlainText();
  if (shown == program_shown_) return program_bytes_;
  QString text = shown;
  text.replace(u'\n', QStringLiteral("\r\n"));
  return ToSjisLossy(text);
}

size_t ResultArea::ByteLength() const {
  if (!length_) length_ = static_cast<size_t>(EditBytes(toPlainText()));
  return *length_;
}

bool ResultArea::Fits(QStringView insertion) const {
  // A character CP932 lacks is refused; the rest is the rule of every edit
  // box (UserInsertion), with each line break as the CR LF the area holds.
  std::string sjis;
  if (!ToSjis(insertion, &sjis)) return false;
  QString selected = textCursor().selectedText();
  selected.replace(QChar::ParagraphSeparator, u'\n');
  return UserInsertion(ControlKind::kMultiLineEdit, limit_, ByteLength(),
                       static_cast<size_t>(EditBytes(selected)), sjis)
      .has_value();
}

bool ResultArea::TypeText(const QString& text) {
  if (!Fits(text)) {
    QApplication::beep();
    return false;
  }
  insertPlainText(text);
  return true;
}

void ResultArea::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    // A new line, with Shift as without it (a line break is CR LF here, with
    // no separator of another kind).
    TypeText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  // With Ctrl the key is a command (Ctrl+V pastes through insertFromMimeData).
  const QString text = event->text();
  if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty() && IsTypedText(text) &&
      !Fits(text)) {
    QApplication::beep();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ResultArea::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && !Fits(event->commitString())) {
    QApplication::beep();
    QInputMethodEvent kept(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&kept);
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void ResultArea::insertFromMimeData(const QMimeData* source) {
  if (source->hasText() && !Fits(source->text())) {
    QApplication::beep();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

void ResultArea::HighlightWords(int64_t lines, const std::vector<QString>& words) {
  highlight_words_.clear();
  for (const QString& word : words) {
    if (!word.isEmpty()) highlight_words_.emplace_back(Utf16(word));
  }
  highlight_lines_ = lines;
  highlighted_ = true;
  highlight_stale_ = false;
  MarkVisibleLines();
}

void ResultArea::DropHighlight() {
  highlighted_ = false;
  highlight_stale_ = false;
  setExtraSelections({});
}

void ResultArea::MarkVisibleLines() {
  // What is on screen only (MarkedRuns). Vertically, the lines on screen: the
  // list lays out the lines it shows and no others, and an extra selection
  // needs its line laid out. Horizontally, the part of each line in the view:
  // the list does not wrap, and painting goes over a whole line once per
  // selection. One selection per run of marked characters.
  if (!highlighted_ || highlight_stale_) return;
  QTextCharFormat marked;
  marked.setBackground(QColor(kMarkColor.r, kMarkColor.g, kMarkColor.b));
  QList<QTextEdit::ExtraSelection> selections;
  const QRectF view = viewport()->rect();
  const QPointF offset = contentOffset();
  for (QTextBlock block = firstVisibleBlock();
       block.isValid() && IsMarkedLine(block.blockNumber(), highlight_lines_);
       block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    if (box.top() > view.bottom()) break;
    const QTextLayout* layout = block.layout();
    if (layout == nullptr) continue;
    const QPointF origin = box.topLeft() + layout->position();  // of the line's coordinates
    const QString text = block.text();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const QRectF rect = line.rect().translated(origin);
      if (rect.bottom() < view.top() || rect.top() > view.bottom()) continue;
      const qsizetype line_start = line.textStart();
      // The characters at the view's edges, counted in the line.
      const auto at = [&](qreal x) {
        return static_cast<size_t>(
            std::max<qsizetype>(0, line.xToCursor(x - origin.x()) - line_start));
      };
      const std::vector<MarkRun> runs =
          MarkedRuns<char16_t>(Utf16(QStringView(text).mid(line_start, line.textLength())),
                               at(view.left()), at(view.right()), highlight_words_);
      for (const MarkRun& run : runs) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(line_start + run.start));
        cursor.setPosition(block.position() + static_cast<int>(line_start + run.end),
                           QTextCursor::KeepAnchor);
        selections.append({cursor, marked});
      }
    }
  }
  setExtraSelections(selections);
}

void ResultArea::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  MarkVisibleLines();
}

}  // namespace tesora
