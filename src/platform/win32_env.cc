// The real Env on Windows: the ANSI file functions, with paths in the ANSI
// code page (Shift-JIS on a Japanese system) passed on unchanged.

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/win32_files.h"

namespace tesora {
namespace {

// The errno that comes closest to a Windows error, for the Status's message.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// Maps a Windows error of a failed call to a failure reason.
Status FromWin32(const std::string& path, DWORD error) {
  const int err = ErrnoOf(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Status::Error(Reason::kNotFound, path);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return Status::Error(Reason::kAccessRefused, path, err);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return Status::Error(Reason::kBadName, path, err);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Status::Error(Reason::kOutOfMemory, path, err);
    default:
      return Status::Error(Reason::kSystem, path, err);
  }
}

// Reads up to n bytes at `offset` on a handle opened for overlapped reads.
// The offset goes with each read, so the handle has no position to share,
// and the reads of several threads do not wait for one another: Windows
// serialises the calls on a handle opened for synchronous reads.
BOOL ReadAtOffset(HANDLE h, uint64_t offset, char* buf, DWORD n, DWORD* got, DWORD* error) {
  // Every read waits for its own completion, on an event of its own. (Not
  // one per thread kept in a thread_local: with this toolchain's threads the
  // thread-local storage can be freed before such an object's destructor
  // runs at the thread's end, which then reads freed memory; a search's
  // threads crashed that way now and then.)
  struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
      if (h != nullptr) CloseHandle(h);
    }
  } event;
  *got = 0;
  *error = 0;
  if (event.h == nullptr) {
    *error = GetLastError();
    return FALSE;
  }
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  ov.hEvent = event.h;
  if (!ReadFile(h, buf, n, nullptr, &ov)) {
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return TRUE;
    if (e != ERROR_IO_PENDING) {
      *error = e;
      return FALSE;
    }
  }
  if (!GetOverlappedResult(h, &ov, got, TRUE)) {
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return TRUE;
    *error = e;
    return FALSE;
  }
  return TRUE;
}

class Win32Readable : public ReadableFile {
 public:
  Win32Readable(HANDLE h, uint64_t size, std::string path)
      : h_(h), size_(size), path_(std::move(path)) {}
  ~Win32Readable() override { CloseHandle(h_); }

  uint64_t Size() const override { return size_; }

  Status Read(char* buf, size_t n, size_t* got) override {
    size_t have = 0;
    Status s = ReadAt(pos_, buf, n, &have);
    *got = have;
    pos_ += have;
    return s;
  }

  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    *got = 0;
    while (*got < n) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30));
      DWORD read = 0, error = 0;
      if (!ReadAtOffset(h_, offset + *got, buf + *got, piece, &read, &error)) {
        // Bytes read before the failure are delivered; the next call fails.
        if (*got > 0) break;
        return FromWin32(path_, error);
      }
      if (read == 0) break;
      *got += read;
    }
    return Status::Ok();
  }

 private:
  HANDLE h_;
  uint64_t size_;
  std::string path_;
  uint64_t pos_ = 0;  // where Read goes on
};

class Win32Writable : public WritableFile {
 public:
  Win32Writable(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32Writable() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  Status Append(std::string_view bytes) override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::Error(Reason::kChannelNotOpen, path_);
    while (!bytes.empty()) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, bytes.data(), piece, &written, nullptr)) {
        return FromWin32(path_, GetLastError());
      }
      bytes.remove_prefix(written);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::Error(Reason::kChannelNotOpen, path_);
    if (!FlushFileBuffers(h_)) return FromWin32(path_, GetLastError());
    return Status::Ok();
  }

  Status Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Status::Ok();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return FromWin32(path_, GetLastError());
    return Status::Ok();
  }

 private:
  HANDLE h_;
  std::string path_;
};

// The refusal of what is not a regular file: a folder, a device, a pipe.
Status NotRegular(const std::string& path) {
  return Status::Error(Reason::kAccessRefused, path, EACCES);
}

// True for a handle of a file on a disk, not of a device, a pipe or the console.
bool IsDiskFile(HANDLE h) {
  return GetFileType(h) == FILE_TYPE_DISK;
}

// "C:\x\" + "*" for FindFirstFile; "" is the current folder.
std::string Pattern(const std::string& folder) {
  std::string p = folder.empty() ? std::string(".") : folder;
  if (!Env::EndsInSeparator(p)) p += Env::kSeparator;
  return p + "*";
}

// The placeholder the current folder is found with; no file of that name is
// read, created or expected.
constexpr char kPlaceholder[] = "dummy.dat";
constexpr DWORD kPathBuffer = 256;

