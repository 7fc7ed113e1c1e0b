/*
 * Sorts JSON values into kinds and compares them on that basis. kind_of folds signed and unsigned
 * integer storage together by sign, so same() can reject differing kinds first and then read both
 * sides in one way. Arrays and objects recurse through same(), so the integer 1 and the float 1.0
 * differ at every depth.
 */
#include "json/value.h"

#include <cmath>

namespace json {

Kind kind_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return Kind::Null;
    case Value::value_t::boolean:
      return Kind::Bool;
    case Value::value_t::number_unsigned:
      return Kind::U64;
    case Value::value_t::number_integer:
      // The sign decides, not the storage: 5 held as signed is U64 like 5 held as unsigned, while
      // -5 is I64.
      return v.get_ref<const Value::number_integer_t&>() < 0 ? Kind::I64 : Kind::U64;
    case Value::value_t::number_float:
      return Kind::F64;
    case Value::value_t::string:
      return Kind::String;
    case Value::value_t::array:
      return Kind::Array;
    case Value::value_t::object:
      return Kind::Object;
    default:  // binary and discarded values never come from text
      return Kind::Null;
  }
}

Value number(double x) {
  // JSON has no form for NaN or infinity, so these become null.
  if (!std::isfinite(x)) return Value();
  return Value(x);
}

namespace {
std::uint64_t as_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get_ref<const Value::number_unsigned_t&>();
  // same() gets here only for kind U64, so the signed value is at least 0 and the cast keeps it.
  return static_cast<std::uint64_t>(v.get_ref<const Value::number_integer_t&>());
}
}  // namespace

bool same(const Value& a, const Value& b) {
  Kind ka = kind_of(a), kb = kind_of(b);
  if (ka != kb) return false;
  switch (ka) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.get_ref<const Value::boolean_t&>() == b.get_ref<const Value::boolean_t&>();
    case Kind::U64:
      return as_u64(a) == as_u64(b);
    case Kind::I64:
      return a.get_ref<const Value::number_integer_t&>() ==
             b.get_ref<const Value::number_integer_t&>();
    case Kind::F64: {
      double x = a.get_ref<const Value::number_float_t&>();
      double y = b.get_ref<const Value::number_float_t&>();
      // Bitwise on sign so that -0.0 and 0.0 differ; NaN never occurs in a Value.
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Kind::String:
      return a.get_ref<const Value::string_t&>() == b.get_ref<const Value::string_t&>();
    case Kind::Array: {
      const auto& x = a.get_ref<const Value::array_t&>();
      const auto& y = b.get_ref<const Value::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    case Kind::Object: {
      const auto& x = a.get_ref<const Value::object_t&>();
      const auto& y = b.get_ref<const Value::object_t&>();
      if (x.size() != y.size()) return false;
      auto i = x.begin();
      auto j = y.begin();
      // Members are paired by iteration position, not by key lookup. The sizes are equal, so
      // testing i alone also keeps j in range.
      for (; i != x.end(); ++i, ++j)
        if (i->first != j->first || !same(i->second, j->second)) return false;
      return true;
    }
  }
  return false;
}

}  // namespace json
