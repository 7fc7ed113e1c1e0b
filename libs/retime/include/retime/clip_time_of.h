#pragma once
// The time model's view of a stored element: its retime record, trims and the states of
// project-model/element_states.h.

#include <cstdint>
#include <optional>

#include "project-model/element.h"
#include "retime/source_time.h"

namespace retime {

// The record as the arithmetic reads it.
std::optional<Retime> from_record(const std::optional<project_model::RetimeConfig>& record);
std::vector<RampPoint> from_record(const std::vector<project_model::SpeedRampPoint>& points);

// Video and image elements. frame_ticks: one source frame when known (0 otherwise).
ClipTime clip_time_of(const project_model::VisualElement& element, std::optional<std::int64_t> media_duration,
                      std::int64_t frame_ticks = 0);
// Any kind: the visual kinds as above; audio with its retime and trims (its trims are not
// swapped by reverseClip, so they are given swapped here when reversed); the other kinds
// without trims or retime.
ClipTime clip_time_of(const project_model::TimelineElement& element, std::optional<std::int64_t> media_duration,
                      std::int64_t frame_ticks = 0);

}  // namespace retime
