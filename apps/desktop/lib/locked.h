// A value that is only reached through its own lock. Every run-time part of
// App is one of these, so forgetting the lock does not compile.
#pragma once

#include <mutex>
#include <utility>

namespace zenta::app {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(std::mutex& mu, T& v) : lock_(mu), v_(&v) {}
    T& operator*() const { return *v_; }
    T* operator->() const { return v_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* v_;
  };

  // Holds the lock until the guard goes out of scope.
  Guard lock() { return Guard(mu_, value_); }

  // A copy taken under the lock.
  T copy() {
    std::lock_guard g(mu_);
    return value_;
  }

 private:
  std::mutex mu_;
  T value_{};
};

}  // namespace zenta::app
