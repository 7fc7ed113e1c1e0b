#pragma once
// Row builders for the record tables of this module: one reader per member, as constant
// function pointers.

#include <cstdint>
#include <optional>
#include <string>

#include "jsonio/fields.h"
#include "jsonio/jsonio.h"

namespace export_pipeline::detail {

using jsonio::Ctx;
using jsonio::Field;
using jsonio::Node;
using P = jsonio::Presence;

using namespace jsonio::fields;

}  // namespace export_pipeline::detail
