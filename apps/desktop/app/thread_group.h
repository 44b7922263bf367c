// Threads with one owner that joins them: a finished thread is joined when
// the next one starts, the rest when the owner waits for them or ends. No
// thread of the group outlives its owner, and nobody counts threads by hand.
// A thread that sleeps does so in the group's wait, which the owner's end
// cuts short, so that the end never waits out a sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "zenta-core/util/result.h"

namespace zenta::app {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() {
    {
      std::lock_guard g(mu_);
      ending_ = true;
    }
    ending_cv_.notify_all();
    join_all();
  }

  // Runs `job` on a thread of its own; false, and nothing run, when no
  // thread could be made. `job` must not throw.
  bool start(std::function<void()> job) { return try_start(std::move(job)).ok(); }

  // As start, failing with the system's reason.
  Status try_start(std::function<void()> job) {
    std::lock_guard g(mu_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();  // its job has returned: this waits only for the thread's exit
      it = slots_.erase(it);
    }
    auto slot = slots_.emplace(slots_.end());
    try {
      // The thread marks its slot under mu_, so not before this function has
      // stored the thread and let go.
      slot->thread = std::thread([this, slot, job = std::move(job)] {
        job();
        std::lock_guard done(mu_);
        slot->done = true;
      });
    } catch (const std::system_error& e) {
      slots_.erase(slot);
      return fail(e.what());
    }
    return {};
  }

  // For the group's threads: sleeps until `deadline`; false, at once, when
  // the owner is ending (the thread should then return).
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock l(mu_);
    return !ending_cv_.wait_until(l, deadline, [this] { return ending_; });
  }
  bool wait_for(std::chrono::steady_clock::duration d) { return wait_until(std::chrono::steady_clock::now() + d); }

  // Returns once every thread started, also those started meanwhile, has
  // been joined.
  void join_all() {
    for (;;) {
      std::list<Slot> taken;
      {
        std::lock_guard g(mu_);
        if (slots_.empty()) return;
        taken.splice(taken.end(), slots_);
      }
      for (Slot& s : taken) s.thread.join();
    }
  }

 private:
  struct Slot {
    std::thread thread;
    bool done = false;  // under mu_
  };
  std::mutex mu_;
  std::condition_variable ending_cv_;
  bool ending_ = false;  // under mu_; set once, by the destructor
  std::list<Slot> slots_;
};

}  // namespace zenta::app
