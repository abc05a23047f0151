// The toolkit's edge for text: Shift-JIS (CP932) bytes <-> QString, through
// ICU's windows-31j converter (platform/sjis.h). Nothing else in the program
// sees a QString.
//
//   QString shown = FromSjis(bytes);              // bad bytes become U+FFFD
//   std::string bytes;
//   if (ToSjis(text, &bytes)) ...                 // false: a character CP932 lacks
//   HoldsInSjis(typed)                            // converts and reads back the same
//   SjisLength(text)                              // its length in CP932 bytes
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <string>
#include <string_view>

namespace tesora {

// The bytes as the system's code page shows them; a byte sequence that is not
// CP932 is one U+FFFD.
QString FromSjis(std::string_view sjis);

// The CP932 bytes of `text`; false when it holds a character CP932 lacks.
bool ToSjis(QStringView text, std::string* out);

// The CP932 bytes of `text`, with "?" for each character CP932 lacks. Only the
// U+FFFD shown for bytes that were not CP932 can reach it: typing refuses every
// other such character.
std::string ToSjisLossy(QStringView text);

// True when every character of `text` has a CP932 form: its own, which
// converts back to the same character, or that of a JIS-style alternative an
// input method types (U+301C WAVE DASH for ～, platform/sjis.h). A character
// that could only be approximated, such as U+00A5 for a backslash, is
// refused rather than changed silently.
bool HoldsInSjis(QStringView text);

// The number of CP932 bytes of `text`. A character CP932 lacks (the U+FFFD of
// bytes that were not CP932) counts as one byte.
size_t SjisLength(QStringView text);

}  // namespace tesora
