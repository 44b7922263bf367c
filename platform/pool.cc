#include "platform/pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zenta::platform {

namespace {

// Threads start on demand up to `max`; a thread idle for `idle` ends, except
// `keep` of them. Threads are detached: pools live until the process ends.
class Pool {
 public:
  Pool(size_t keep, size_t max, std::chrono::seconds idle) : keep_(keep), max_(max), idle_(idle) {}

  void post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    // Queued work beyond the idle threads gets a thread of its own, so one
    // slow job never holds up the next.
    if (waiting_ >= queue_.size()) {
      cv_.notify_one();
    } else if (threads_ < max_) {
      threads_++;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        waiting_++;
        bool woke = cv_.wait_for(lock, idle_, [&] { return !queue_.empty(); });
        waiting_--;
        if (!woke && threads_ > keep_) {
          threads_--;
          return;
        }
      }
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0, waiting_ = 0;
  const size_t keep_, max_;
  const std::chrono::seconds idle_;
};

Pool& task_pool() {
  static auto* p = [] {
    size_t n = std::max<size_t>(4, std::thread::hardware_concurrency());
    return new Pool(n, n, std::chrono::seconds(3600));
  }();
  return *p;
}

Pool& blocking_pool() {
  static auto* p = new Pool(0, 64, std::chrono::seconds(10));
  return *p;
}

}  // namespace

void run_task(std::function<void()> fn) { task_pool().post(std::move(fn)); }
void run_blocking(std::function<void()> fn) { blocking_pool().post(std::move(fn)); }

}  // namespace zenta::platform
