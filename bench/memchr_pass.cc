// The baselines of every scan figure: one memchr pass over the same bytes,
// for a byte that occurs nowhere, on one thread. Over mmap'ed files no scan
// can read its input faster; with read() into a small buffer the bytes are
// copied once more, out of the page cache, as a reading scan copies them.
//
//   memchr_pass DIR             # mmap (MAP_POPULATE) of DIR/01.dat .. DIR/47.dat
//   memchr_pass --read 256K DIR # read() of the same files into a 256 KiB buffer
//
// Prints the bytes, the time and GB/s.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned long long Count(const char* p, const char* end) {
  unsigned long long found = 0;
  while ((p = static_cast<const char*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p))))) {
    ++found;
    ++p;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  size_t buffer = 0;  // 0: mmap
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
    char* end;
    buffer = std::strtoull(argv[2], &end, 10);
    if (*end == 'K') buffer <<= 10;
    if (*end == 'M') buffer <<= 20;
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || (buffer == 0 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: memchr_pass [--read BYTES] DIR\n");
    return 2;
  }
  char* buf = buffer > 0 ? static_cast<char*>(std::aligned_alloc(4096, buffer)) : nullptr;
  auto start = std::chrono::steady_clock::now();
  unsigned long long bytes = 0, found = 0;
  for (int code = 1; code <= 47; ++code) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.dat", code);
    std::string path = std::string(argv[1]) + name;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    struct stat st;
    fstat(fd, &st);
    size_t n = static_cast<size_t>(st.st_size);
    if (buffer > 0) {
      for (ssize_t got; (got = read(fd, buf, buffer)) > 0;) found += Count(buf, buf + got);
    } else if (n > 0) {
      void* m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (m == MAP_FAILED) {
        std::perror("mmap");
        return 1;
      }
      const char* p = static_cast<const char*>(m);
      found += Count(p, p + n);
      munmap(m, n);
    }
    close(fd);
    bytes += n;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu bytes, %llu found, %.3f s, %.2f GB/s\n", bytes, found, s,
              static_cast<double>(bytes) / s / 1e9);
  std::free(buf);
  return 0;
}
