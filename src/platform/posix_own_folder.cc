// Own folders on POSIX: made with mode 0700, held open, filled with openat.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/own_folder.h"
#include "platform/posix_files.h"

namespace tesora {
namespace {

// True when `path` (not followed if it is a link) is the folder `held`.
bool Names(const std::string& path, const struct stat& held) {
  struct stat st;
  return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == held.st_dev && st.st_ino == held.st_ino;
}

// rename() that never replaces `to`. renameat2 with RENAME_NOREPLACE does
// that in one step; a file system without it gets a look first, which
// leaves a moment in which a name made meanwhile would be replaced (an empty
// folder: rename() replaces nothing else with a folder).
Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::Ok();
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno == EEXIST || errno == ENOTEMPTY
               ? Status::Error(Reason::kAccessRefused, to, EEXIST)
               : StatusFromErrno(errno == ENOENT ? from : to, errno);
  }
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return Status::Error(Reason::kAccessRefused, to, EEXIST);
  if (errno != ENOENT) return StatusFromErrno(to, errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return StatusFromErrno(from, errno);
  return Status::Ok();
}

// Opens the folder `path` itself, not a link to one, and checks that it is
// a folder of the user's.
Status HoldFolder(const std::string& path, int* fd, struct stat* st) {
  *fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*fd < 0) {
    return errno == ELOOP || errno == ENOTDIR ? Status::Error(Reason::kAccessRefused, path, errno)
                                              : StatusFromErrno(path, errno);
  }
  if (::fstat(*fd, st) != 0 || !S_ISDIR(st->st_mode) || st->st_uid != ::geteuid()) {
    const int err = errno;
    ::close(*fd);
    *fd = -1;
    return Status::Error(Reason::kAccessRefused, path, err == 0 ? EPERM : err);
  }
  return Status::Ok();
}

class PosixOwnFolder : public OwnFolder {
 public:
  PosixOwnFolder(std::string path, int fd, const struct stat& st) : fd_(fd), st_(st) {
    path_ = std::move(path);
  }
  ~PosixOwnFolder() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status AddFile(const std::string& name, std::unique_ptr<WritableFile>* file) override {
    const std::string path = path_ + "/" + name;
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path);
    int fd;
    do {
      fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return errno == EEXIST ? Status::Error(Reason::kAccessRefused, path, EEXIST)
                             : StatusFromErrno(path, errno);
    }
    made_.push_back(name);
    *file = WritableFromDescriptor(fd, path);
    return Status::Ok();
  }

  Status Sync() override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) {
      return StatusFromErrno(path_, errno);
    }
    return Status::Ok();
  }

  Status OpenUp(const std::string& like) override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
    struct stat other;
    mode_t mode = 0777 & ~ProcessUmask();
    if (::lstat(like.c_str(), &other) == 0 && S_ISDIR(other.st_mode)) mode = other.st_mode & 07777;
    if (::fchmod(fd_, mode) != 0) return StatusFromErrno(path_, errno);
    return Status::Ok();
  }

  Status MoveTo(const std::string& to) override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
    if (!Names(path_, st_)) return Status::Error(Reason::kAccessRefused, path_, ESTALE);
    if (Status s = RenameNoReplace(path_, to); !s.ok()) return s;
    LetGo(to);
    return Status::Ok();
  }

  Status SwapWith(const std::string& other, std::string* old_place) override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
    if (!Names(path_, st_)) return Status::Error(Reason::kAccessRefused, path_, ESTALE);
    struct stat st;
    if (::lstat(other.c_str(), &st) != 0) return StatusFromErrno(other, errno);
    if (!S_ISDIR(st.st_mode)) return Status::Error(Reason::kAccessRefused, other, ENOTDIR);
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == EINVAL || errno == ENOSYS) {
        return Status::Error(Reason::kSystem, other, ENOTSUP);
      }
      return StatusFromErrno(other, errno);
    }
    *old_place = path_;
    LetGo(other);
    return Status::Ok();
  }

  Status Remove() override {
    if (fd_ < 0) return Status::Ok();
    Status first;
    for (const std::string& name : made_) {
      if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT && first.ok()) {
        first = StatusFromErrno(path_ + "/" + name, errno);
      }
    }
    made_.clear();
    // The folder itself only while its path still names it.
    if (Names(path_, st_) && ::rmdir(path_.c_str()) != 0 && first.ok()) {
      first = StatusFromErrno(path_, errno);
    }
    ::close(fd_);
    fd_ = -1;
    return first;
  }

 private:
  void LetGo(const std::string& path) {
    path_ = path;
    made_.clear();
    ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  struct stat st_;  // of the folder held: its device and inode
  std::vector<std::string> made_;
};

}  // namespace

Status MakeOwnFolder(const std::string& path_prefix, std::unique_ptr<OwnFolder>* folder) {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path_prefix;
    for (size_t i = 0; i < Env::kFreshNameChars; ++i) name.push_back(kChars[random() % 36]);
    // mkdir never makes a folder where a name exists, a link included.
    if (::mkdir(name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return StatusFromErrno(name, errno);
    }
    // Only this user may put a name into it from now on; the folder opened
    // is the one made, unless someone who may write the folder around it
    // replaced it in between: with a link (refused by O_NOFOLLOW) or with a
    // folder of their own (refused by its owner or its mode).
    int fd;
    struct stat st;
    if (Status s = HoldFolder(name, &fd, &st); !s.ok()) return s;
    if ((st.st_mode & 077) != 0) {
      ::close(fd);
      return Status::Error(Reason::kAccessRefused, name, EPERM);
    }
    *folder = std::make_unique<PosixOwnFolder>(std::move(name), fd, st);
    return Status::Ok();
  }
  return Status::Error(Reason::kSystem, path_prefix, EEXIST);
}

Status RenameFolder(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return StatusFromErrno(from, errno);
  if (!S_ISDIR(st.st_mode)) return Status::Error(Reason::kAccessRefused, from, ENOTDIR);
  return RenameNoReplace(from, to);
}

Status RemoveFolderOfFiles(const std::string& path) {
  int fd;
  struct stat held;
  if (Status s = HoldFolder(path, &fd, &held); !s.ok()) return s;
  // Every name is looked at before any is removed.
  std::vector<std::string> names;
  Status s;
  if (DIR* dir = ::fdopendir(::dup(fd))) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        s = StatusFromErrno(path + "/" + name, errno);
        break;
      }
      if (S_ISDIR(st.st_mode)) {
        s = Status::Error(Reason::kAccessRefused, path + "/" + name, EISDIR);
        break;
      }
      names.push_back(name);
    }
    ::closedir(dir);
  } else {
    s = StatusFromErrno(path, errno);
  }
  for (size_t i = 0; s.ok() && i < names.size(); ++i) {
    if (::unlinkat(fd, names[i].c_str(), 0) != 0) s = StatusFromErrno(path + "/" + names[i], errno);
  }
  if (s.ok()) {
    if (!Names(path, held)) {
      s = Status::Error(Reason::kAccessRefused, path, ESTALE);
    } else if (::rmdir(path.c_str()) != 0) {
      s = StatusFromErrno(path, errno);
    }
  }
  ::close(fd);
  return s;
}

}  // namespace tesora
