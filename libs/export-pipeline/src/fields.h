#pragma once
// Row builders for the record tables of this module: one reader per member, as constant
// function pointers; and the writer of an optional text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/fields.h"
#include "json/json.h"

namespace export_pipeline::detail {

using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

using namespace json::fields;

// The text under k, or null when there is none.
inline void opt_str(json::Writer& w, std::string_view k, const std::optional<std::string>& v) {
  w.null_if_none(k, v, [](json::Writer& w, const std::string& s) { w.str(s); });
}

}  // namespace export_pipeline::detail
