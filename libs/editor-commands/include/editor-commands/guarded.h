#pragma once
// A value behind a mutex that stays poisoned once a holder failed while holding it.
//
// std::mutex has no notion of poisoning: a holder that throws leaves the value in whatever
// state it reached. The history map must not be trusted after that, so every later caller is
// refused until the program restarts.

#include <mutex>
#include <type_traits>
#include <utility>

namespace editor_commands {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs body(T&) under the lock and returns true, or returns false without running it when
  // the lock is poisoned. An exception thrown by body poisons the lock and propagates.
  template <class F>
  bool with(F&& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poisoned_) return false;
    try {
      body(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace editor_commands
