#pragma once
// Transitions of an element at one frame: its own "transitions" list, else the automatic
// cross-dissolve where a visual element overlaps the one before it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compositor-records/records.h"
#include "json/json.h"
#include "project-model/project.h"
#include "render-resolve/numbers.h"

namespace render_resolve {

enum class TransitionDirection : std::uint8_t { In, Out, Combo };

struct TransitionSpec {
  std::string type;
  double duration = 0.5;  // seconds
  bool enabled = true;
  TransitionDirection direction = TransitionDirection::In;
  friend bool operator==(const TransitionSpec&, const TransitionSpec&) = default;
};

// Items that read as transitions (an object, or an array of one to four values: type, enabled,
// duration, direction), in order; the others are left out.
std::vector<TransitionSpec> read_transition_specs(std::span<const json::Value> items);
std::vector<TransitionSpec> read_transition_specs(json::Node items_array);

// The spec's pass at the element-local time, or none outside its window (strict bounds).
std::optional<compositor::TransitionPass> transition_pass_at(const TransitionSpec& spec,
                                                             Ticks local_time, Ticks duration);

// The shader name of a transition identifier: 249 names and 18 aliases, exact match.
std::optional<std::string_view> transition_kind_from_id(std::string_view id);

// The other spellings a transition identifier may take, each with the shader it names.
struct TransitionAlias {
  std::string_view id, kind;
};
std::span<const TransitionAlias> transition_aliases();

// One pass named after the kind, "u_progress" the progress as f32.
compositor::TransitionPass transition_pass(std::string_view kind, double progress);

// The element's own "transitions" list, read as specs; empty for kinds that carry none.
std::vector<TransitionSpec> element_transitions(const project_model::TimelineElement& element);

// One element of a track's visual order.
struct VisualEntry {
  std::string_view id;
  Ticks start_time = 0, duration = 0;
};

// The track's video and image elements that are not hidden, by start, ties by id bytes.
std::vector<VisualEntry> visual_elements_in_order(
    std::span<const project_model::TimelineElement> elements);
std::optional<std::size_t> visual_position(std::span<const project_model::TimelineElement> elements,
                                           std::string_view element_id);

// The cross-dissolve over an element's overlap with the visual element before it.
std::optional<compositor::TransitionGroup> automatic_cross_dissolve(
    const project_model::Project& project, std::string_view scene_id, std::string_view element_id,
    Ticks frame_time);

// The element's running transitions, one group of one pass each: its own list's, else the
// automatic cross-dissolve.
std::vector<compositor::TransitionGroup> resolve_transitions(const project_model::Project& project,
                                                             std::string_view scene_id,
                                                             const project_model::TimelineElement& element,
                                                             Ticks local_time, Ticks duration, Ticks frame_time);

}  // namespace render_resolve
