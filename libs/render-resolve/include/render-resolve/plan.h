#pragma once
// The scene plan: what a scene can draw, background first, then one item per visible element,
// bottom layer first. It does not depend on the time; the frame builder keeps the items whose
// span holds the time it renders.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compositor-records/expected.h"
#include "project-model/project.h"
#include "render-resolve/numbers.h"

namespace render_resolve {

// An element's fades (ticks; absent or not positive: none), read from its state tags.
struct Fades {
  std::optional<Ticks> fade_in, fade_out;
  friend bool operator==(const Fades&, const Fades&) = default;
};

namespace plan_item {
struct ColorBackground {
  std::string color;
  friend bool operator==(const ColorBackground&, const ColorBackground&) = default;
};
struct BlurBackground {
  std::string media_id;
  Ticks start_time = 0, duration = 0;
  bool is_image = false;
  friend bool operator==(const BlurBackground&, const BlurBackground&) = default;
};
struct Media {
  std::string element_id;
  Ticks start_time = 0, duration = 0;
  bool is_image = false;
  Fades fades;
  friend bool operator==(const Media&, const Media&) = default;
};
struct Text {
  std::string element_id;
  Ticks start_time = 0, duration = 0;
  Fades fades;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Sticker {
  std::string element_id;
  std::string sticker_id;
  Ticks start_time = 0, duration = 0;
  std::optional<double> intrinsic_width, intrinsic_height;
  Fades fades;
  friend bool operator==(const Sticker&, const Sticker&) = default;
};
struct Graphic {
  std::string element_id;
  std::string definition_id;
  Ticks start_time = 0, duration = 0;
  Fades fades;
  friend bool operator==(const Graphic&, const Graphic&) = default;
};
struct Effect {
  std::string element_id;
  std::string effect_type;
  Ticks start_time = 0, duration = 0;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct HtmlCss {
  std::string element_id;
  Ticks start_time = 0, duration = 0;
  Fades fades;
  friend bool operator==(const HtmlCss&, const HtmlCss&) = default;
};
}  // namespace plan_item

using PlanItem = std::variant<plan_item::ColorBackground, plan_item::BlurBackground,
                              plan_item::Media, plan_item::Text, plan_item::Sticker,
                              plan_item::Graphic, plan_item::Effect, plan_item::HtmlCss>;

struct ScenePlan {
  std::vector<PlanItem> items;
  // Per item, the element it was made from (null for the colour background): pointers into the
  // project the plan was resolved from, valid while it lives unchanged. The frame builder draws
  // these, never an element of the same id found elsewhere.
  std::vector<const project_model::TimelineElement*> elements;
  std::optional<std::string> background_color;  // absent for a blurred background
  Ticks duration = 0;                           // the project's, not the scene's
  project_model::CanvasSize canvas_size;
};

struct SceneNotFound {
  std::string scene_id;
  std::string message() const { return "scene not found: " + scene_id; }
};

compositor::Expected<ScenePlan, SceneNotFound> resolve_scene_frame(
    const project_model::Project& project, std::string_view scene_id);

// The track's drawable elements: not hidden, stably sorted by start, ties by id bytes. An audio
// track gives none.
std::vector<const project_model::TimelineElement*> visible_track_elements(
    const project_model::Track& track);

// Whether a track is drawn (audio tracks count as visible but yield nothing).
bool track_visible(const project_model::Track& track);

// Whether the frame builder draws the item at t: a colour background always, any other item in
// start <= t < start + duration (the end saturating at the largest tick).
bool plan_item_active_at(const PlanItem& item, Ticks t);

// The opacity factor of the fades at element-local time `local`: rising from 0 to 1 over the
// fade-in from the element's start, falling from 1 to 0 over the fade-out to its end, both
// multiplied where they overlap; 1 outside them.
float fade_opacity(const Fades& fades, Ticks local, Ticks duration);

}  // namespace render_resolve
