#pragma once
// The pieces of a split element.

#include <string>
#include <string_view>
#include <vector>

#include "editor-commands/element_ops.h"
#include "editor-protocol/multi_element.h"

namespace editor_commands {

// True when t falls strictly inside the element (the end saturating, never wrapping).
bool split_cuts(const TimelineElement& e, std::int64_t t);

// Start s, duration d, split time t: cut only when s < t < s + d. The left piece keeps the
// id and gets " (left)", the right piece gets new_id and " (right)"; video and image pieces
// move their trims with the cut, other kinds keep theirs. Left before right.
std::vector<TimelineElement> split_element(const TimelineElement& e, std::int64_t t,
                                           editor_protocol::RetainSide side,
                                           const std::string& new_id);

// One piece of a video or image element: "{name} ({side})" with the given timing.
TimelineElement split_visual_piece(const TimelineElement& e, std::string_view side,
                                   std::int64_t duration, std::int64_t start,
                                   std::int64_t trim_start, std::int64_t trim_end);

}  // namespace editor_commands
