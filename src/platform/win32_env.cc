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

#include "platform/current_folder.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/utf.h"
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
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    // Another program holds the file: another save, say.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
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

// What an open file is, asked of its handle: a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT on a link is the link's. Who may read it is in
// its security, which this does not read (FileAccess::known stays false), and
// every file counts as the user's.
Status InfoFromHandle(HANDLE h, const std::string& path, FileInfo* info) {
  *info = FileInfo();
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(h, &about)) return FromWin32(path, GetLastError());
  const DWORD a = about.dwFileAttributes;
  info->kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::kLink
               : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::kFolder
               : GetFileType(h) == FILE_TYPE_DISK      ? FileKind::kRegular
                                                       : FileKind::kOther;
  info->hard_links = about.nNumberOfLinks;
  info->owned_by_user = true;
  if (info->kind == FileKind::kRegular) {
    info->size = (static_cast<uint64_t>(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
  }
  info->device = about.dwVolumeSerialNumber;
  info->file_id = (static_cast<uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
  return Status::Ok();
}

// Reads or writes up to n bytes at `offset` of a handle opened for
// synchronous use: the offset goes with the call.
BOOL TransferAt(HANDLE h, bool write, uint64_t offset, char* buf, DWORD n, DWORD* done) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  *done = 0;
  const BOOL ok = write ? WriteFile(h, buf, n, done, &ov) : ReadFile(h, buf, n, done, &ov);
  if (!ok && !write && GetLastError() == ERROR_HANDLE_EOF) {
    *done = 0;
    return TRUE;
  }
  return ok;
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

  Status Info(FileInfo* info) override { return InfoFromHandle(h_, path_, info); }

 private:
  HANDLE h_;
  uint64_t size_;
  std::string path_;
  uint64_t pos_ = 0;  // where Read goes on
};

// A handle open for writing, with what every kind of writable file does
// with it: it is closed with its owner.
class WritingHandle {
 public:
  WritingHandle(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WritingHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  WritingHandle(const WritingHandle&) = delete;
  WritingHandle& operator=(const WritingHandle&) = delete;

 protected:
  // kChannelNotOpen once it is closed.
  Status Open() const {
    return h_ == INVALID_HANDLE_VALUE ? Status::Error(Reason::kChannelNotOpen, path_)
                                      : Status::Ok();
  }
  Status SyncHandle() const {
    if (Status s = Open(); !s.ok()) return s;
    if (!FlushFileBuffers(h_)) return FromWin32(path_, GetLastError());
    return Status::Ok();
  }
  Status CloseHandleOnce() {
    if (h_ == INVALID_HANDLE_VALUE) return Status::Ok();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return FromWin32(path_, GetLastError());
    return Status::Ok();
  }

  HANDLE h_;
  std::string path_;
};

class Win32Writable : public WritableFile, private WritingHandle {
 public:
  Win32Writable(HANDLE h, std::string path) : WritingHandle(h, std::move(path)) {}

  Status Append(std::string_view bytes) override {
    if (Status s = Open(); !s.ok()) return s;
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

  Status Sync() override { return SyncHandle(); }
  Status Close() override { return CloseHandleOnce(); }
};

class Win32Rewritable : public RewritableFile, private WritingHandle {
 public:
  Win32Rewritable(HANDLE h, std::string path) : WritingHandle(h, std::move(path)) {}

  Status Info(FileInfo* info) override {
    if (Status s = Open(); !s.ok()) return s;
    return InfoFromHandle(h_, path_, info);
  }

  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (Status s = Open(); !s.ok()) return s;
    while (*got < n) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30));
      DWORD read = 0;
      if (!TransferAt(h_, false, offset + *got, buf + *got, piece, &read)) {
        if (*got > 0) break;
        return FromWin32(path_, GetLastError());
      }
      if (read == 0) break;
      *got += read;
    }
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, std::string_view bytes) override {
    if (Status s = Open(); !s.ok()) return s;
    while (!bytes.empty()) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!TransferAt(h_, true, offset, const_cast<char*>(bytes.data()), piece, &written)) {
        return FromWin32(path_, GetLastError());
      }
      bytes.remove_prefix(written);
      offset += written;
    }
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (Status s = Open(); !s.ok()) return s;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h_)) {
      return FromWin32(path_, GetLastError());
    }
    return Status::Ok();
  }

  // Who may read the file is in its security, which the save keeps.
  Status LimitAccess(const FileAccess&) override { return Status::Ok(); }

  Status Sync() override { return SyncHandle(); }
  Status Close() override { return CloseHandleOnce(); }
};

// The refusal of what is not a regular file: a folder, a device, a pipe.
Status NotRegular(const std::string& path) {
  return Status::Error(Reason::kAccessRefused, path, EACCES);
}

// True when `path` names a folder or a link (a reparse point).
bool IsLinkOrFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

// True for a handle of a file on a disk, not of a device, a pipe or the console.
bool IsDiskFile(HANDLE h) {
  return GetFileType(h) == FILE_TYPE_DISK;
}

// "C:\x\" + "*" for FindFirstFile; "" is the current folder.
std::string Pattern(const std::string& folder) {
  std::string p = folder.empty() ? std::string(".") : folder;
  if (!EndsInSeparator(p)) p += Env::kSeparator;
  return p + "*";
}

