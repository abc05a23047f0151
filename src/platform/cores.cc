#include "platform/cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tesora {

int AvailableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Elsewhere (Windows) the system spreads new threads over the processors
// itself, and the placement does nothing.
ThreadPlacement::ThreadPlacement() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cores_.push_back(c);
  }
  const int here = sched_getcpu();
  for (size_t i = 0; i < cores_.size(); ++i) {
    if (cores_[i] == here) first_ = i;
  }
#endif
}

void ThreadPlacement::Place(int i) const {
#if defined(__linux__)
  if (cores_.size() < 2 || i <= 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cores_[(first_ + static_cast<size_t>(i)) % cores_.size()], &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  // The system keeps a thread where it runs unless it has reason to move it:
  // allowing every core again leaves it there without pinning it.
  cpu_set_t all;
  CPU_ZERO(&all);
  for (const int c : cores_) CPU_SET(c, &all);
  (void)sched_setaffinity(0, sizeof all, &all);
#else
  (void)i;
#endif
}

}  // namespace tesora
