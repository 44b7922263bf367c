// A value that is only reached through its own lock. Every run-time part of
// App is one of these, so forgetting the lock does not compile.
//
// Each lock has a rank (LockRank, in the order stated in app.h). A thread
// that holds a lock may only take locks of a higher rank; debug builds (the
// sanitizer suites among them) abort on the first lock taken out of order,
// naming both ranks, so an order that could deadlock shows on the first run
// that takes it, not on the rare run that hangs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace zenta::app {

// Lower ranks are taken first. `leaf`, the default, is for a value that is
// never held while another lock is taken.
enum class LockRank : uint8_t {
  starting,
  state,
  pr_status,
  terminal_ids,
  screens,
  status_files,
  activity,
  statuses,
  bus,
  leaf,
};
inline constexpr size_t kLockRanks = static_cast<size_t>(LockRank::leaf) + 1;

#ifndef NDEBUG
namespace lock_order {
// How many locks of each rank this thread holds.
inline thread_local uint8_t held[kLockRanks] = {};

inline void acquire(LockRank rank) {
  for (size_t r = static_cast<size_t>(rank); r < kLockRanks; ++r) {
    if (held[r]) {
      std::fprintf(stderr, "lock order broken: rank %zu taken while rank %zu is held\n",
                   static_cast<size_t>(rank), r);
      std::abort();
    }
  }
  ++held[static_cast<size_t>(rank)];
}
inline void release(LockRank rank) { --held[static_cast<size_t>(rank)]; }
}  // namespace lock_order
#endif

template <class T>
class Locked {
 public:
  explicit Locked(LockRank rank = LockRank::leaf) : rank_(rank) {}
  explicit Locked(T value, LockRank rank = LockRank::leaf) : rank_(rank), value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(std::mutex& mu, T& v, LockRank rank) : rank_(rank), v_(&v) {
#ifndef NDEBUG
      lock_order::acquire(rank_);
#endif
      mu.lock();
      mu_ = &mu;
    }
    ~Guard() {
      mu_->unlock();
#ifndef NDEBUG
      lock_order::release(rank_);
#endif
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    T& operator*() const { return *v_; }
    T* operator->() const { return v_; }

   private:
    LockRank rank_;
    std::mutex* mu_ = nullptr;
    T* v_;
  };

  // Holds the lock until the guard goes out of scope.
  Guard lock() { return Guard(mu_, value_, rank_); }

  // A copy taken under the lock.
  T copy() {
    Guard g(mu_, value_, rank_);
    return value_;
  }

 private:
  const LockRank rank_;
  std::mutex mu_;
  T value_{};
};

}  // namespace zenta::app
