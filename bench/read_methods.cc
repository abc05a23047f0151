// How to get a data set's bytes in front of the scan's kernel: a standalone
// measurement of reading methods, used to choose the fast scan's. Each method
// hands the bytes of 01.dat .. 47.dat, in units of a given size, to a work
// function on one or more threads:
//
//   read_methods DIR METHOD UNIT THREADS WORK [barrier]
//     METHOD  mmap       the whole file mapped once (MAP_POPULATE), units are windows of it
//             mmapnp     the same without MAP_POPULATE: pages come in by faults
//             mmapnpd    mmapnp, each unit released (MADV_DONTNEED) once scanned
//             mmapseq    mmapnpd with MADV_SEQUENTIAL on the mapping
//             mmapwin    one mapping per unit, unmapped after it
//             mmapwinpop the same with MAP_POPULATE
//             mmapwinahead  mmapwin, the unit's page tables filled
//                        (MADV_POPULATE_READ) before it is scanned
//             pread      pread of each unit into a buffer of the thread
//     UNIT    bytes per unit, with K or M (256K, 2M)
//     WORK    memchr (a byte found nowhere), kernel:WORD (the scan's window
//             kernel on 16 KiB windows, candidates of WORD's pair, given in
//             Shift-JIS bytes) or none (touch one byte per page)
//     barrier the threads wait for each other at the end of every file, as
//             the scan does; without it they run on into the next file
//
// Prints seconds and GB/s. Not a part of the product.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/match_plan.h"
#include "search/window_kernel.h"

