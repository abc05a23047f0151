// The baseline of every scan figure: one memchr pass over the same bytes,
// for a byte that occurs nowhere, over mmap'ed files. No scan can read its
// input faster than this on one thread.
//
//   memchr_pass DIR    # reads DIR/01.dat .. DIR/47.dat, prints bytes and GB/s

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: memchr_pass DIR\n");
    return 2;
  }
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
    if (n > 0) {
      void* m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (m == MAP_FAILED) {
        std::perror("mmap");
        return 1;
      }
      const char* p = static_cast<const char*>(m);
      const char* end = p + n;
      while ((p = static_cast<const char*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p))))) {
        ++found;
        ++p;
      }
      munmap(m, n);
    }
    close(fd);
    bytes += n;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu bytes, %llu found, %.3f s, %.2f GB/s\n", bytes, found, s,
              static_cast<double>(bytes) / s / 1e9);
  return 0;
}
