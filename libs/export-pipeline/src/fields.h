#pragma once
// Row builders for the record tables of this module: one reader per member, as constant
// function pointers; and the writer of an optional text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jsonio/fields.h"
#include "jsonio/jsonio.h"

namespace export_pipeline::detail {

using jsonio::Ctx;
using jsonio::Field;
using jsonio::Node;
using P = jsonio::Presence;

using namespace jsonio::fields;

// The text under k, or null when there is none.
inline void opt_str(jsonio::Writer& w, std::string_view k, const std::optional<std::string>& v) {
  w.null_if_none(k, v, [](jsonio::Writer& w, const std::string& s) { w.str(s); });
}

}  // namespace export_pipeline::detail
