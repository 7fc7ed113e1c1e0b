#pragma once
// A value behind its own mutex that is poisoned when a holder fails while holding it: a lock
// destroyed while an exception unwinds marks the value untrustworthy, and every later holder
// sees poisoned() and must answer its owner's "... poisoned" text without touching the value.

#include <exception>
#include <mutex>
#include <utility>

namespace desktop {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), lock_(g.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& o) noexcept = default;
    ~Lock() {
      if (g_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) g_->poisoned_ = true;
    }
    bool poisoned() const { return g_->poisoned_; }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }
    std::unique_lock<std::mutex>& native() { return lock_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace desktop
