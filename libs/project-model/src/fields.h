#pragma once
// Building blocks of the record tables: one reader per member, made from a member pointer and a
// value reader, so every table row is a constant function pointer.

#include <cstdint>
#include <string>

#include "jsonio/fields.h"
#include "jsonio/jsonio.h"
#include "project-model/rules.h"

namespace project_model::detail {

using jsonio::Field;
using P = jsonio::Presence;

using namespace jsonio::fields;

template <auto M>
constexpr auto Map = &with<M, read_free_map>;

// The read context of everything below a union: kept, tag included.
inline Ctx as_kept(Ctx c, Node n) { return c.mode == jsonio::Mode::Kept ? c : jsonio::kept(c, n); }

}  // namespace project_model::detail
