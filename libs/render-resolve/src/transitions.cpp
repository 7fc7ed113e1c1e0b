/*
 * Finds the transitions running on an element at a given time and expresses each as a shader pass
 * with a progress value. The element's own specs are read from its JSON and tried first; only if
 * none gives a pass is the overlap with the preceding element on the same track checked for an
 * automatic cross dissolve. Specs that cannot be read, are disabled or name an unknown transition
 * are dropped without an error. A pass exists only while its progress is below 1.
 */
#include "render-resolve/transitions.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "compositor-records/shader_names.h"
#include "render-resolve/plan.h"

namespace render_resolve {

using json::Ctx;
using json::Kind;
using json::Node;
using json::Presence;

namespace {

// One JSON item as written. Duration and direction stay optional here so that read_spec can tell a
// missing value from a given one and fill it in.
struct RawTransition {
  std::string type;
  bool enabled = true;
  std::optional<double> duration;
  std::optional<std::string> direction;
};

void read_type(RawTransition& r, Node n, Ctx c) { r.type = json::read_string(n, c); }
void read_enabled(RawTransition& r, Node n, Ctx c) { r.enabled = json::read_bool(n, c); }
void read_duration(RawTransition& r, Node n, Ctx c) { r.duration = json::read_f64(n, c); }
void read_direction(RawTransition& r, Node n, Ctx c) { r.direction = json::read_string(n, c); }

// Only the type is required: an item without it fails to read and is left out of the list.
constexpr json::Field<RawTransition> kTransitionFields[] = {
    {"type", Presence::Required, read_type},
    {"enabled", Presence::Defaulted, read_enabled},
    {"duration", Presence::Optional, read_duration},
    {"direction", Presence::Optional, read_direction},
};
constexpr json::Record<RawTransition> kTransitionRecord("JsonTransition", kTransitionFields);

std::optional<TransitionSpec> read_spec(Node item) {
  // Args: a repeated key of a parsed text is refused, as the record rules say.
  auto r = json::read(item, Ctx{json::Profile::Args}, [](Node n, Ctx c) {
    return json::read_record(n, c, kTransitionRecord);
  });
  if (!r) return std::nullopt;
  TransitionSpec s;
  s.type = std::move(r->type);
  s.enabled = r->enabled;
  // Seconds, unlike the tick values used elsewhere; a missing duration means half a second.
  s.duration = r->duration.value_or(0.5);
  // Any other word, or none, leaves the direction that TransitionSpec starts with. Comparing an
  // empty optional with a string is simply false.
  if (r->direction == "out") {
    s.direction = TransitionDirection::Out;
  } else if (r->direction == "combo") {
    s.direction = TransitionDirection::Combo;
  }
  return s;
}

}  // namespace

// A bad item is skipped without affecting the others, and the rest keep their order.
std::vector<TransitionSpec> read_transition_specs(std::span<const json::Value> items) {
  std::vector<TransitionSpec> out;
  for (const auto& item : items)
    if (auto s = read_spec(Node(item))) out.push_back(std::move(*s));
  return out;
}

std::vector<TransitionSpec> read_transition_specs(Node items) {
  std::vector<TransitionSpec> out;
  // Anything but an array counts as having no transitions.
  if (items.kind() != Kind::Array) return out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (auto s = read_spec(items[i])) out.push_back(std::move(*s));
  return out;
}

// The kind is used directly as the shader name, so aliases must be resolved before the call.
compositor::TransitionPass transition_pass(std::string_view kind, double progress) {
  compositor::TransitionPass p;
  p.shader = std::string(kind);
  p.uniforms.emplace("u_progress", static_cast<float>(progress));
  return p;
}

// local_time counts from the element's start, and both times are ticks, converted to seconds to
// match the spec.
std::optional<compositor::TransitionPass> transition_pass_at(const TransitionSpec& spec,
                                                             Ticks local_time, Ticks duration) {
  if (!spec.enabled) return std::nullopt;
  auto kind = transition_kind_from_id(spec.type);
  if (!kind) return std::nullopt;
  const double t = static_cast<double>(local_time) / 1e6;
  const double d = static_cast<double>(duration) / 1e6;
  // A transition takes at most half of the element, so one at the start and one at the end cannot
  // overlap: 2 seconds on a 3 second element become 1.5. A NaN duration also ends up as half,
  // since fmin returns its other operand. Zero or less gives no pass.
  const double w = std::fmin(spec.duration, d * 0.5);
  if (!(w > 0)) return std::nullopt;
  const double p_in = std::clamp(t / w, 0.0, 1.0);
  // This runs backwards, from 1 where the closing window begins to 0 at the element's end. With a
  // window of 0.5 on a 3 second element, t = 2.75 gives 0.5. Both end values count as off.
  const double p_out = std::clamp((d - t) / w, 0.0, 1.0);
  // A transition in runs from its element's first frame: there its progress is 0 and the picture
  // below still shows alone, so the incoming element never flashes in for a frame before the
  // blend starts.
  const bool in_on = t >= 0 && p_in < 1, out_on = p_out > 0 && p_out < 1;
  switch (spec.direction) {
    case TransitionDirection::In:
      if (in_on) return transition_pass(*kind, p_in);
      break;
    case TransitionDirection::Out:
      if (out_on) return transition_pass(*kind, p_out);
      break;
    case TransitionDirection::Combo:
      // The order of the two checks does not matter in practice, because the half limit on the
      // window lets the opening part finish before the closing part begins.
      if (in_on) return transition_pass(*kind, p_in);
      if (out_on) return transition_pass(*kind, p_out);
      break;
  }
  return std::nullopt;
}

namespace {

// Other spellings of transition ids, each paired with the shader name to use for it.
constexpr TransitionAlias kTransitionAliases[] = {
    {"crossfade", "cross-dissolve"},   {"crossFade", "cross-dissolve"},
    {"cross_fade", "cross-dissolve"},  {"dip_to_black", "fade-to-black"},
    {"dip_to_white", "fade-to-white"}, {"fade_to_black", "fade-to-black"},
    {"fade_to_white", "fade-to-white"}, {"blur_dissolve", "blur-dissolve"},
    {"glitch", "glitch-transition"},   {"pixelate", "pixelate-transition"},
    {"slide_left", "slide-left"},      {"slide_right", "slide-right"},
    {"slide_up", "slide-up"},          {"slide_down", "slide-down"},
    {"wipe_left", "wipe-left"},        {"wipe_right", "wipe-right"},
    {"wipe_up", "wipe-up"},            {"wipe_down", "wipe-down"},
};

// Built once, on first use. Shader names go in first and emplace keeps an existing key, so an
// alias can never replace a real shader name. The keys are views, so the names behind them must
// live as long as the table.
const std::unordered_map<std::string_view, std::string_view>& transition_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> t;
    for (std::string_view name : compositor::kTransitionShaderNames) t.emplace(name, name);
    for (const auto& a : kTransitionAliases) t.emplace(a.id, a.kind);
    return t;
  }();
  return table;
}

}  // namespace

