#include "search/worker_pool.h"

namespace tesora {

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    // Each starts on a core of its own (platform/cores.h says why).
    threads_.emplace_back([this, i] {
      placement_.Place(i);
      Loop(i);
    });
  }
}

WorkerPool::~WorkerPool() {
  quit_.store(true);
  {
    std::lock_guard<std::mutex> lock(mu_);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(const std::function<void(int)>& fn, int participants) {
  if (threads_.empty()) return fn(0);
  fn_ = &fn;
  participants_ = participants;
  pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
  // Publishes fn_ and participants_. A thread that went to sleep counted
  // itself before it looked at the generation, so that either it sees
  // the new one or it is seen here and woken.
  generation_.fetch_add(1);
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    wake_.notify_all();
  }
  fn(0);
  auto done = [this] { return pending_.load(std::memory_order_acquire) == 0; };
  if (!SpinUntil(done)) {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, done);
  }
}

void WorkerPool::Loop(int index) {
  uint64_t seen = 0;
  for (;;) {
    auto moved = [&] { return generation_.load() != seen; };
    if (!SpinUntil(moved)) {
      std::unique_lock<std::mutex> lock(mu_);
      sleepers_.fetch_add(1);
      wake_.wait(lock, moved);
      sleepers_.fetch_sub(1);
    }
    seen = generation_.load();
    if (quit_.load()) return;
    if (index < participants_) (*fn_)(index);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mu_);
      done_.notify_all();
    }
  }
}

}  // namespace tesora
