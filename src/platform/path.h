// A path's folder and name, split where the system splits it.
//
//   FolderPart("/app/2026/13.dat")   // "/app/2026/"   (Windows: "C:\app\2026\")
//   NamePart("/app/2026/13.dat")     // "13.dat"
//   FolderPart("13.dat")             // ""
//   EndsInSeparator("/app/")         // true
//
// POSIX separates with '/' only. Windows takes '\' and '/' alike, and its
// paths are bytes of the ANSI code page, Shift-JIS here: the second byte of a
// two-byte character may be 0x5C, the byte of '\' (0x95 0x5C is 表), and is
// no separator. Which bytes begin a character is clear only from the front,
// so a path is walked from its first byte, by the lead-byte rule of sjis.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/sjis.h"

namespace tesora {

namespace path_internal {
#ifdef _WIN32
inline constexpr bool kTwoByteCharacters = true;
constexpr bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
#else
inline constexpr bool kTwoByteCharacters = false;
constexpr bool IsSeparator(char c) {
  return c == '/';
}
#endif

// Calls on_byte(i, separator) for each byte of `path` that begins a
// character, with whether it is a separator.
template <typename OnByte>
constexpr void ForEachCharacter(std::string_view path, OnByte on_byte) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (kTwoByteCharacters && IsLeadByte(static_cast<unsigned char>(path[i])) &&
        i + 1 < path.size()) {
      on_byte(i, false);
      ++i;
      continue;
    }
    on_byte(i, IsSeparator(path[i]));
  }
}
}  // namespace path_internal

// Where the name after the last separator begins; 0 for a path without one.
constexpr size_t NameStart(std::string_view path) {
  size_t start = 0;
  path_internal::ForEachCharacter(path, [&](size_t i, bool separator) {
    if (separator) start = i + 1;
  });
  return start;
}

// The folder part of `path`, with its last separator; "" for a bare name.
constexpr std::string_view FolderPart(std::string_view path) {
  return path.substr(0, NameStart(path));
}

// The name after the last separator; "" for a path that ends in one.
constexpr std::string_view NamePart(std::string_view path) {
  return path.substr(NameStart(path));
}

// The number of separators in `path`.
constexpr size_t SeparatorCount(std::string_view path) {
  size_t count = 0;
  path_internal::ForEachCharacter(path, [&](size_t, bool separator) { count += separator; });
  return count;
}

// True when the last character of `path` is a separator.
constexpr bool EndsInSeparator(std::string_view path) {
  bool ends = false;
  path_internal::ForEachCharacter(path, [&](size_t, bool separator) { ends = separator; });
  return ends;
}

}  // namespace tesora
