#pragma once
// The free JSON value, its kinds, and the Result type every reader returns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace jsonio {

// Objects are std::map: each key once, keys in ascending byte order.
using Value = nlohmann::json;

// I64 holds negative integers only; every non-negative integer is U64.
enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

// The kind of a Value by the model's rules (a non-negative number_integer counts as U64).
Kind kind_of(const Value& v);

// A failure message (no position unless the reader added one).
struct Error {
  std::string message;
};

// Either a T or a failure message. Built from a T (success) or an Error (failure).
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::in_place_index<1>, std::move(error.message)) {}  // NOLINT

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
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

// A float value; null when not finite, so a Value never holds NaN or an infinity.
Value number(double x);

// Kind-exact deep equality (nlohmann's == says 1 == 1.0; this does not; U64 1 equals
// a non-negative number_integer 1 because both are the model's unsigned kind).
bool same(const Value& a, const Value& b);

}  // namespace jsonio