std::span<const TransitionAlias> transition_aliases() { return kTransitionAliases; }

std::optional<std::string_view> transition_kind_from_id(std::string_view id) {
  const auto& t = transition_table();
  auto it = t.find(id);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::vector<TransitionSpec> element_transitions(const project_model::TimelineElement& element) {
  const project_model::VisualElement* v = element.visual();
  if (!v || !v->transitions) return {};
  return read_transition_specs(Node(*v->transitions));
}

// Hidden elements are left out, so they take no position and are never a neighbour for the
// automatic dissolve. Equal start times are ordered by id, the same rule the scene plan uses.
std::vector<VisualEntry> visual_elements_in_order(
    std::span<const project_model::TimelineElement> elements) {
  std::vector<VisualEntry> out;
  for (const auto& e : elements) {
    const project_model::VisualElement* v = e.visual();
    if (!v || v->hidden) continue;
    out.push_back({v->id, v->startTime, v->duration});
  }
  std::stable_sort(out.begin(), out.end(), [](const VisualEntry& a, const VisualEntry& b) {
    if (a.start_time != b.start_time) return a.start_time < b.start_time;
    return a.id < b.id;
  });
  return out;
}

// The position counts in start order among visible elements, not in the order of the given span.
std::optional<std::size_t> visual_position(std::span<const project_model::TimelineElement> elements,
                                           std::string_view element_id) {
  auto order = visual_elements_in_order(elements);
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].id == element_id) return i;
  return std::nullopt;
}

