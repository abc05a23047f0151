// Own folders on Windows: held open without sharing their deletion, filled
// with CREATE_NEW.

#include <windows.h>

#include <cerrno>
#include <random>

#include "platform/own_folder.h"
#include "platform/win32_files.h"

namespace tesora {
namespace {

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A handle on the folder itself (not what a junction or link leads to),
// shared for everything but deletion: while it is open no one can rename
// or remove the folder.
HANDLE Hold(const std::string& path) {
  return CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

Status Move(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return Status::Ok();
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return Status::Error(Reason::kAccessRefused, to, EEXIST);
  }
  return StatusFromWin32(from, error);
}

class Win32OwnFolder : public OwnFolder {
 public:
  Win32OwnFolder(std::string path, HANDLE held) : held_(held) { path_ = std::move(path); }
  ~Win32OwnFolder() override { Release(); }

  Status AddFile(const std::string& name, std::unique_ptr<WritableFile>* file) override {
    const std::string path = path_ + "\\" + name;
    if (!mine_) return Status::Error(Reason::kChannelNotOpen, path);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return Status::Error(Reason::kAccessRefused, path, EEXIST);
      }
      return StatusFromWin32(path, error);
    }
    made_.push_back(path);
    *file = WritableFromHandle(h, path);
    return Status::Ok();
  }

  // The names of a folder reach the disk with the file system's own journal.
  Status Sync() override { return Status::Ok(); }

  // The folder has the security of the folder around it, as a new one does.
  Status OpenUp(const std::string&) override { return Status::Ok(); }

  Status MoveTo(const std::string& to) override {
    if (!mine_) return Status::Error(Reason::kChannelNotOpen, path_);
    // The hold would refuse the program's own rename too.
    Release();
    if (Status s = Move(path_, to); !s.ok()) {
      held_ = Hold(path_);
      return s;
    }
    path_ = to;
    mine_ = false;
    made_.clear();
    return Status::Ok();
  }

  Status SwapWith(const std::string& other, std::string*) override {
    return Status::Error(Reason::kSystem, other, ENOTSUP);
  }

  Status Remove() override {
    if (!mine_) return Status::Ok();
    Status first;
    for (const std::string& path : made_) {
      if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && first.ok()) {
        first = StatusFromWin32(path, GetLastError());
      }
    }
    made_.clear();
    Release();
    mine_ = false;
    if (!RemoveDirectoryA(path_.c_str()) && first.ok()) {
      first = StatusFromWin32(path_, GetLastError());
    }
    return first;
  }

 private:
  void Release() {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
  }

  HANDLE held_;
  bool mine_ = true;
  std::vector<std::string> made_;  // full paths of the files made
};

}  // namespace

Status MakeOwnFolder(const std::string& path_prefix, std::unique_ptr<OwnFolder>* folder) {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::mt19937_64 random(std::random_device{}() ^ GetTickCount64() ^
                         (static_cast<uint64_t>(GetCurrentProcessId()) << 32));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path_prefix;
    for (size_t i = 0; i < Env::kFreshNameChars; ++i) name.push_back(kChars[random() % 36]);
    if (!CreateDirectoryA(name.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      return StatusFromWin32(name, error);
    }
    HANDLE held = Hold(name);
    if (held == INVALID_HANDLE_VALUE) return StatusFromWin32(name, GetLastError());
    if (!IsPlainFolder(GetFileAttributesA(name.c_str()))) {
      CloseHandle(held);
      return Status::Error(Reason::kAccessRefused, name, EACCES);
    }
    *folder = std::make_unique<Win32OwnFolder>(std::move(name), held);
    return Status::Ok();
  }
  return Status::Error(Reason::kSystem, path_prefix, EEXIST);
}

Status RenameFolder(const std::string& from, const std::string& to) {
  const DWORD attributes = GetFileAttributesA(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return StatusFromWin32(from, GetLastError());
  if (!IsPlainFolder(attributes)) return Status::Error(Reason::kAccessRefused, from, ENOTDIR);
  return Move(from, to);
}

Status RemoveFolderOfFiles(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return StatusFromWin32(path, GetLastError());
  if (!IsPlainFolder(attributes)) return Status::Error(Reason::kAccessRefused, path, ENOTDIR);
  HANDLE held = Hold(path);
  if (held == INVALID_HANDLE_VALUE) return StatusFromWin32(path, GetLastError());
  // Every name is looked at before any is removed.
  std::vector<std::string> names;
  Status s;
  WIN32_FIND_DATAA found;
  HANDLE f = FindFirstFileA((path + "\\*").c_str(), &found);
  if (f == INVALID_HANDLE_VALUE) {
    s = StatusFromWin32(path, GetLastError());
  } else {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      // A link to a folder is a folder with a reparse point: removed as a
      // link, never entered.
      const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (folder && !link) {
        s = Status::Error(Reason::kAccessRefused, path + "\\" + name, EISDIR);
        break;
      }
      names.push_back(name);
    } while (FindNextFileA(f, &found));
    FindClose(f);
  }
  for (size_t i = 0; s.ok() && i < names.size(); ++i) {
    const std::string file = path + "\\" + names[i];
    const DWORD a = GetFileAttributesA(file.c_str());
    const bool ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? RemoveDirectoryA(file.c_str())
                        : DeleteFileA(file.c_str());
    if (!ok) s = StatusFromWin32(file, GetLastError());
  }
  CloseHandle(held);
  if (s.ok() && !RemoveDirectoryA(path.c_str())) s = StatusFromWin32(path, GetLastError());
  return s;
}

}  // namespace tesora
