// Short-lived threads with one owner that joins them: a finished thread is
// joined when the next one starts, the rest when the owner waits for them or
// ends. No thread of the group outlives its owner, and nobody counts threads
// by hand.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace zenta::app {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { join_all(); }

  // Runs `job` on a thread of its own; false, and nothing run, when no
  // thread could be made. `job` must not throw.
  bool start(std::function<void()> job) {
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
    } catch (const std::system_error&) {
      slots_.erase(slot);
      return false;
    }
    return true;
  }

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
  std::list<Slot> slots_;
};

}  // namespace zenta::app