// The placeholder the current folder is found with, and the buffer its
// resolved name must fit (platform/current_folder.h).
constexpr std::string_view kPlaceholder = kFolderPlaceholder;
constexpr DWORD kPathBuffer = kFolderPathBuffer;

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
    if (IsLinkOrFolder(path)) return NotRegular(path);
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
    // A link is refused, asked of the name and of what was opened (as
    // itself, not followed), in case the name changed in between.
    if (IsLinkOrFolder(path)) return NotRegular(path);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();
      return FromWin32(path, error);
    }
    FileInfo info;
    const Status s = InfoFromHandle(h, path, &info);
    CloseHandle(h);
    if (!s.ok()) return s;
    return info.kind == FileKind::kRegular ? Status::Ok() : NotRegular(path);
  }

  Status OpenInPlace(const std::string& path, bool create, const FileAccess&,
                     std::unique_ptr<RewritableFile>* file) override {
    // Others may read it meanwhile, not write it. A link is refused, asked
    // of the name and of what was opened (as itself, not followed); a new
    // file takes the folder's security.
    if (IsLinkOrFolder(path)) return NotRegular(path);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           create ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return Status::Error(Reason::kAccessRefused, path, EEXIST);
      }
      return FromWin32(path, error);
    }
    FileInfo info;
    Status s = InfoFromHandle(h, path, &info);
    if (s.ok() && info.kind != FileKind::kRegular) s = NotRegular(path);
    if (!s.ok()) {
      CloseHandle(h);
      return s;
    }
    *file = std::make_unique<Win32Rewritable>(h, path);
    return Status::Ok();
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
    FileInfo about;
    if (IsDiskFile(h) && InfoFromHandle(h, path, &about).ok()) {
      *info = about;
    } else {
      info->kind = IsDiskFile(h) ? FileKind::kRegular : FileKind::kOther;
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
      // CREATE_NEW never opens what exists, a link included. Hidden, since
      // a leading '.' hides nothing here. Shared with no one but a renaming
      // (Rename while it is open): while it is written nobody else may read
      // or write it, and RemoveLeftover, which opens it shared with no one,
      // fails on it; its security is the folder's.
      HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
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

  Status Replace(const std::string& from, const std::string& to,
                 std::unique_ptr<WritableFile> from_file, const FileAccess&) override {
    // The system renames no file that is open for writing: it is closed
    // first, its bytes being on the device already.
    if (from_file) (void)from_file->Close();
    const DWORD old = GetFileAttributesA(to.c_str());
    if (old == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) return FromWin32(to, error);
      // Nothing to keep: the fresh file takes the name as it is, no longer
      // hidden.
      if (!SetFileAttributesA(from.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        return FromWin32(from, GetLastError());
      }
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
    // (Wine's does not): they are set again where they differ, which also
    // takes away the fresh file's hidden one.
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

  Status Rename(const std::string& from, const std::string& to) override {
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      return FromWin32(error == ERROR_FILE_NOT_FOUND ? from : to, error);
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
    // Opened shared with no one, as itself if it is a link: a save still
    // writing the file holds it open, and the opening fails (a sharing
    // violation). Then deleted through this handle, so that what is
    // deleted is what was looked at.
    HANDLE h = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return Status::Error(Reason::kAccessRefused, path, ErrnoOf(error));
    }
    FileInfo info;
    BY_HANDLE_FILE_INFORMATION about;
    Status s = InfoFromHandle(h, path, &info);
    if (s.ok() && (info.kind != FileKind::kRegular || info.hard_links != 1 ||
                   !GetFileInformationByHandle(h, &about) ||
                   (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
      s = NotRegular(path);
    }
    if (s.ok()) {
      FILE_DISPOSITION_INFO dispose{};
      dispose.DeleteFile = TRUE;
      if (!SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) {
        s = Status::Error(Reason::kAccessRefused, path, ErrnoOf(GetLastError()));
      }
    }
    CloseHandle(h);
    return s;
  }

  Status Remove(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return FromWin32(path, GetLastError());
    return Status::Ok();
  }

  Status CurrentFolder(std::string* folder) override {
    // The current folder as the resolved name of a placeholder: the name must
    // fit the buffer with its zero byte, so a folder longer than
    // kMaxAppDirBytes with its separator gives no path (and the caller an
    // unusable one). The folder is what comes before the placeholder; it is not
    // searched for, so a folder that contains the placeholder's name is a
    // folder like any other.
    char buffer[kPathBuffer] = {};
    const DWORD n = GetFullPathNameA(kPlaceholder.data(), kPathBuffer, buffer, nullptr);
    const size_t placeholder = kPlaceholder.size();
    if (n == 0) return FromWin32(".", GetLastError());
    if (n >= kPathBuffer || n <= placeholder ||
        std::memcmp(buffer + n - placeholder, kPlaceholder.data(), placeholder) != 0) {
      return Status::Error(Reason::kBadName, ".", ENAMETOOLONG);
    }
    // A folder whose name holds a character the ANSI code page lacks has no
    // ANSI name: the call gives a look-alike ("Cafe" for "Café"), which
    // names another folder, or none.
    if (!HasAnsiName()) return Status::Error(Reason::kBadName, ".", EILSEQ);
    std::string path(buffer, n - placeholder);  // ends in its separator
    // Without the separator, except for a root ("C:\", "\\server\share\").
    const bool root = (path.size() == 3 && path[1] == ':') || IsShareRoot(path);
    if (!root) path.pop_back();
    *folder = std::move(path);
    return Status::Ok();
  }

 private:
  // True when the current folder's wide name has an ANSI form (SystemBytes:
  // no character left out or replaced).
  static bool HasAnsiName() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return true;  // no name to judge: the ANSI call decides
    std::wstring wide(length, L'\0');
    const DWORD n = GetCurrentDirectoryW(length, wide.data());
    if (n == 0 || n >= length) return true;
    std::string ansi;
    return SystemBytes(
        Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), n)), &ansi);
  }

  // "\\server\share\": the root of a network share.
  static bool IsShareRoot(const std::string& path) {
    if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
    return SeparatorCount(std::string_view(path).substr(2)) == 2;
  }
};

}  // namespace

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
