#pragma once
// Value types shared by the payload records. Members of every record are named by their JSON
// keys, as in the project model.

#include <cstdint>

#include "project-model/rules.h"

namespace editor_protocol {

// Timeline time: a signed count of microseconds (1,000,000 per second).
using Ticks = project_model::Ticks;

// Text keys to free JSON values, carried unread ("style" of addText, "params" of applyEffect).
using FreeMap = project_model::FreeMap;

}  // namespace editor_protocol
