#pragma once
// The one result type: a value or an error. Most of the system fails with a message (the default
// error type, a text); the compositor fails with records of its own and names them.

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace base {

// A failure message, for results whose error is a text.
struct Error {
  std::string message;
};

// Wraps an error record so that a result can be built from it even when the value and the error
// have the same type.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E = std::string>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  template <class E2>
    requires std::constructible_from<E, E2&&>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT
  Result(Error e)  // NOLINT: implicit on purpose
    requires std::constructible_from<E, std::string&&>
      : v_(std::in_place_index<1>, E(std::move(e.message))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  // Only meaningful when !ok().
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

}  // namespace base
