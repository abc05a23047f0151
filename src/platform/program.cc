// The parts of program.h that are the same on every platform.

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/program.h"

namespace tesora {
namespace {

// Maps encoding names and POSIX locale values to enum values; both lookups lower-case their input
// first, so the literals they compare with must be lower case.
std::string Lower(std::string_view s) {
  std::string lower(s);
  // The lambda takes unsigned char because std::tolower is undefined for most negative values,
  // which a char above 0x7F can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

// On false, *encoding keeps the caller's value.
bool ParseOutputEncoding(std::string_view name, OutputEncoding* encoding) {
  const std::string lower = Lower(name);
  if (lower == "utf-8" || lower == "utf8") {
    *encoding = OutputEncoding::kUtf8;
    return true;
  }
  if (lower == "cp932" || lower == "shift_jis" || lower == "sjis") {
    *encoding = OutputEncoding::kCp932;
    return true;
  }
  return false;
}

UserLanguage LanguageOfLocale(const char* lc_all, const char* lc_messages, const char* lang,
                              const char* language) {
  // An empty value falls through like a null one; lang is taken unchecked, hence the next test.
  const char* locale = IsSet(lc_all) ? lc_all : IsSet(lc_messages) ? lc_messages : lang;
  if (!IsSet(locale)) return UserLanguage::kEnglish;
  const std::string name = Lower(locale);
  // Decided before LANGUAGE is read, so "C.UTF-8" with "ja" stays English.
  if (name == "c" || name == "posix" || name.starts_with("c.") || name.starts_with("posix.")) {
    return UserLanguage::kEnglish;
  }
  // LANGUAGE: a list of languages parted by colons; the first one counts.
  std::string wanted = name;
  if (IsSet(language)) {
    const std::string list = Lower(language);
    // Without a colon, find gives npos and substr keeps the whole list.
    wanted = list.substr(0, list.find(':'));
  }
  // The size test guards wanted[2]: "ja" stops there, "ja_jp" passes on '_', "jam_jm" fails on
  // 'm'.
  const bool japanese =
      wanted.starts_with("ja") &&
      (wanted.size() == 2 || std::string_view("_.@-").find(wanted[2]) != std::string_view::npos);
  return japanese ? UserLanguage::kJapanese : UserLanguage::kEnglish;
}

}  // namespace tesora
