#pragma once
// The plan at one time: the items whose span holds it, each with everything the frame builder
// draws it with decided: the element, its local time, the file its picture comes from, the
// source time a video shows there, the opacity with the element's fades, its transform and blend
// mode, its effects, its mask and its transitions. The builder then only decodes, uploads and
// places.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor-records/records.h"
#include "render-resolve/element_params.h"
#include "render-resolve/masks.h"
#include "render-resolve/media_lookup.h"
#include "render-resolve/plan.h"

namespace render_resolve {

// The timing of a video file its asset entry does not record; asked once per video layer of a
// frame, and the builder's answer may come from a probe.
using MediaProbe = std::function<MediaClock(const std::string& path)>;

// What a frame's layers are resolved against besides the plan.
struct FrameInputs {
  // The project and scene the plan was resolved from: the asset list, and the tracks the
  // transitions are resolved on. Without a project no asset is looked at and no transition runs.
  const project_model::Project* project = nullptr;
  std::string_view scene_id;
  const MediaPaths* media_paths = nullptr;  // none: an empty map
  std::uint32_t width = 1, height = 1;      // the size drawn; effects scale with it
  MediaProbe probe;                         // none: unknown timing
  // The timing an animation's own frames give (a GIF's, an APNG's), asked where an asset records
  // a timing: what an importer recorded of such a file (ffmpeg's guess of a rate, a duration
  // short of the last frame) is not what its frames say. No duration: the file is no animation.
  MediaProbe frame_times = nullptr;
};

struct FrameLayer {
  std::size_t item = 0;                             // its index in the plan
  const project_model::TimelineElement* element = nullptr;  // null for the colour background
  Ticks local = 0;                                  // t - start, saturating
  // Media, blur backdrops, stickers and graphics: the file or URL the picture comes from, by
  // the lookup rules of its kind; whether it exists is the builder's to find out.
  std::optional<std::string> media_path;
  // Video media and blur backdrops of a video: the source moment shown (a backdrop with no
  // element of its own shows its local time).
  std::optional<Ticks> source_time;
  // Pictures (image media and their backdrops, stickers, graphics): the moment of the file's
  // own timeline shown where the file moves (an animated GIF or WebP): the element's trim
  // start plus its local time, so that the pieces of a split picture play on across the cut.
  Ticks picture_time = 0;
  float opacity = 1.0f;  // the element's opacity and its keys, times its fades
  // Media, texts, stickers, graphics and html/css: the element's transform at the local time.
  ElementTransform transform;
  std::uint8_t blend_mode = 0;
  // Media, stickers and graphics: their effect instances; a blur backdrop: its blur; an effect
  // element: its one group (none when its type names no effect).
  std::vector<compositor::EffectGroup> effects;
  // Media and graphics: the mask they are drawn through, drawn once the layer's placement is
  // known (none: unmasked).
  std::optional<MaskShape> mask;
  // Media, stickers and graphics: the transitions running at this time.
  std::vector<compositor::TransitionGroup> transitions;
};

// The active items of the plan at t in plan order.
std::vector<FrameLayer> resolve_frame_layers(const ScenePlan& plan, Ticks t, const FrameInputs& inputs);

}  // namespace render_resolve
