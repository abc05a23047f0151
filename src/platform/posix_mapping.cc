#include "platform/posix_mapping.h"

#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

namespace tesora {
namespace {

// The mappings the SIGBUS handler knows, in a fixed table that the handler
// can read without locks. A slot is taken with `used` and published by
// setting `begin` last; it is withdrawn by clearing `begin` first.
struct Guard {
  std::atomic<bool> used{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> faulted{0};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler reads the guards without locks");

// The alignment of a mapping's start (the size of the largest pieces the
// system's file cache holds, on x86-64).
constexpr uintptr_t kAlign = uintptr_t{2} << 20;

// More mappings at once than any scan keeps; a mapping that finds no free
// slot is refused and the caller reads instead.
constexpr int kGuards = kMappingGuards;
Guard g_guards[kGuards];
struct sigaction g_previous;
long g_page = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Guard& g : g_guards) {
    const uintptr_t begin = g.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= g.end.load(std::memory_order_relaxed)) continue;
    // A page of the file that is gone: a page of zeros takes its place, so
    // that the read that faulted, run again on return, finds memory. The
    // fault is noted first: a thread that reads the zeros afterwards then
    // finds it noted when it asks. The system call is made directly, which
    // is safe in a signal handler (and keeps sanitizers from taking the new
    // page for a write that races with its readers: they drop what they
    // read from it).
    g.faulted.store(1, std::memory_order_seq_cst);
    const int saved = errno;
    const uintptr_t page = at & ~static_cast<uintptr_t>(g_page - 1);
    const long got = ::syscall(SYS_mmap, page, static_cast<size_t>(g_page), PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0L);
    const bool mapped = got == static_cast<long>(page);
    errno = saved;
    if (mapped) return;
    break;
  }
  // Not a page of ours: what would have happened without this handler.
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action, which ends the program: with the signal blocked
  // while this handler runs, it is delivered as soon as the handler returns.
  signal(SIGBUS, SIG_DFL);
  raise(SIGBUS);
}

bool InstallHandler() {
  static bool installed = [] {
    g_page = ::sysconf(_SC_PAGESIZE);
    if (g_page <= 0) return false;
    struct sigaction sa = {};
    sa.sa_sigaction = &OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_previous) == 0;
  }();
  return installed;
}

// How many of the slots mappings may take: kGuards, unless a test lowers it
// (LimitMappingGuardsForTesting).
std::atomic<int> g_guard_limit{kGuards};

Guard* TakeGuard(uintptr_t begin, uintptr_t end) {
  const int limit = g_guard_limit.load();
  for (int i = 0; i < limit; ++i) {
    Guard& g = g_guards[i];
    bool expected = false;
    if (!g.used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    g.faulted.store(0, std::memory_order_relaxed);
    g.end.store(end, std::memory_order_relaxed);
    g.begin.store(begin, std::memory_order_release);
    return &g;
  }
  return nullptr;
}

void DropGuard(Guard* g) {
  g->begin.store(0, std::memory_order_release);
  g->end.store(0, std::memory_order_relaxed);
  g->used.store(false, std::memory_order_release);
}

class PosixMapping : public FileMapping {
 public:
  PosixMapping(uint8_t* base, size_t length, uint64_t size, Guard* guard)
      : base_(base), length_(length), guard_(guard) {
    data_ = base;
    size_ = size;
  }
  ~PosixMapping() override {
    DropGuard(guard_);
    ::munmap(base_, length_);
  }

  bool Faulted() const override {
    // A read-modify-write, which the reads of the mapping made before this
    // call cannot pass, and which sees the latest value of the flag.
    return guard_->faulted.fetch_or(0, std::memory_order_acq_rel) != 0;
  }

  void Release(uint64_t offset, uint64_t n) override {
    // The pages that hold the range.
    const uint64_t page = static_cast<uint64_t>(g_page);
    const uint64_t from = offset / page * page;
    const uint64_t end = std::min<uint64_t>(length_, (offset + n + page - 1) / page * page);
    if (from < end) (void)::madvise(base_ + from, static_cast<size_t>(end - from), MADV_DONTNEED);
  }

 private:
  uint8_t* base_;
  size_t length_;
  Guard* guard_;
};

// Pages sampled by PosixFileCache::Cached: spread over the range, first and
// last included. The system reads a file in pieces of many pages at once, so
// that a few pages tell of the pieces around them.
constexpr uint64_t kCacheSamples = 4;

}  // namespace

int LimitMappingGuardsForTesting(int slots) {
  return g_guard_limit.exchange(std::clamp(slots, 0, kGuards));
}

PosixFileCache::~PosixFileCache() {
  if (base_ != nullptr) ::munmap(base_, length_);
  if (null_fd_ >= 0) ::close(null_fd_);
}

