// The widgets behind the window's controls, where a standard Qt widget needs
// a change to behave as the window's controls do:
//
//   WordBox      a search-word box (QLineEdit): one line, a typing limit in
//                CP932 bytes, characters CP932 lacks refused, program text
//                read back byte for byte, the selection kept when the focus
//                leaves (if asked).
//   ResultArea   the result list (QPlainTextEdit): the same typing limit, text
//                the program sets shown whole, the search words highlighted.
//   KeyClicked<QPushButton>, KeyClicked<QCheckBox>: Enter or Space shows the
//                control pressed while the key is down and clicks it when it
//                is released; the arrow keys do not move the focus.
#pragma once

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFocusEvent;
class QInputMethodEvent;
class QMimeData;
class QResizeEvent;

namespace tesora {

class WordBox : public QLineEdit {
 public:
  // `limit`: the bytes the user may type, counted in CP932.
  WordBox(int limit, QWidget* parent);

  // Shows `sjis` up to its first line break (SingleLineText), whole whatever
  // the limit; Bytes() returns exactly these bytes for as long as the text
  // shown is unchanged.
  void SetProgramText(std::string_view sjis);
  std::string Bytes() const;
  int limit() const { return limit_; }

  // Whether the selection stays when the focus leaves (QLineEdit drops it).
  void SetKeepsSelection(bool keep) { keeps_selection_ = keep; }
  bool keeps_selection() const { return keeps_selection_; }

 protected:
  bool event(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  class Validator;
  void OnTextChanged(const QString& text);

  const int limit_;
  Validator* validator_ = nullptr;  // owned by the box
  std::string program_bytes_;
  QString program_text_;  // what the program's bytes look like
  QString accepted_;      // the text after the last accepted change
  bool setting_ = false;  // the program is setting the text
  bool keeps_selection_ = true;
};

class ResultArea : public QPlainTextEdit {
 public:
  // `limit`: the bytes the user may type, counted in CP932 with a line break
  // as the two bytes CR LF.
  ResultArea(int limit, QWidget* parent);
  int limit() const { return limit_; }

  // Shows `sjis` whole, CR LF, CR or LF as line breaks; Bytes() returns
  // exactly these bytes until the user changes the text.
  void SetProgramText(std::string_view sjis);
  std::string Bytes() const;

  // Highlights every occurrence of each non-empty word in the first `lines`
  // lines (overlapping ones too), without changing the text; the next change
  // of the text removes it. Only what is on screen carries the highlight (as
  // extra selections, one per run of marked characters) at any time: the
  // lines on screen, and of each the part in view; scrolling either way and
  // resizing move it along.
  void HighlightWords(int64_t lines, const std::vector<QString>& words);

  // Types `text` at the cursor as the user would: false, and nothing changes,
  // when it holds a character CP932 lacks or would pass the limit.
  bool TypeText(const QString& text);

  // The length of the current text in CP932 bytes, line breaks as CR LF.
  size_t ByteLength() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Whether `insertion` may replace the selection.
  bool Fits(QStringView insertion) const;
  // The highlight's selections for the lines on screen.
  void MarkVisibleLines();
  void DropHighlight();

  const int limit_;
  std::string program_bytes_;
  QString program_shown_;         // the program's bytes as shown
  bool highlighted_ = false;      // HighlightWords holds for the text
  bool highlight_stale_ = false;  // the text changed; the highlight goes
  int64_t highlight_lines_ = 0;
  std::vector<std::u16string> highlight_words_;  // the non-empty ones
  mutable std::optional<size_t> length_;         // ByteLength, until the next change
};

// Whether a key presses a focused button or check box: Enter or Space, with
// Alt not held.
inline bool IsClickKey(const QKeyEvent* event) {
  const int key = event->key();
  return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
         !(event->modifiers() & Qt::AltModifier);
}

inline bool IsArrowKey(const QKeyEvent* event) {
  const int key = event->key();
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// A button or check box pressed by Enter as by Space: down on the key press,
// clicked on its release (a check box toggles, a button is clicked). Held
// keys repeat nothing. The whole control is its clickable area.
template <class Button>
class KeyClicked : public Button {
 public:
  explicit KeyClicked(QWidget* parent) : Button(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (IsClickKey(event)) {
      if (!event->isAutoRepeat()) this->setDown(true);
      event->accept();
    } else if (IsArrowKey(event)) {
      // The window's keyboard navigation is Tab and Shift+Tab only.
      event->accept();
    } else {
      Button::keyPressEvent(event);
    }
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    if (IsClickKey(event)) {
      if (!event->isAutoRepeat() && this->isDown()) {
        this->setDown(false);
        this->click();
      }
      event->accept();
    } else {
      Button::keyReleaseEvent(event);
    }
  }
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

}  // namespace tesora
