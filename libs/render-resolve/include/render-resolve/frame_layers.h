#pragma once
// The plan at one time: the items whose span holds it, each with what the frame builder needs
// decided before it draws: the element, its local time, the source time a video shows there and
// the opacity with the element's fades.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "render-resolve/plan.h"

namespace render_resolve {

// What is known of a video file's timing (see retime::ClipTime).
struct MediaClock {
  std::optional<Ticks> duration;
  Ticks frame_ticks = 0;
};
// Asked once per video layer of a frame; the builder's answer may come from a probe.
using MediaClockOf = std::function<MediaClock(const project_model::VisualElement&)>;

struct FrameLayer {
  std::size_t item = 0;                             // its index in the plan
  const project_model::TimelineElement* element = nullptr;  // null for the colour background
  Ticks local = 0;                                  // t - start, saturating
  // Video media and blur backdrops of a video: the source moment shown (a backdrop with no
  // element of its own shows its local time).
  std::optional<Ticks> source_time;
  float opacity = 1.0f;  // the element's opacity and its keys, times its fades
};

// The active items of the plan at t in plan order.
std::vector<FrameLayer> resolve_frame_layers(const ScenePlan& plan, Ticks t, const MediaClockOf& clock_of);

}  // namespace render_resolve