bool PosixFileCache::Pages(uint64_t offset, uint64_t n, uint64_t* from, uint64_t* to) {
  std::call_once(mapped_, [this] {
    page_ = static_cast<uint64_t>(std::max(::sysconf(_SC_PAGESIZE), 1L));
    if (size_ == 0 || size_ > SIZE_MAX / 2) return;
    const uint64_t page = page_;
    const size_t length = static_cast<size_t>((size_ + page - 1) / page * page);
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd_, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);
    length_ = length;
  });
  if (base_ == nullptr || offset >= size_ || n == 0) return false;
  const uint64_t page = page_;
  *from = offset / page * page;
  *to = std::min<uint64_t>(length_, (std::min(size_, offset + n) + page - 1) / page * page);
  return *from < *to;
}

bool PosixFileCache::Cached(uint64_t offset, uint64_t n) {
  uint64_t from = 0, to = 0;
  if (!Pages(offset, n, &from, &to)) return true;
  const uint64_t page = page_;
  const uint64_t pages = (to - from) / page;
  for (uint64_t i = 0; i < kCacheSamples; ++i) {
    const uint64_t at = from + i * (pages - 1) / (kCacheSamples - 1) * page;
    unsigned char in_core = 0;
    // A failure (the file shrank below the page) tells nothing: the reads meet it.
    if (::mincore(base_ + at, static_cast<size_t>(page), &in_core) == 0 && (in_core & 1) == 0) {
      return false;
    }
    if (pages == 1) break;
  }
  return true;
}

void PosixFileCache::Load(uint64_t offset, uint64_t n) {
  if (offset >= size_ || n == 0) return;
  n = std::min(n, size_ - offset);
#ifdef __linux__
  // The bytes are sent to /dev/null, which takes them without a look: the
  // system reads them into its cache as for a read, reading ahead as it
  // does for one, but copies nothing. On 3 GB not in the cache this kept the
  // device as busy as `cat` for a fifth of its processor time, where filling
  // a mapping's page tables and emptying them again took five times as
  // much, and the system's own advice to read ahead (POSIX_FADV_WILLNEED)
  // more still (bench/RESULTS.md).
  std::call_once(null_opened_, [this] { null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC); });
  if (null_fd_ >= 0) {
    off_t at = static_cast<off_t>(offset);
    while (n > 0) {
      const ssize_t r =
          ::sendfile(null_fd_, fd_, &at, static_cast<size_t>(std::min<uint64_t>(n, 1u << 30)));
      if (r < 0 && errno == EINTR) continue;
      // A failure or the file's end: the reads meet it themselves.
      if (r <= 0) return;
      n -= static_cast<uint64_t>(r);
    }
    return;
  }
#endif
  // Elsewhere: ask the system to read the bytes, without waiting.
  (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(n),
                        POSIX_FADV_WILLNEED);
}

Status MapPosixFile(int fd, uint64_t size, const std::string& path,
                    std::unique_ptr<FileMapping>* mapping) {
  mapping->reset();
  if (size == 0 || !InstallHandler()) return Status::Error(Reason::kSystem, path, ENOTSUP);
  const uint64_t page = static_cast<uint64_t>(g_page);
  const uint64_t file_part = (size + page - 1) / page * page;
  const uint64_t length = file_part + (FileMapping::kSlack + page - 1) / page * page;
  if (length > SIZE_MAX / 2) return Status::Error(Reason::kSystem, path, ENOMEM);
  // Zeros first, the file over them: the pages past the file's last one
  // read as zero instead of faulting. (Within the last page the system
  // gives zeros past the end itself.) The file's start goes on a boundary
  // of kAlign: the system keeps files in its cache in pieces of up to that
  // size, and one fault then maps a whole piece. On the 3 GB benchmark set
  // a pass took 36000 faults unaligned and 6000 aligned, and 10% less time.
  const size_t reserved = static_cast<size_t>(length) + kAlign;
  void* area =
      ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return Status::Error(Reason::kSystem, path, errno);
  const uintptr_t start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (start + kAlign - 1) / kAlign * kAlign;
  if (aligned > start) ::munmap(area, aligned - start);
  if (const uintptr_t end = aligned + length; end < start + reserved) {
    ::munmap(reinterpret_cast<void*>(end), start + reserved - end);
  }
  void* base = reinterpret_cast<void*>(aligned);
  if (::mmap(base, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
      MAP_FAILED) {
    const int err = errno;
    ::munmap(base, static_cast<size_t>(length));
    return Status::Error(Reason::kSystem, path, err);
  }
  auto* bytes = static_cast<uint8_t*>(base);
  Guard* guard = TakeGuard(reinterpret_cast<uintptr_t>(bytes),
                           reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(length));
  if (guard == nullptr) {
    ::munmap(base, static_cast<size_t>(length));
    return Status::Error(Reason::kSystem, path, ENOTSUP);
  }
  try {
    *mapping = std::make_unique<PosixMapping>(bytes, static_cast<size_t>(length), size, guard);
  } catch (const std::bad_alloc&) {
    DropGuard(guard);
    ::munmap(base, static_cast<size_t>(length));
    return Status::Error(Reason::kOutOfMemory, path, ENOMEM);
  }
  return Status::Ok();
}

}  // namespace tesora
