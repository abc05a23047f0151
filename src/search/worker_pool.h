// The fast scan's threads (fast_scan.h): a pool that runs one function on
// several threads at once, once per file, and the way its threads wait.
//
//   WorkerPool pool(4);                       // the caller and three threads
//   pool.Run([&](int i) { ... }, 4);          // fn(0) here, fn(1..3) there
//
// Invariants:
//   - Run returns only when every thread that took part, the caller included,
//     has returned from the function: nothing of one run's work outlives it,
//     so the function may use the caller's locals.
//   - The threads are made once, each placed on a core of its own as it
//     starts (platform/cores.h), and live until the pool is destroyed; the
//     destructor wakes and joins them.
//   - Runs come one after another from one caller thread; a run is never
//     entered while another is in progress.
//   - A waiting thread spins for kSpin before it sleeps: what it waits for
//     comes within microseconds as a rule, and a thread that sleeps gives its
//     core away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cores.h"

namespace tesora {

// Waiting threads spin this long before they sleep: what they wait for (the
// next file, a chunk merged) comes within microseconds as a rule, and a
// thread that sleeps gives its core away; on a busy machine getting it back
// takes far longer than the wait itself.
constexpr auto kSpin = std::chrono::microseconds(2000);

// Spins until `ready` or kSpin has passed; true when `ready` became true.
// It yields now and then: the thread it waits for may be queued on this very
// core (a thread just started is, as a rule).
template <typename Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0) {
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() >= until) return ready();
    }
  }
}

class WorkerPool {
 public:
  // The caller and threads - 1 threads of the pool's own.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // fn(index) on the first `participants` threads; the caller is index 0.
  void Run(const std::function<void(int)>& fn, int participants);

 private:
  void Loop(int index);

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};  // counts runs; a new one wakes the threads
  std::atomic<int> pending_{0};          // threads still in the current run
  std::atomic<int> sleepers_{0};
  std::atomic<bool> quit_{false};
  const std::function<void(int)>* fn_ = nullptr;  // the current run's
  int participants_ = 0;
  const ThreadPlacement placement_;
  std::vector<std::thread> threads_;
};

}  // namespace tesora
