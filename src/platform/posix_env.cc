// The real Env on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/posix_files.h"
#include "platform/posix_mapping.h"

namespace tesora {
namespace {

// Maps an errno of a failed system call to a failure reason.
Status FromErrno(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Status::Error(Reason::kNotFound, path);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EWOULDBLOCK:
    case EBUSY:
      return Status::Error(Reason::kAccessRefused, path, err);
    case ENAMETOOLONG:
    case EISDIR:
    case EILSEQ:
      return Status::Error(Reason::kBadName, path, err);
    case ENOMEM:
      return Status::Error(Reason::kOutOfMemory, path, err);
    default:
      return Status::Error(Reason::kSystem, path, err);
  }
}

// What a file's status says of it.
void InfoOf(const struct stat& st, FileInfo* info) {
  *info = FileInfo();
  info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kFolder
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  info->hard_links = static_cast<uint64_t>(st.st_nlink);
  info->owned_by_user = st.st_uid == ::geteuid();
  info->owned_by_admin = st.st_uid == 0;
  info->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info->access = {true, st.st_uid, st.st_gid, static_cast<uint32_t>(st.st_mode & 07777)};
  info->device = static_cast<uint64_t>(st.st_dev);
  info->file_id = static_cast<uint64_t>(st.st_ino);
}

// The status of an open file.
Status InfoOfOpen(int fd, const std::string& path, FileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FromErrno(path, errno);
  InfoOf(st, info);
  return Status::Ok();
}

// Reads up to n bytes at `offset`, going on after a signal or a short read
// until the end of the file or a failure; bytes read before a failure are
// delivered, and the next call fails.
Status ReadFully(int fd, const std::string& path, uint64_t offset, char* buf, size_t n,
                 size_t* got) {
  *got = 0;
  while (*got < n) {
    ssize_t r = ::pread(fd, buf + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r > 0) {
      *got += static_cast<size_t>(r);
      continue;
    }
    if (r == 0) break;
    if (errno == EINTR) continue;
    if (*got > 0) break;
    return FromErrno(path, errno);
  }
  return Status::Ok();
}

class PosixReadable : public ReadableFile {
 public:
  PosixReadable(int fd, uint64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixReadable() override { ::close(fd_); }

  uint64_t Size() const override { return size_; }

  Status Read(char* buf, size_t n, size_t* got) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return Status::Ok();
      }
      if (errno != EINTR) {
        *got = 0;
        return FromErrno(path_, errno);
      }
    }
  }

  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    // pread leaves the descriptor's position alone and may run in several
    // threads at once.
    return ReadFully(fd_, path_, offset, buf, n, got);
  }

  Status Info(FileInfo* info) override { return InfoOfOpen(fd_, path_, info); }

  Status HoldAgainstWriters() override {
    // A shared lock: the writers of this program take an exclusive one.
    if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return Status::Ok();
    return errno == EWOULDBLOCK ? Status::Error(Reason::kAccessRefused, path_, EBUSY)
                                : FromErrno(path_, errno);
  }

  Status Map(std::unique_ptr<FileMapping>* mapping) override {
    return MapPosixFile(fd_, size_, path_, mapping);
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

// A descriptor open for writing, with what every kind of writable file does
// with it: it is closed with its owner, and the advisory lock with it.
class WritingDescriptor {
 public:
  WritingDescriptor(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~WritingDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  WritingDescriptor(const WritingDescriptor&) = delete;
  WritingDescriptor& operator=(const WritingDescriptor&) = delete;

 protected:
  // kChannelNotOpen once it is closed.
  Status Open() const {
    return fd_ < 0 ? Status::Error(Reason::kChannelNotOpen, path_) : Status::Ok();
  }
  Status SyncDescriptor() const {
    if (Status s = Open(); !s.ok()) return s;
    if (::fsync(fd_) != 0) return FromErrno(path_, errno);
    return Status::Ok();
  }
  Status CloseDescriptor() {
    if (fd_ < 0) return Status::Ok();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(path_, errno);
    return Status::Ok();
  }

  int fd_;
  std::string path_;
};

class PosixWritable : public WritableFile, private WritingDescriptor {
 public:
  PosixWritable(int fd, std::string path) : WritingDescriptor(fd, std::move(path)) {}

  Status Append(std::string_view bytes) override {
    if (Status s = Open(); !s.ok()) return s;
    while (!bytes.empty()) {
      ssize_t w = ::write(fd_, bytes.data(), bytes.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return FromErrno(path_, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(w));
    }
    return Status::Ok();
  }

  Status Sync() override { return SyncDescriptor(); }
  Status Close() override { return CloseDescriptor(); }
};

// The process's umask. Reading it means setting it, so it is set back at
// once; the program creates no file on another thread meanwhile.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Narrows the mode of the open file `fd` to what `shown` let read.
Status LimitAccessOf(int fd, const std::string& path, const FileAccess& shown) {
  if (!shown.known) return Status::Ok();
  struct stat st;
  if (::fstat(fd, &st) != 0) return FromErrno(path, errno);
  const mode_t mode = st.st_mode & 07777;
  const mode_t narrowed = NarrowedMode(mode, st.st_gid, shown);
  if (narrowed != mode && ::fchmod(fd, narrowed) != 0) {
    return Status::Error(Reason::kAccessRefused, path, errno);
  }
  return Status::Ok();
}

class PosixRewritable : public RewritableFile, private WritingDescriptor {
 public:
  PosixRewritable(int fd, std::string path) : WritingDescriptor(fd, std::move(path)) {}

  Status Info(FileInfo* info) override {
    if (Status s = Open(); !s.ok()) return s;
    return InfoOfOpen(fd_, path_, info);
  }

  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (Status s = Open(); !s.ok()) return s;
    return ReadFully(fd_, path_, offset, buf, n, got);
  }

  Status WriteAt(uint64_t offset, std::string_view bytes) override {
    if (Status s = Open(); !s.ok()) return s;
    while (!bytes.empty()) {
      const ssize_t w = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        return FromErrno(path_, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(w));
      offset += static_cast<uint64_t>(w);
    }
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (Status s = Open(); !s.ok()) return s;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(path_, errno);
    return Status::Ok();
  }

  Status LimitAccess(const FileAccess& shown) override {
    if (Status s = Open(); !s.ok()) return s;
    return LimitAccessOf(fd_, path_, shown);
  }

  Status Sync() override { return SyncDescriptor(); }
  Status Close() override { return CloseDescriptor(); }
};

// The refusal of a file that is not a regular one: a folder says so in its
// errno; a FIFO, a device or a socket is refused by this program, not by the
// system, and carries none.
Status NotRegular(const std::string& path, mode_t mode) {
  return Status::Error(Reason::kAccessRefused, path, S_ISDIR(mode) ? EISDIR : 0);
}

// What a file opened for writing must be: a regular file (the name may have
// changed since it was looked at) that no other writer holds. Others may
// read the file while we write it, but not write it: an exclusive advisory
// lock on `fd` keeps out every writer that asks for one (every writer of
// this program does). Readers take no lock.
Status LockForWriting(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FromErrno(path, errno);
  if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? Status::Error(Reason::kAccessRefused, path, EBUSY)
                                : FromErrno(path, errno);
  }
  return Status::Ok();
}

// open() again after a signal.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the file out of non-blocking mode once its type is known.
void MakeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// A new file of mode 0600 in `folder`, with no name yet and locked for
// writing; -1 where the system or the file system cannot make one (the
// caller then makes the file by its name).
int UnnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
  // The name is given through /proc/self/fd, which must be there.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  const int fd =
      OpenRetrying(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  (void)folder;
  return -1;
#endif
}

class PosixEnv : public Env {
 public:
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // The type is looked at before the file is opened, so that a FIFO (whose
    // opening would wait for a writer) or a device is never opened at all;
    // the opening itself does not wait either, in case the name changes in
    // between, and the type is checked again on what was opened.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FromErrno(path, errno);
    if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode);
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return FromErrno(path, errno);
    Status s;
    if (::fstat(fd, &st) != 0) {
      s = FromErrno(path, errno);
    } else if (!S_ISREG(st.st_mode)) {
      s = NotRegular(path, st.st_mode);
    } else if (st.st_size == 0) {
      // The files of /proc and of similar file systems give their size as 0
      // whatever they hold: such a file would read as an empty one. A file
      // of size 0 that still yields a byte, or that cannot say, is refused.
      char byte;
      if (::pread(fd, &byte, 1, 0) != 0) s = Status::Error(Reason::kAccessRefused, path);
    }
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    MakeBlocking(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *file = std::make_unique<PosixReadable>(fd, static_cast<uint64_t>(st.st_size), path);
    return Status::Ok();
  }

  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return S_ISLNK(st.st_mode) ? Status::Error(Reason::kAccessRefused, path, ELOOP)
                                 : NotRegular(path, st.st_mode);
    }
    // Opened without O_TRUNC first, so that a file another writer holds
    // locked is refused before its contents are touched; without following
    // a link and without waiting, in case the name changed since.
    const int fd = OpenRetrying(
        path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO)
        return Status::Error(Reason::kAccessRefused, path, errno);
      return FromErrno(path, errno);
    }
    Status s = LockForWriting(fd, path);
    if (s.ok() && ::ftruncate(fd, 0) != 0) s = FromErrno(path, errno);
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    MakeBlocking(fd);
    *file = std::make_unique<PosixWritable>(fd, path);
    return Status::Ok();
  }

  Status CheckWritable(const std::string& path) override {
    // Neither the look nor the opening follows a link at the end of the
    // path, and what was opened is checked again (LockForWriting), in case
    // the name changed in between.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? Status::Ok() : FromErrno(path, errno);
    }
    if (S_ISLNK(st.st_mode)) return Status::Error(Reason::kAccessRefused, path, ELOOP);
    if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode);
    const int fd =
        OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno == ENOENT) return Status::Ok();
      if (errno == ELOOP || errno == ENXIO) {
        return Status::Error(Reason::kAccessRefused, path, errno);
      }
      return FromErrno(path, errno);
    }
    const Status s = LockForWriting(fd, path);
    ::close(fd);
    return s;
  }

  Status OpenInPlace(const std::string& path, bool create, const FileAccess& shown,
                     std::unique_ptr<RewritableFile>* file) override {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (create) flags |= O_CREAT | O_EXCL;
    const int fd = OpenRetrying(path.c_str(), flags, 0600);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO || errno == EEXIST) {
        return Status::Error(Reason::kAccessRefused, path, errno);
      }
      return FromErrno(path, errno);
    }
    Status s = LockForWriting(fd, path);
    // A new file is made for its owner only, then given the mode of a new
    // file as far as `shown` allows.
    if (s.ok() && create) {
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        s = FromErrno(path, errno);
      } else if (::fchmod(fd, NarrowedMode(0666 & ~CurrentUmask(), st.st_gid, shown)) != 0) {
        s = FromErrno(path, errno);
      }
    }
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    MakeBlocking(fd);
    *file = std::make_unique<PosixRewritable>(fd, path);
    return Status::Ok();
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
      return FromErrno(path, errno);
    }
    InfoOf(st, info);
    return Status::Ok();
  }

  Status ReadLink(const std::string& path, std::string* target) override {
    std::vector<char> buf(256);
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINVAL) return Status::Error(Reason::kInvalidArgument, path, errno);
        return FromErrno(path, errno);
      }
      if (static_cast<size_t>(n) < buf.size()) {
        target->assign(buf.data(), static_cast<size_t>(n));
        break;
      }
      buf.resize(buf.size() * 2);
    }
    if (target->empty() || target->front() != '/')
      *target = std::string(FolderPart(path)) + *target;
    return Status::Ok();
  }

  Status CreateFresh(const std::string& path_prefix, std::unique_ptr<WritableFile>* file,
                     std::string* path) override {
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    // The lock marks the file as one being written: RemoveLeftover takes
    // only files that no one holds it on. It is released when the file is
    // closed, or when its writer ends in whatever way. Where the system can,
    // the file is made without a name, locked, and only then given its name,
    // so that no other program's clearing-away finds it unlocked in between.
    const int unnamed = UnnamedFile(std::string(FolderPart(path_prefix)));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = path_prefix;
      for (size_t i = 0; i < kFreshNameChars; ++i) name.push_back(kChars[random() % 36]);
      int fd = unnamed;
      if (fd >= 0) {
        // linkat never gives a name that is taken.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
          if (errno == EEXIST) continue;
          const Status s = FromErrno(name, errno);
          ::close(fd);
          return s;
        }
      } else {
        // O_EXCL with O_CREAT never opens what exists, a link included, and
        // O_NOFOLLOW says so again for systems that would follow one.
        fd = OpenRetrying(name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
          if (errno == EEXIST) continue;
          return FromErrno(name, errno);
        }
        (void)::flock(fd, LOCK_EX | LOCK_NB);
      }
      *file = std::make_unique<PosixWritable>(fd, name);
      *path = std::move(name);
      return Status::Ok();
    }
    if (unnamed >= 0) ::close(unnamed);
    return Status::Error(Reason::kSystem, path_prefix, EEXIST);
  }

  Status Replace(const std::string& from, const std::string& to,
                 std::unique_ptr<WritableFile> from_file, const FileAccess& shown) override {
    // `from_file` stays open, with its lock, until `from` has its new name:
    // RemoveLeftover takes no locked file.
    const int fd =
        OpenRetrying(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return FromErrno(from, errno);
    Status s = GiveAttributes(fd, from, to, shown);
    if (s.ok() && ::fsync(fd) != 0) s = FromErrno(from, errno);
    ::close(fd);
    if (!s.ok()) return s;
    if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(to, errno);
    if (from_file) (void)from_file->Close();  // its bytes were synced; nothing is lost
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return Status::Ok();
    }
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno == EEXIST ? to : from, errno);
    // A file system that cannot rename without replacing: a second name,
    // which link() never gives over a taken one, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return FromErrno(to, errno);
    if (::unlink(from.c_str()) != 0) {
      const int err = errno;
      (void)::unlink(to.c_str());
      return FromErrno(from, err);
    }
    return Status::Ok();
  }

  Status SyncFolder(const std::string& folder) override {
    const std::string name = folder.empty() ? "." : folder;
    const int fd = OpenRetrying(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FromErrno(name, errno);
    Status s;
    // Some file systems cannot sync a folder; there is nothing more to do.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) s = FromErrno(name, errno);
    ::close(fd);
    return s;
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    const std::string name = folder.empty() ? "." : folder;
    DIR* dir = ::opendir(name.c_str());
    if (dir == nullptr) return FromErrno(name, errno);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) break;
      const std::string_view entry = e->d_name;
      if (entry != "." && entry != "..") names->emplace_back(entry);
    }
    const int err = errno;
    ::closedir(dir);
    return err == 0 ? Status::Ok() : FromErrno(name, err);
  }

  Status RemoveLeftover(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return FromErrno(path, errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      return Status::Error(Reason::kAccessRefused, path);
    }
    // Whoever owns it: a save run by root gives its fresh file the owner of
    // the file it replaces. Whether it may go is the folder's to say.
    const int fd =
        OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FromErrno(path, errno);
    struct stat opened;
    Status s;
    if (::fstat(fd, &opened) != 0) {
      s = FromErrno(path, errno);
    } else if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || opened.st_nlink != 1) {
      s = Status::Error(Reason::kAccessRefused, path);  // changed since it was looked at
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      s = Status::Error(Reason::kAccessRefused, path, EBUSY);  // its writer is still at work
    } else if (::unlink(path.c_str()) != 0) {
      s = FromErrno(path, errno);
    }
    ::close(fd);
    return s;
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return FromErrno(path, errno);
    return Status::Ok();
  }

  Status CurrentFolder(std::string* folder) override {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        folder->assign(buf.data());
        return Status::Ok();
      }
      if (errno != ERANGE) return FromErrno(".", errno);
      buf.resize(buf.size() * 2);
    }
  }

 private:
  // Gives the open file `fd` (the fresh file `from`) the mode, owner and
  // group of `to`, or the mode of a new file when `to` does not exist; the
  // mode then narrowed to `shown`.
  static Status GiveAttributes(int fd, const std::string& from, const std::string& to,
                               const FileAccess& shown) {
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return FromErrno(from, errno);
    // Only the file CreateFresh made, still with one name and our own. One
    // that lost its name meanwhile (another program took it for a leftover)
    // is not found; anything else is no refusal of the replacement, which
    // would send the caller to write in place.
    if (mine.st_nlink == 0) return Status::Error(Reason::kNotFound, from);
    if (!S_ISREG(mine.st_mode) || mine.st_nlink != 1 || mine.st_uid != ::geteuid()) {
      return Status::Error(Reason::kSystem, from, EINVAL);
    }
    struct stat old;
    mode_t mode;
    gid_t group = mine.st_gid;
    if (::lstat(to.c_str(), &old) == 0) {
      if (!S_ISREG(old.st_mode)) return NotRegular(to, old.st_mode);
      // Owner first: changing it clears the set-user and set-group bits,
      // which the mode then sets again.
      const uid_t uid = old.st_uid != mine.st_uid ? old.st_uid : static_cast<uid_t>(-1);
      const gid_t gid = old.st_gid != mine.st_gid ? old.st_gid : static_cast<gid_t>(-1);
      if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) &&
          ::fchown(fd, uid, gid) != 0) {
        return Status::Error(Reason::kAccessRefused, to, errno);
      }
      mode = old.st_mode & 07777;
      group = old.st_gid;
    } else if (errno == ENOENT) {
      mode = 0666 & ~CurrentUmask();
    } else {
      return FromErrno(to, errno);
    }
    if (::fchmod(fd, NarrowedMode(mode, group, shown)) != 0) {
      return Status::Error(Reason::kAccessRefused, to, errno);
    }
    return Status::Ok();
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;
  return env;
}

Status StatusFromErrno(const std::string& path, int err) {
  return FromErrno(path, err);
}

std::unique_ptr<WritableFile> WritableFromDescriptor(int fd, std::string path) {
  return std::make_unique<PosixWritable>(fd, std::move(path));
}

mode_t ProcessUmask() {
  return CurrentUmask();
}

}  // namespace tesora
