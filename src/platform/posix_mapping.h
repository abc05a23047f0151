// The POSIX FileMapping (env.h), for the POSIX Env's files; internal to the
// platform layer.
//
//   std::unique_ptr<FileMapping> m;
//   Status s = MapPosixFile(fd, size, path, &m);
//
// A file mapping raises SIGBUS when the program reads a page that the file
// no longer holds (another program truncated it). Every mapping made here is
// registered with a process-wide SIGBUS handler, installed with the first
// mapping: a bus error inside a registered mapping puts a page of zeros in
// place of the missing one and marks the mapping Faulted(), and the read goes
// on. A bus error anywhere else is handed to the handler that was installed
// before, or ends the program as it would have without this one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace tesora {

// Maps the first `size` bytes (size > 0) of the open file `fd`, which stays
// owned by the caller and may be closed before the mapping is destroyed.
Status MapPosixFile(int fd, uint64_t size, const std::string& path,
                    std::unique_ptr<FileMapping>* mapping);

}  // namespace tesora
