#pragma once
// Row builders for record tables: a member pointer and a value reader make one Field reader, so
// a table row reads `{"width", Presence::Required, fields::U32<&Size::width>}`.

#include <cstdint>
#include <string>

#include "json/parse.h"
#include "json/read.h"

namespace json::fields {

template <class>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using cls = C;
};
// The class that declares the member M.
template <auto M>
using Cls = typename member_of<decltype(M)>::cls;

// r.*M = Reader(n, c); Reader is any R(Node, Ctx) whose result the member takes (an optional
// member takes the plain value).
template <auto M, auto Reader>
void with(Cls<M>& r, Node n, Ctx c) {
  r.*M = Reader(n, c);
}

// As with(), for a record type T that inherits the member from a base.
template <class T, auto M, auto Reader>
void with_in(T& r, Node n, Ctx c) {
  r.*M = Reader(n, c);
}

inline std::string str(Node n, Ctx c) { return read_string(n, c); }
inline std::int64_t i64(Node n, Ctx c) { return read_i64(n, c); }
inline std::uint64_t u64(Node n, Ctx c) { return read_u64(n, c); }
inline std::uint32_t u32(Node n, Ctx c) { return read_u32(n, c); }
inline double f64(Node n, Ctx c) { return read_f64(n, c); }
inline bool boolean(Node n, Ctx c) { return read_bool(n, c); }
inline Value any(Node n, Ctx c) { return read_any(n, c); }

template <auto M>
constexpr auto S = &with<M, str>;
template <auto M>
constexpr auto I64 = &with<M, i64>;
template <auto M>
constexpr auto U64 = &with<M, u64>;
template <auto M>
constexpr auto U32 = &with<M, u32>;
template <auto M>
constexpr auto F64 = &with<M, f64>;
template <auto M>
constexpr auto B = &with<M, boolean>;
template <auto M>
constexpr auto Any = &with<M, any>;

}  // namespace json::fields
