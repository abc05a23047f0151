// Pieces of the Win32 Env that other Win32 files of the platform layer use
// (own_folder.h), so that there is one form of each: the failure of a call,
// a file open for writing.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/env.h"

namespace tesora {

// The Status of a failed call on `path` with the system's error `error`, as
// every Win32 Env operation gives it.
Status StatusFromWin32(const std::string& path, DWORD error);

// The WritableFile of the Env over an open handle, which it closes.
std::unique_ptr<WritableFile> WritableFromHandle(HANDLE h, std::string path);

}  // namespace tesora
