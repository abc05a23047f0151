#include "frontend/qt/qt_text.h"

#include <QByteArray>

#include "platform/sjis.h"

namespace tesora {

QString FromSjis(std::string_view sjis) {
  const std::string utf8 = SjisToUtf8(sjis);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool ToSjis(QStringView text, std::string* out) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToSjis(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), out);
}

namespace {

// Calls `each(piece, converted, bytes)` for every character of `text` (a
// surrogate pair is one character).
template <class Each>
void ForEachCharacter(QStringView text, Each each) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    std::string bytes;
    const bool converted = ToSjis(text.mid(i, n), &bytes);
    each(converted, bytes);
    i += n;
  }
}

}  // namespace

std::string ToSjisLossy(QStringView text) {
  std::string out;
  if (ToSjis(text, &out)) return out;
  out.clear();
  ForEachCharacter(text, [&out](bool converted, const std::string& bytes) {
    out += converted ? bytes : std::string("?");
  });
  return out;
}

bool HoldsInSjis(QStringView text) {
  // The conversion has no best fit: a character it takes has a CP932 form of
  // its own, or is one of the JIS-style forms an input method types.
  std::string bytes;
  return ToSjis(text, &bytes);
}

size_t SjisLength(QStringView text) {
  std::string bytes;
  if (ToSjis(text, &bytes)) return bytes.size();
  // Text the program put in may hold U+FFFD for bytes that were not CP932;
  // one byte each, the rest converted in one piece.
  QString replaced = text.toString();
  replaced.replace(QChar(0xFFFD), QChar(u'?'));
  if (ToSjis(replaced, &bytes)) return bytes.size();
  size_t total = 0;
  ForEachCharacter(text, [&total](bool converted, const std::string& piece) {
    total += converted ? piece.size() : 1;
  });
  return total;
}

}  // namespace tesora
