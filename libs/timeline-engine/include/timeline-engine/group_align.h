#pragma once
// Grouping and alignment of elements of one scene.
//
// A group is nothing but the elements whose params hold the same string under "editor.groupId".
// Elements are searched in the scene search order: the main track, then the overlay, audio,
// graphic and effect lists, each in list order. Every operation checks all its references
// before it changes anything: on failure the tracks are exactly as they were.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor-protocol/multi_element.h"
#include "json/value.h"
#include "project-model/scene.h"

namespace timeline_engine {

using editor_protocol::ElementRef;
using project_model::SceneTracks;
using project_model::TimelineElement;

inline constexpr std::string_view kGroupIdKey = "editor.groupId";

// The first element with element_id on a track with track_id, in the scene search order.
const TimelineElement* find_element(const SceneTracks& tracks, std::string_view track_id,
                                    std::string_view element_id);
// The first track holding an element with element_id, as (that track's id, element_id).
std::optional<ElementRef> find_element_track(const SceneTracks& tracks,
                                             std::string_view element_id);

// The group id: the params entry when it is a JSON string, else none.
std::optional<std::string> element_group_id(const TimelineElement& e);
// Sets the entry to the id as a string, or removes it when there is no id.
void set_element_group_id(TimelineElement& e, const std::optional<std::string>& id);

struct GroupResult {
  std::string groupId;
  std::vector<ElementRef> refs;  // as given: same order, repetitions kept
};
// Ties the referenced elements into a new group; make_id is called once, after every
// reference was found. Errors: "no elements to group", "element not found: {} on {}".
json::Result<GroupResult> group_elements(SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                           const std::function<std::string()>& make_id);

// Removes the group of the element from every member; answers the members in search order (or
// the element alone when it is in no group). Error: "element not found: {}".
json::Result<std::vector<ElementRef>> ungroup_elements(SceneTracks& tracks,
                                                         const std::string& element_id,
                                                         const std::optional<std::string>& track_id);

// Lines the referenced elements up on the canvas (left, right, center, top, bottom, middle and
// their aliases) or at the earliest start (start, timeline-start). Errors: "no elements to
// align", "element not found: {}", "unsupported alignment: {}".
json::Result<bool> align_elements(SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                    const std::string& alignment);

// The alignment text as matched: Unicode white space trimmed, ASCII lower case, "_" to "-".
std::string normalize_alignment(std::string_view alignment);

}  // namespace timeline_engine
