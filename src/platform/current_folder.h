// How the program names its folder (APP_DIR): the current folder is found as
// the resolved name of a placeholder file in it, which must fit a path buffer
// of kFolderPathBuffer bytes with its zero byte. No file of that name is
// read, created or expected.
//
//   GetFullPathNameA(kFolderPlaceholder.data(), kFolderPathBuffer, buffer, nullptr);
//   // "C:\dir\dummy.dat": the folder is what comes before the placeholder
//
// That leaves kMaxAppDirBytes for the folder with its separator at its end.
// A longer folder is unusable on every platform (AppDirFor in
// window/main_form.h), so that a folder works on all of them or on none.
#pragma once

#include <cstddef>
#include <string_view>

namespace tesora {

inline constexpr std::string_view kFolderPlaceholder = "dummy.dat";
inline constexpr size_t kFolderPathBuffer = 256;
inline constexpr size_t kMaxAppDirBytes = kFolderPathBuffer - kFolderPlaceholder.size() - 1;

}  // namespace tesora
