#pragma once
// The free JSON value and its kinds; the Result type every reader returns is the shared one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace json {

// Objects are std::map: each key once, keys in ascending byte order.
using Value = nlohmann::json;

// I64 holds negative integers only; every non-negative integer is U64.
enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

// The kind of a Value by the model's rules (a non-negative number_integer counts as U64).
Kind kind_of(const Value& v);

// A failure message (no position unless the reader added one), and either a T or one: the
// shared result type with a text for its error.
using Error = base::Error;
template <class T>
using Result = base::Result<T>;

// A float value; null when not finite, so a Value never holds NaN or an infinity.
Value number(double x);

// Kind-exact deep equality (nlohmann's == says 1 == 1.0; this does not; U64 1 equals
// a non-negative number_integer 1 because both are the model's unsigned kind).
bool same(const Value& a, const Value& b);

}  // namespace json
