// The real Env on POSIX systems.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/env.h"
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
    // threads at once. It returns fewer bytes than asked only at the end of
    // the file, at a signal or in front of a failure: read on until one of
    // these is certain.
    *got = 0;
    while (*got < n) {
      ssize_t r = ::pread(fd_, buf + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r > 0) {
        *got += static_cast<size_t>(r);
        continue;
      }
      if (r == 0) break;
      if (errno == EINTR) continue;
      // Bytes read before the failure are delivered; the next call fails.
      if (*got > 0) break;
      return FromErrno(path_, errno);
    }
    return Status::Ok();
  }

  Status Map(std::unique_ptr<FileMapping>* mapping) override {
    return MapPosixFile(fd_, size_, path_, mapping);
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

class PosixWritable : public WritableFile {
 public:
  PosixWritable(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritable() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view bytes) override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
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

  Status Sync() override {
    if (fd_ < 0) return Status::Error(Reason::kChannelNotOpen, path_);
    if (::fsync(fd_) != 0) return FromErrno(path_, errno);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return Status::Ok();
    int fd = fd_;
    fd_ = -1;
    // close() releases the advisory lock with the descriptor.
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(path_, errno);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class PosixEnv : public Env {
 public:
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FromErrno(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Status s = FromErrno(path, errno);
      ::close(fd);
      return s;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Status::Error(Reason::kAccessRefused, path, EISDIR);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *file = std::make_unique<PosixReadable>(fd, static_cast<uint64_t>(st.st_size), path);
    return Status::Ok();
  }

  Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    // Opened without O_TRUNC first, so that a file another writer holds
    // locked is refused before its contents are touched.
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FromErrno(path, errno);
    // Others may read the file while we write it, but not write it: an
    // exclusive advisory lock keeps out every writer that asks for one
    // (every writer of this program does). Readers take no lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      Status s = FromErrno(path, errno);
      ::close(fd);
      return s;
    }
    if (::ftruncate(fd, 0) != 0) {
      Status s = FromErrno(path, errno);
      ::close(fd);
      return s;
    }
    *file = std::make_unique<PosixWritable>(fd, path);
    return Status::Ok();
  }

  Status CheckWritable(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return Status::Ok();
      return FromErrno(path, errno);
    }
    Status s;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) s = FromErrno(path, errno);
    ::close(fd);
    return s;
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(to, errno);
    // The new name lives in the folder: syncing it makes the replacement
    // survive a crash. The rename has happened whatever this gives, so a
    // failure here is not reported.
    const size_t slash = to.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    }
    return Status::Ok();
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
};

}  // namespace

bool Env::EndsInSeparator(std::string_view path) {
  return !path.empty() && path.back() == kSeparator;
}

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;
  return env;
}

}  // namespace tesora