class Win32Env : public Env {
 public:
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // Others may read and write the file meanwhile. Overlapped, so that the
    // fast scan's threads read it at once (ReadAtOffset).
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FromWin32(path, GetLastError());
    if (!IsDiskFile(h)) {
      CloseHandle(h);
      return NotRegular(path);
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
      Status s = FromWin32(path, GetLastError());
      CloseHandle(h);
      return s;
    }
    *file = std::make_unique<Win32Readable>(h, static_cast<uint64_t>(size.QuadPart), path);
    return Status::Ok();
  }

  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // Others may read the file while it is written, but not write it. A file
    // another program holds open without sharing, or a read-only one, is
    // refused before anything is emptied. A folder or a link is never
    // opened; a device opened by its name is let go at once.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return NotRegular(path);
    }
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FromWin32(path, GetLastError());
    if (!IsDiskFile(h)) {
      CloseHandle(h);
      return NotRegular(path);
    }
    *file = std::make_unique<Win32Writable>(h, path);
    return Status::Ok();
  }

  Status CheckWritable(const std::string& path) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();
      return FromWin32(path, error);
    }
    const bool disk = IsDiskFile(h);
    CloseHandle(h);
    return disk ? Status::Ok() : NotRegular(path);
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::Ok();
      return FromWin32(path, error);
    }
    // Who may do what is in the file's security, which Replace keeps:
    // there is no owner to compare here.
    info->owned_by_user = true;
    info->hard_links = 1;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      WIN32_FIND_DATAA found;
      HANDLE f = FindFirstFileA(path.c_str(), &found);
      if (f != INVALID_HANDLE_VALUE) {
        FindClose(f);
        if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
          info->kind = FileKind::kLink;
          return Status::Ok();
        }
      }
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info->kind = FileKind::kFolder;
      return Status::Ok();
    }
    // Opened for no access at all, only to ask what it is.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FromWin32(path, GetLastError());
    info->kind = IsDiskFile(h) ? FileKind::kRegular : FileKind::kOther;
    BY_HANDLE_FILE_INFORMATION about;
    if (info->kind == FileKind::kRegular && GetFileInformationByHandle(h, &about)) {
      info->hard_links = about.nNumberOfLinks;
    }
    CloseHandle(h);
    return Status::Ok();
  }

  Status ReadLink(const std::string& path, std::string* target) override {
    FileInfo info;
    if (Status s = GetFileInfo(path, &info); !s.ok()) return s;
    if (info.kind != FileKind::kLink) return Status::Error(Reason::kInvalidArgument, path, EINVAL);
    // The system resolves the whole chain: the file at its end, by its full
    // name ("\\?\C:\conf\t.ini", given back without the "\\?\").
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FromWin32(path, GetLastError());
    std::vector<char> buffer(MAX_PATH + 1);
    DWORD n = GetFinalPathNameByHandleA(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buffer.size()) {
      buffer.resize(n + 1);
      n = GetFinalPathNameByHandleA(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= buffer.size()) return FromWin32(path, error);
    std::string final_path(buffer.data(), n);
    if (final_path.starts_with("\\\\?\\UNC\\")) {
      final_path = "\\\\" + final_path.substr(8);
    } else if (final_path.starts_with("\\\\?\\")) {
      final_path = final_path.substr(4);
    }
    *target = std::move(final_path);
    return Status::Ok();
  }

  Status CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                     std::string* path) override {
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::mt19937_64 random(std::random_device{}() ^ GetTickCount64() ^
                           (static_cast<uint64_t>(GetCurrentProcessId()) << 32));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = path_prefix;
      for (size_t i = 0; i < kFreshNameChars; ++i) name.push_back(kChars[random() % 36]);
      // CREATE_NEW never opens what exists, a link included. Shared with no
      // one: while it is written nobody else may read, write or delete it
      // (RemoveLeftover fails on it); its security is the folder's.
      HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        return FromWin32(name, error);
      }
      *file = std::make_unique<Win32Writable>(h, name);
      *path = std::move(name);
      return Status::Ok();
    }
    return Status::Error(Reason::kSystem, path_prefix, EEXIST);
  }

  Status Replace(const std::string& from, const std::string& to) override {
    const DWORD old = GetFileAttributesA(to.c_str());
    if (old == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) return FromWin32(to, error);
      // Nothing to keep: the fresh file takes the name as it is.
      if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return FromWin32(from, GetLastError());
      }
      return Status::Ok();
    }
    if ((old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return NotRegular(to);
    }
    // Replace gives the new bytes the old file's attributes, security
    // (owner and rights), creation time and streams. A refusal (another
    // program holds the file without sharing its removal, the rights do not
    // allow it) leaves both files as they were: the caller writes in place.
    if (!::ReplaceFileA(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_ACCESS_DENIED ||
          error == ERROR_SHARING_VIOLATION) {
        return Status::Error(Reason::kAccessRefused, to, EACCES);
      }
      return FromWin32(error == ERROR_FILE_NOT_FOUND ? from : to, error);
    }
    // Not every implementation of Replace carries the attributes over
    // (Wine's does not): they are set again where they differ.
    const DWORD now = GetFileAttributesA(to.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && now != old) (void)SetFileAttributesA(to.c_str(), old);
    // The replacement's names and attributes to the device, as far as an
    // opening for writing allows; the bytes were flushed by the caller.
    HANDLE h = CreateFileA(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      (void)FlushFileBuffers(h);
      CloseHandle(h);
    }
    return Status::Ok();
  }

  // The names of a folder reach the disk with the file system's own journal;
  // Windows has no call for a program to force them.
  Status SyncFolder(const std::string&) override { return Status::Ok(); }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAA found;
    HANDLE f = FindFirstFileA(Pattern(folder).c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();  // an empty folder
      return FromWin32(folder, error);
    }
    do {
      const std::string_view name = found.cFileName;
      if (name != "." && name != "..") names->emplace_back(name);
    } while (FindNextFileA(f, &found));
    const DWORD error = GetLastError();
    FindClose(f);
    return error == ERROR_NO_MORE_FILES ? Status::Ok() : FromWin32(folder, error);
  }

  Status RemoveLeftover(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FromWin32(path, GetLastError());
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                       FILE_ATTRIBUTE_READONLY)) != 0) {
      return NotRegular(path);
    }
    FileInfo info;
    if (Status s = GetFileInfo(path, &info); !s.ok()) return s;
    if (info.kind != FileKind::kRegular) return NotRegular(path);
    // A save still writing it holds it shared with no one: the deletion is
    // refused (a sharing violation), as is one the user has no right to.
    if (!DeleteFileA(path.c_str())) {
      const DWORD error = GetLastError();
      return Status::Error(Reason::kAccessRefused, path, ErrnoOf(error));
    }
    return Status::Ok();
  }

  Status Remove(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return FromWin32(path, GetLastError());
    return Status::Ok();
  }

  Status CurrentFolder(std::string* folder) override {
    // The current folder as the resolved name of a placeholder: the name must
    // fit a buffer of 256 bytes with its zero byte, so a folder longer than
    // 246 bytes with its separator gives no path (and the caller an unusable
    // one). The folder is what comes before the placeholder; it is not
    // searched for, so a folder that contains the placeholder's name is a
    // folder like any other.
    char buffer[kPathBuffer] = {};
    const DWORD n = GetFullPathNameA(kPlaceholder, kPathBuffer, buffer, nullptr);
    const size_t placeholder = sizeof kPlaceholder - 1;
    if (n == 0) return FromWin32(".", GetLastError());
    if (n >= kPathBuffer || n <= placeholder ||
        std::memcmp(buffer + n - placeholder, kPlaceholder, placeholder) != 0) {
      return Status::Error(Reason::kBadName, ".", ENAMETOOLONG);
    }
    std::string path(buffer, n - placeholder);  // ends in its separator
    // Without the separator, except for a root ("C:\", "\\server\share\").
    const bool root = (path.size() == 3 && path[1] == ':') || IsShareRoot(path);
    if (!root) path.pop_back();
    *folder = std::move(path);
    return Status::Ok();
  }

 private:
  // "\\server\share\": the root of a network share.
  static bool IsShareRoot(const std::string& path) {
    if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
    size_t separators = 0;
    for (size_t i = 2; i < path.size(); ++i) {
      if (IsDBCSLeadByte(static_cast<BYTE>(path[i]))) {
        ++i;
        continue;
      }
      if (path[i] == '\\') ++separators;
    }
    return separators == 2;
  }
};

}  // namespace

bool Env::EndsInSeparator(std::string_view path) {
  // Walked from the front: only there is it clear which bytes begin a
  // character.
  bool ends = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      ++i;
      ends = false;
      continue;
    }
    ends = path[i] == kSeparator || path[i] == '/';
  }
  return ends;
}

Env* Env::Default() {
  static Win32Env* env = new Win32Env;
  return env;
}

Status StatusFromWin32(const std::string& path, DWORD error) {
  return FromWin32(path, error);
}

std::unique_ptr<WritableFile> WritableFromHandle(HANDLE h, std::string path) {
  return std::make_unique<Win32Writable>(h, std::move(path));
}

}  // namespace tesora
