/*
 * Plans compositing steps: property setters, project settings and blend modes, which all end as a
 * SetCompositing action. The request's parameters are copied without their element keys, then an
 * overlay of values read or defaulted here is laid on top. Setters are tried first, then the
 * project-wide names, then the composites, and a name that fits none of them gives nullopt.
 */
#include "agent-dispatch/handlers/compositing/compositing.h"

#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

// Admits names to setter_overlay, whose last branch takes anything unmatched for a flip; a name
// added here needs its own branch there.
constexpr std::array<std::string_view, 15> kSetters = {
    "set_crop",     "set_scale",      "set_shear",       "set_origin",     "set_anchor_point",
    "set_opacity",  "set_z_index",    "set_rotation",    "set_position",   "set_duration",
    "set_in_point", "set_out_point",  "set_blend_mode",  "set_flip_horizontal", "set_flip_vertical",
};

// The first key whose value reads as a number.
std::optional<double> first_number(const ActionParams& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    // An unreadable value does not end the search, so a later alias can still supply the number.
    if (auto n = param_number(param(p, k))) return n;
  }
  return std::nullopt;
}

double number_or(const ActionParams& p, std::string_view key, double fallback) {
  return param_number(param(p, key)).value_or(fallback);
}

// Fills o and returns nullopt on success; a returned value is the refusal.
std::optional<HandlerOutcome> setter_overlay(std::string_view name, const ActionParams& p, ParamMap& o) {
  // A missing coordinate becomes 0, so giving only x also writes y.
  auto point = [&](const char* x, const char* y) {
    o[x] = number_or(p, x, 0.0);
    o[y] = number_or(p, y, 0.0);
  };
  auto required = [&](const char* key, std::initializer_list<std::string_view> keys) -> std::optional<HandlerOutcome> {
    auto v = first_number(p, keys);
    if (!v) return HandlerOutcome::missing_params(std::string(name) + " requires " + key);
    // Stored under the main key whichever alias supplied it: set_scale with value 2 writes scale
    // 2.
    o[key] = *v;
    return std::nullopt;
  };
  if (name == "set_crop") {
    point("x", "y");
    // With no parameters the crop is x 0, y 0, w 1, h 1.
    o["w"] = number_or(p, "w", 1.0);
    o["h"] = number_or(p, "h", 1.0);
  } else if (name == "set_scale") {
    return required("scale", {"scale", "value"});
  } else if (name == "set_shear" || name == "set_origin" || name == "set_anchor_point") {
    point("x", "y");
  } else if (name == "set_opacity") {
    return required("opacity", {"opacity", "value"});
  } else if (name == "set_z_index") {
    o["index"] = number_or(p, "index", 0.0);
  } else if (name == "set_rotation") {
    return required("degrees", {"degrees", "rotation", "value"});
  } else if (name == "set_position") {
    if (const json::Value* pos = param(p, "position")) {
      o["position"] = *pos;
      // The raw position is kept as well; startTime is added only when it reads as seconds.
      if (auto s = param_seconds(pos)) o["startTime"] = *s;
    } else {
      point("x", "y");
    }
    if (auto track = param_str(p, "trackId")) o["trackId"] = *track;
  } else if (name == "set_duration") {
    o["duration"] = number_or(p, "duration", 1.0);
  } else if (name == "set_in_point" || name == "set_out_point") {
    o["time"] = param_seconds(param(p, "time")).value_or(0.0);
    o["side"] = name == "set_in_point" ? "in" : "out";
  } else if (name == "set_blend_mode") {
    o["blendMode"] = first_text(p, {"blendMode", "mode"}).value_or("normal");
  } else {  // the two flips
    o["flip"] = std::string(name);
  }
  return std::nullopt;
}

std::string composite_mode(std::string_view name) {
  // Has to come before the prefix is cut: the name is shorter than "composite_", so substr would
  // throw.
  if (name == "face_blur") return "face-blur";
  // Cutting ten characters from this name would leave "screen", a different mode.
  if (name == "center_on_screen") return "center";
  // The three blend names are spelled out because their suffix has to go; the general rule would
  // give "screen-blend".
  if (name == "composite_screen_blend") return "screen";
  if (name == "composite_overlay_blend") return "overlay";
  if (name == "composite_multiply_blend") return "multiply";
  // The caller lets only names with this prefix get this far. "composite_soft_light" becomes
  // "soft-light".
  std::string rest(name.substr(std::string_view("composite_").size()));
  std::replace(rest.begin(), rest.end(), '_', '-');
  return rest;
}

}  // namespace

ParamMap copy_params_without_element_keys(const ActionParams& p) {
  ParamMap out = p;
  // The target travels in the action's own field, so it is not repeated among the parameters.
  out.erase("elementId");
  out.erase("elementIds");
  return out;
}

HandlerOutcome plan_compositing_action(std::string_view name, std::string element_id, const ActionParams& p,
                                       ParamMap overlay) {
  ParamMap params = copy_params_without_element_keys(p);
  // The overlay wins over a raw parameter with the same key, while an alias such as "value" stays
  // beside it.
  for (auto& [k, v] : overlay) params.insert_or_assign(k, std::move(v));
  return HandlerOutcome::planned(SetCompositing{std::string(name), std::move(element_id), std::move(params)});
}

HandlerOutcome plan_project_compositing_action(std::string_view name, const ActionParams& p, ParamMap overlay) {
  ParamMap params = copy_params_without_element_keys(p);
  for (auto& [k, v] : overlay) params.insert_or_assign(k, std::move(v));
  // An empty element marks the step as applying to the project, so no selection is needed.
  return HandlerOutcome::planned(SetCompositing{std::string(name), std::nullopt, std::move(params)});
}

std::optional<HandlerOutcome> apply_compositing_setter(std::string_view name, const DispatchContext& c,
                                                       const ActionParams& p) {
  if (std::find(kSetters.begin(), kSetters.end(), name) == kSetters.end()) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  ParamMap overlay;
  // On a refusal the partly filled overlay is dropped and nothing is planned.
  if (auto refusal = setter_overlay(name, p, overlay)) return refusal;
  return plan_compositing_action(name, std::move(*id), p, std::move(overlay));
}

std::optional<HandlerOutcome> plan_compositing_step(std::string_view name, const DispatchContext& c,
                                                    const ActionParams& p) {
  // A refusal from a setter also counts as an answer and ends the search; only nullopt moves on to
  // the names below.
  if (auto setter = apply_compositing_setter(name, c, p)) return setter;
  if (name == "set_frame_rate")
    return plan_project_compositing_action(name, p, {{"fps", number_or(p, "fps", 30.0)}});
  if (name == "set_resolution" || name == "set_aspect_ratio") {
    const char* key = name == "set_resolution" ? "resolution" : "aspectRatio";
    // Neither setting has a default, unlike the frame rate and the canvas colour.
    auto text = param_str(p, key);
    if (!text) return HandlerOutcome::missing_params(std::string(name) + " requires " + key);
    return plan_project_compositing_action(name, p, {{key, *text}});
  }
  if (name == "set_canvas_color")
    return plan_project_compositing_action(name, p, {{"color", param_str(p, "color").value_or("#000000")}});
  if (name != "face_blur" && name != "center_on_screen" && !starts_with(name, "composite_")) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  // The plan carries both the derived blend mode and the original action name.
  return plan_compositing_action(name, std::move(*id), p,
                                 {{"blend", composite_mode(name)}, {"composite", std::string(name)}});
}

}  // namespace agent_dispatch