namespace {

struct File {
  int fd = -1;
  size_t size = 0;
  const uint8_t* map = nullptr;  // method mmap
};

enum class Method {
  kMmap,
  kMmapNoPop,
  kMmapNoPopDrop,
  kMmapSeq,
  kMmapWin,
  kMmapWinPop,
  kMmapWinAhead,
  kPread
};
enum class Work { kMemchr, kKernel, kNone };

struct Setup {
  Method method;
  size_t unit;
  int threads;
  Work work;
  bool barrier;
  tesora::PlanWord pair;
  tesora::WindowKernel kernel;
};

size_t ParseSize(const char* s) {
  char* end;
  size_t n = std::strtoull(s, &end, 10);
  if (*end == 'K') n <<= 10;
  if (*end == 'M') n <<= 20;
  return n;
}

std::atomic<uint64_t> g_sink{0};

// Scans n bytes at p (with at least 64 + 256 readable bytes after it when
// the kernel runs: the callers give padding or stay within the mapping).
uint64_t DoWork(const Setup& s, const uint8_t* p, size_t n, std::vector<uint32_t>* cands) {
  uint64_t found = 0;
  switch (s.work) {
    case Work::kMemchr:
      for (const uint8_t* q = p;
           (q = static_cast<const uint8_t*>(std::memchr(q, 0xFF, static_cast<size_t>(p + n - q))));
           ++q) {
        ++found;
      }
      break;
    case Work::kNone:
      for (size_t i = 0; i < n; i += 4096) found += p[i];
      break;
    case Work::kKernel: {
      tesora::WindowIn in;
      in.pair = true;
      in.off1 = s.pair.off1;
      in.off2 = s.pair.off2;
      in.byte1 = static_cast<uint8_t>(s.pair.word[s.pair.off1]);
      in.byte2 = static_cast<uint8_t>(s.pair.word[s.pair.off2]);
      tesora::WindowOut out;
      out.cands = cands->data();
      for (size_t w = 0; w < n; w += 16384) {
        in.data = p + w;
        in.size = std::min<size_t>(16384, n - w);
        // The last window of a mapping: the kernel may read past it, so
        // stop short of the end by the over-read (a benchmark only).
        s.kernel(in, &out);
        found += out.count + out.has_nul;
      }
      break;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: read_methods DIR METHOD UNIT THREADS WORK [barrier]\n");
    return 2;
  }
  Setup s;
  const std::string m = argv[2];
  s.method = m == "mmap"           ? Method::kMmap
             : m == "mmapnp"       ? Method::kMmapNoPop
             : m == "mmapnpd"      ? Method::kMmapNoPopDrop
             : m == "mmapseq"      ? Method::kMmapSeq
             : m == "mmapwinahead" ? Method::kMmapWinAhead
             : m == "mmapwin"      ? Method::kMmapWin
             : m == "mmapwinpop"   ? Method::kMmapWinPop
                                   : Method::kPread;
  s.unit = ParseSize(argv[3]);
  s.threads = std::atoi(argv[4]);
  const std::string w = argv[5];
  s.work = w == "memchr" ? Work::kMemchr : w == "none" ? Work::kNone : Work::kKernel;
  if (s.work == Work::kKernel) s.pair = tesora::ChoosePair(w.substr(7));
  s.kernel = tesora::GetWindowKernel(tesora::SimdLevel::kBest);
  s.barrier = argc > 6 && std::string(argv[6]) == "barrier";

  const auto start = std::chrono::steady_clock::now();
  std::vector<File> files(47);
  uint64_t bytes = 0;
  for (int code = 1; code <= 47; ++code) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.dat", code);
    const std::string path = std::string(argv[1]) + name;
    File& f = files[static_cast<size_t>(code - 1)];
    f.fd = open(path.c_str(), O_RDONLY);
    if (f.fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    struct stat st;
    fstat(f.fd, &st);
    f.size = static_cast<size_t>(st.st_size);
    bytes += f.size;
  }

  // Work items: (file, unit) in order, shared by the threads.
  std::vector<std::pair<int, size_t>> items;
  std::vector<size_t> file_end_item(47);
  for (int i = 0; i < 47; ++i) {
    for (size_t at = 0; at < files[static_cast<size_t>(i)].size; at += s.unit)
      items.push_back({i, at});
    file_end_item[static_cast<size_t>(i)] = items.size();
  }
  std::atomic<size_t> next{0};
  std::barrier sync(s.threads);
  std::vector<std::once_flag> once(47);

  auto worker = [&](int index) {
    std::vector<uint32_t> cands(16384);
    uint8_t* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, s.unit + 8192));
    std::memset(buf, 1, s.unit + 8192);
    uint64_t found = 0;
    int file_done = 0;
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= items.size()) break;
      const auto [fi, at] = items[i];
      if (s.barrier) {
        while (file_done < fi) {
          sync.arrive_and_wait();
          ++file_done;
        }
      }
      File& f = files[static_cast<size_t>(fi)];
      const size_t n = std::min(s.unit, f.size - at);
      switch (s.method) {
        case Method::kMmap:
        case Method::kMmapNoPop:
        case Method::kMmapNoPopDrop:
        case Method::kMmapSeq: {
          // The first thread to reach a file maps it; the others wait.
          std::call_once(once[static_cast<size_t>(fi)], [&] {
            void* p = mmap(nullptr, f.size, PROT_READ,
                           MAP_PRIVATE | (s.method == Method::kMmap ? MAP_POPULATE : 0), f.fd, 0);
            f.map = static_cast<const uint8_t*>(p);
            if (s.method == Method::kMmapSeq) madvise(p, f.size, MADV_SEQUENTIAL);
          });
          if (s.method == Method::kMmapNoPopDrop || s.method == Method::kMmapSeq) {
            found +=
                DoWork(s, f.map + at, at + n + 512 <= f.size ? n : (n > 512 ? n - 512 : 0), &cands);
            madvise(const_cast<uint8_t*>(f.map) + at, n, MADV_DONTNEED);
            break;
          }
          found +=
              DoWork(s, f.map + at, at + n + 512 <= f.size ? n : (n > 512 ? n - 512 : 0), &cands);
          break;
        }
        case Method::kMmapWinAhead: {
          void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, f.fd, static_cast<off_t>(at));
          if (p == MAP_FAILED) std::exit(1);
          madvise(p, n, 22 /* MADV_POPULATE_READ */);
          found += DoWork(s, static_cast<const uint8_t*>(p), n > 512 ? n - 512 : 0, &cands);
          munmap(p, n);
          break;
        }
        case Method::kMmapWin:
        case Method::kMmapWinPop: {
          const int flags = MAP_PRIVATE | (s.method == Method::kMmapWinPop ? MAP_POPULATE : 0);
          void* p = mmap(nullptr, n, PROT_READ, flags, f.fd, static_cast<off_t>(at));
          if (p == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
          }
          found += DoWork(s, static_cast<const uint8_t*>(p), n > 512 ? n - 512 : 0, &cands);
          munmap(p, n);
          break;
        }
        case Method::kPread: {
          size_t got = 0;
          while (got < n) {
            ssize_t r = pread(f.fd, buf + got, n - got, static_cast<off_t>(at + got));
            if (r <= 0) break;
            got += static_cast<size_t>(r);
          }
          found += DoWork(s, buf, got, &cands);
          break;
        }
      }
    }
    if (s.barrier) {
      while (file_done < 47) {
        sync.arrive_and_wait();
        ++file_done;
      }
    }
    (void)index;
    std::free(buf);
    g_sink += found;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < s.threads; ++t) pool.emplace_back(worker, t);
  worker(0);
  for (std::thread& t : pool) t.join();
  for (File& f : files) {
    if (f.map != nullptr) munmap(const_cast<uint8_t*>(f.map), f.size);
    close(f.fd);
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %s %s t%d %s%s: %.3f s, %.2f GB/s (found %llu)\n", argv[2], argv[3], "",
              s.threads, argv[5], s.barrier ? " barrier" : "", secs,
              static_cast<double>(bytes) / secs / 1e9,
              static_cast<unsigned long long>(g_sink.load()));
  return 0;
}