// The dissolve belongs to the later of two overlapping elements. If the previous one runs from 0
// to 5000000 and this one starts at 4000000 with a duration of 3000000, the blend is 1000000 ticks
// long, and frame 4250000 is at 0.25.
std::optional<compositor::TransitionGroup> automatic_cross_dissolve(
    const project_model::Project& project, std::string_view scene_id, std::string_view element_id,
    Ticks frame_time) {
  const project_model::Scene* scene = nullptr;
  for (const auto& s : project.scenes) {
    if (s.id == scene_id) {
      scene = &s;
      break;
    }
  }
  if (!scene) return std::nullopt;
  std::vector<VisualEntry> order;
  std::optional<std::size_t> at;
  // Each call overwrites order, so it ends up holding the track on which the element was found.
  // The search therefore has to stop at the first match, or the index would refer to another
  // track.
  auto search = [&](const project_model::Track& track) {
    order = visual_elements_in_order(track.elements());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i].id == element_id) {
        at = i;
        return true;
      }
    }
    return false;
  };
  if (!search(scene->tracks.main)) {
    bool found = false;
    for (const auto& t : scene->tracks.overlay)
      if ((found = search(t))) break;
    if (!found) return std::nullopt;
  }
  // The first element on a track has nothing before it to blend with.
  if (!at || *at == 0) return std::nullopt;
  const VisualEntry& prev = order[*at - 1];
  const VisualEntry& cur = order[*at];
  const Ticks prev_end = saturating_add(prev.start_time, prev.duration);
  // The two must truly overlap, and the frame must lie inside the overlap, whose end is exclusive.
  // Clips that only touch get no dissolve.
  if (!(cur.start_time < prev_end && cur.start_time <= frame_time && frame_time < prev_end))
    return std::nullopt;
  const double overlap = static_cast<double>(saturating_sub(prev_end, cur.start_time));
  // The blend is limited to half of the incoming element. With an overlap of 3 seconds and an
  // incoming clip of 2, it lasts 1 second, after which no pass is returned although the overlap
  // goes on.
  const double len = std::fmin(overlap, static_cast<double>(cur.duration) / 2);
  if (!(len > 0)) return std::nullopt;
  const double p =
      std::clamp(static_cast<double>(saturating_sub(frame_time, cur.start_time)) / len, 0.0, 1.0);
  // At the overlap's first frame the dissolve is at 0 (the outgoing picture alone), as the frame
  // before it: without the pass the incoming clip would be drawn whole for that one frame.
  if (!(p >= 0 && p < 1)) return std::nullopt;
  return compositor::TransitionGroup{transition_pass("cross-dissolve", p)};
}

// local_time is relative to the element, while frame_time is on the same timeline as the start
// times. Several specs active at once give one group each, in the order they are listed.
std::vector<compositor::TransitionGroup> resolve_transitions(const project_model::Project& project,
                                                             std::string_view scene_id,
                                                             const project_model::TimelineElement& element,
                                                             Ticks local_time, Ticks duration, Ticks frame_time) {
  std::vector<compositor::TransitionGroup> out;
  for (const auto& spec : element_transitions(element))
    if (auto pass = transition_pass_at(spec, local_time, duration))
      out.push_back(compositor::TransitionGroup{std::move(*pass)});
  if (!out.empty()) return out;
  if (auto auto_pass = automatic_cross_dissolve(project, scene_id, element.id(), frame_time))
    out.push_back(std::move(*auto_pass));
  return out;
}

}  // namespace render_resolve
