#pragma once
// A value behind its own mutex that stays poisoned once a holder failed while holding it.
//
// std::mutex has no notion of poisoning: a holder that throws leaves the value in whatever state
// it reached. A lock left by an exception marks the value untrustworthy, and every later holder
// sees poisoned() and must answer its owner's "... poisoned" text without touching the value.

#include <exception>
#include <mutex>
#include <utility>

namespace base {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The held lock. Destroyed while an exception unwinds, it poisons the value, also when its
  // holder had let the mutex go for a while through native() (it takes it back to mark).
  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), lock_(g.mutex_), exceptions_(std::uncaught_exceptions()) {}
    // A moved-from lock marks nothing.
    Lock(Lock&& o) noexcept
        : g_(std::exchange(o.g_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!g_ || std::uncaught_exceptions() <= exceptions_) return;
      if (!lock_.owns_lock()) lock_.lock();
      g_->poisoned_ = true;
    }
    bool poisoned() const { return g_->poisoned_; }
    void poison() { g_->poisoned_ = true; }
    // A fresh value, trusted again: for owners that can rebuild what they keep from nothing.
    void restore(T value) {
      g_->value_ = std::move(value);
      g_->poisoned_ = false;
    }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }
    // For waiting on a condition variable or letting the mutex go for a while.
    std::unique_lock<std::mutex>& native() { return lock_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }

  // Runs body(T&) under the lock and returns true, or returns false without running it when
  // the value is poisoned. An exception thrown by body poisons the value and propagates.
  template <class F>
  bool with(F&& body) {
    Lock hold(*this);
    if (hold.poisoned()) return false;
    body(*hold);
    return true;
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }
  void poison() { lock().poison(); }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace base
