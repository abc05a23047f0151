// Pieces of the POSIX Env that other POSIX files of the platform layer use
// (own_folder.h), so that there is one form of each: the failure of a
// system call, a file open for writing, the process's umask.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/env.h"

namespace tesora {

// The Status of a failed system call on `path` with errno `err` (ENOENT is
// kNotFound, EACCES kAccessRefused, ...), as every POSIX Env operation gives it.
Status StatusFromErrno(const std::string& path, int err);

// The WritableFile of the Env over an open descriptor, which it closes.
std::unique_ptr<WritableFile> WritableFromDescriptor(int fd, std::string path);

// The process's umask (set back at once after reading it).
mode_t ProcessUmask();

}  // namespace tesora
