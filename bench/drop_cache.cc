// Takes files out of the system's file cache, so that the next read of them
// comes from the device: the cold-cache runs of bench/run.sh call it before
// every run of every command. Each file is synced first (dirty pages stay in
// the cache), then dropped with posix_fadvise(POSIX_FADV_DONTNEED), and
// what is left of it in the cache is counted with mincore.
//
//   drop_cache FILE...   # prints the pages still cached, when there are any
//
// The device may have a cache of its own (a virtual disk's host), which
// nothing here can empty: the runs of one table take turns so that each
// meets it alike.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  const long page = sysconf(_SC_PAGESIZE);
  unsigned long long left = 0;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      status = 1;
      if (fd >= 0) close(fd);
      continue;
    }
    (void)fsync(fd);
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const size_t size = static_cast<size_t>(st.st_size);
    if (size > 0) {
      void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        std::vector<unsigned char> in((size + static_cast<size_t>(page) - 1) /
                                      static_cast<size_t>(page));
        if (mincore(p, size, in.data()) == 0) {
          for (unsigned char c : in) left += c & 1;
        }
        munmap(p, size);
      }
    }
    close(fd);
  }
  if (left > 0) std::printf("%llu pages still cached\n", left);
  return status;
}
