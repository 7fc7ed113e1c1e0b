// Rows that change how a clip looks or sounds: effect-table rows, colour, transitions, the
// compositing parameters the renderer reads and the mixer's volume and audio effects.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "agent-dispatch/measured_edits.h"
#include "editor-commands/timing.h"
#include "element-params/audio_effects.h"
#include "element-params/param_table.h"
#include "render-resolve/transitions.h"
#include "canvas_place.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {

using json::Value;

// The loudest gain a clip or the master takes: four times (+12 dB). Above it a number is a
// slip of the keyboard, not a level, and the mix would only clip.
constexpr double kMostGain = 4.0;

// The element's number under a row of the table, else the row's default.
double element_number(const TimelineElement& e, std::string_view key) {
  const auto& row = element_params::element_param(key);
  const auto& params = e.params();
  auto it = params.find(std::string(row.key));
  return it != params.end() && it->second.is_number() ? it->second.get<double>() : row.def;
}

template <class T>
std::optional<Located> element_of(const T& a, const EditScope& s) {
  const std::optional<std::string> hint = [&]() -> std::optional<std::string> {
    if constexpr (requires { a.track_id; }) return a.track_id;
    return std::nullopt;
  }();
  return locate(s, a.element_id, hint);
}

bool sounds(const TimelineElement& e) { return e.type() == ElementKind::Audio || e.type() == ElementKind::Video; }

}  // namespace

PlannedEditsResult carry_out(const SetVolume& a, const EditScope& s) {
  auto at = element_of(a, s);
  if (!at) return no_element(a.kind, a.element_id);
  if (!sounds(*at->element)) return refuse(a.kind, label(*at) + " has no sound");
  if (!(a.volume >= 0)) return refuse(a.kind, "the volume must be 0 or more");
  if (a.volume > kMostGain) return refuse(a.kind, "the volume can be at most 4 (400 %)");
  return with_edits({set_params(*at, {{element_key("volume"), num(a.volume)}})});
}

PlannedEditsResult carry_out(const SetMasterVolume& a, const EditScope&) {
  if (!(a.volume >= 0) || !std::isfinite(a.volume)) return refuse(a.kind, "the volume must be 0 or more");
  if (a.volume > kMostGain) return refuse(a.kind, "the volume can be at most 4 (400 %)");
  ep::UpdateProjectSettingsParams p;
  p.masterVolume = a.volume;
  return with_edits({ep::make_command(std::move(p))});
}

// Appended to the element's audio effects; an effect of the same name is replaced, so asking
// twice sets the intensity rather than doubling the effect.
PlannedEditsResult carry_out(const ApplyAudioEffect& a, const EditScope& s) {
  auto at = element_of(a, s);
  if (!at) return no_element(a.kind, a.element_id);
  if (!sounds(*at->element)) return refuse(a.kind, label(*at) + " has no sound");
  if (a.effect.empty()) return refuse(a.kind, "no audio effect was named");
  if (!element_params::audio_effect_filter(a.effect, a.intensity)) {
    if (a.effect == "pan") return refuse(a.kind, "panning is the clip's pan, not an effect: set_pan sets it");
    std::string names;
    for (std::string_view n : element_params::audio_effect_names()) names += (names.empty() ? "" : ", ") + std::string(n);
    return refuse(a.kind, "the mixer has no " + a.effect + " effect; it has " + names);
  }
  Value list = Value::array();
  const auto& params = at->element->params();
  const std::string key(element_params::element_param("audioEffects").key);
  if (auto it = params.find(key); it != params.end() && it->second.is_array()) {
    for (const auto& item : it->second) {
      if (item.is_object() && item.value("effect", std::string()) == a.effect) continue;
      list.push_back(item);
    }
  }
  list.push_back(Value{{"effect", a.effect}, {"intensity", num(a.intensity)}});
  return with_edits({set_params(*at, {{key, std::move(list)}})});
}

// Filter looks the shader table has no row of their own for, drawn by the row closest to them.
struct LookRow {
  std::string_view look, row, key;
  double value;  // of `key`; no key: the row's defaults
};
constexpr LookRow kLooks[] = {
    {"noir", "grayscale", "", 0},          {"b-w-high", "grayscale", "", 0},
    {"b-w-soft", "grayscale", "", 0},      {"sepia-classic", "sepia", "", 0},
    {"cinematic", "cinematic-grade", "", 0}, {"movie", "cinematic-grade", "", 0},
    {"dramatic", "cinematic-grade", "", 0}, {"teal-orange", "cinematic-grade", "", 0},
    {"vintage", "retro-film", "", 0},      {"polaroid", "retro-film", "", 0},
    {"instax", "retro-film", "", 0},       {"film-stock", "film-look", "", 0},
    {"kodak", "film-look", "", 0},         {"fuji", "film-look", "", 0},
    {"warm-glow", "warm-filter", "", 0},   {"golden-hour", "warm-filter", "", 0},
    {"sunset", "warm-filter", "", 0},      {"sunrise", "warm-filter", "", 0},
    {"summer", "warm-filter", "", 0},      {"autumn", "warm-filter", "", 0},
    {"cool-tone", "cool-filter", "", 0},   {"moody-blue", "cool-filter", "", 0},
    {"winter", "cool-filter", "", 0},      {"blue-hour", "cool-filter", "", 0},
    {"high-contrast", "contrast", "contrast", 1.3}, {"low-contrast", "contrast", "contrast", 0.8},
    {"flat-log", "contrast", "contrast", 0.75},     {"muted", "saturation", "saturation", 0.7},
    {"pastel", "saturation", "saturation", 0.8},    {"vibrant", "vibrance", "vibrance", 0.5},
    {"eye-pop", "vibrance", "vibrance", 0.6},
};

PlannedEditsResult carry_out(const ApplyEffect& a, const EditScope& s) {
  auto at = locate(s, a.element_id, a.track_id);
  if (!at) return no_element(a.kind, a.element_id);
  const std::string& id = a.is_filter && a.filter ? *a.filter : a.effect_type;
  if (auto row = effect_row(id)) return with_edits({apply_effect(*at, *row)});
  for (const auto& look : kLooks) {
    if (look.look != id) continue;
    ep::FreeMap params;
    if (!look.key.empty()) params.emplace(std::string(look.key), num(look.value));
    // The grade multiplies by its colour, white unless given: without one the look changes nothing.
    if (look.row == "cinematic-grade") params.emplace("color", Value("#ffe0c0"));
    return with_edits({apply_effect(*at, std::string(look.row), std::move(params))});
  }
  return refuse(a.kind, a.is_filter ? "the look " + id + " has no shader here" : "no effect shader is named " + id);
}

// Neutral at 0, these controls have a row of their own; the others go through the plan's
// brightness, contrast and saturation approximations, whose shaders scale by 1 + value.
PlannedEditsResult carry_out(const AdjustColor& a, const EditScope& s) {
  auto at = element_of(a, s);
  if (!at) return no_element(a.kind, a.element_id);
  const double v = a.value;
  const std::string& c = a.adjustment;
  if (c == "temperature") return with_edits({apply_effect(*at, "color-temperature", {{"temperature", num(v)}})});
  if (c == "tint") return with_edits({apply_effect(*at, "color-temperature", {{"tint", num(v)}})});
  if (c == "highlights") return with_edits({apply_effect(*at, "highlights-shadows", {{"highlights", num(v)}})});
  if (c == "shadows") return with_edits({apply_effect(*at, "highlights-shadows", {{"shadows", num(v)}})});
  if (c == "vibrance" || c == "clarity" || c == "dehaze")
    return with_edits({apply_effect(*at, c, {{c, num(v)}})});
  if (c == "hue") return with_edits({apply_effect(*at, "hue-rotate", {{"angle", num(v * M_PI)}})});
  if (a.color_adjustments.empty()) return refuse(a.kind, "no colour row adjusts " + (c.empty() ? "this" : c));
  std::vector<ep::EditorCommand> out;
  for (const auto& adj : a.color_adjustments) {
    if (adj.channel != "brightness" && adj.channel != "contrast" && adj.channel != "saturation")
      return refuse(a.kind, "no colour row adjusts " + adj.channel);
    out.push_back(apply_effect(*at, adj.channel, {{adj.channel, num(std::max(0.0, 1 + adj.value))}}));
  }
  return with_edits(std::move(out));
}

PlannedEditsResult carry_out(const ApplyColorGrade& a, const EditScope& s) {
  auto at = element_of(a, s);
  if (!at) return no_element(a.kind, a.element_id);
  auto row = effect_row(a.grade_type);
  if (!row) return refuse(a.kind, "no colour row is named " + a.grade_type);
  ep::FreeMap params;
  for (const auto& [k, v] : a.params) params.emplace(k, v);
  return with_edits({apply_effect(*at, *row, std::move(params))});
}

namespace {

// The media time of the clip's frame under the playhead, or of its middle when the playhead is
// elsewhere; a picture's only frame.
double frame_seconds(const EditScope& s, const Located& at, Ticks playhead) {
  if (at.element->type() == ElementKind::Image) return 0;  // a picture's file holds one frame
  const Ticks into = playhead >= at.start() && playhead < at.end() ? playhead - at.start() : at.element->duration() / 2;
  return static_cast<double>(source_at(s, *at.element, into)) / 1e6;
}

// The measuring job of one clip's frame, or why it cannot be measured.
json::Result<PlannedJob> measure_job(std::string_view kind, const EditScope& s, const Located& at) {
  const auto* picture = at.element->visual();
  if (!picture) return refuse(kind, label(at) + " has no picture to measure");
  if (!picture->mediaId || picture->mediaId->empty()) return refuse(kind, label(at) + " has no media to measure");
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  return PlannedJob{"measure_frame_color",
                    Value{{"args", {{"projectId", s.project.metadata.id}, {"mediaId", *picture->mediaId},
                                    {"seconds", num(frame_seconds(s, at, s.context.playheadTimeTicks))}}}},
                    "edits"};
}

std::vector<ep::EditorCommand> grade_edits(const Located& at, const std::vector<GradeRow>& rows) {
  std::vector<ep::EditorCommand> out;
  for (const auto& row : rows) {
    ep::FreeMap params;
    for (const auto& [k, v] : row.params) params.emplace(k, num(v));
    out.push_back(apply_effect(at, row.row, std::move(params)));
  }
  return out;
}

// Matching measures the clip's frame and the reference clip's (each under the playhead, else
// its middle); the second pass solves the rows from both.
PlannedEditsResult color_match(const AutoColorGrade& a, const EditScope& s, const Located& at) {
  if (!a.reference_element_id || a.reference_element_id->empty())
    return refuse(a.kind, "matching colour needs a reference clip to match " + a.element_id + " to");
  if (*a.reference_element_id == a.element_id) return refuse(a.kind, "a clip cannot be matched to itself");
  auto ref = locate(s, *a.reference_element_id);
  if (!ref) return no_element(a.kind, *a.reference_element_id);
  if (s.context.results) {
    const auto& results = *s.context.results;
    auto clip = results.size() >= 1 ? read_frame_color(results[0]) : std::nullopt;
    auto reference = results.size() >= 2 ? read_frame_color(results[1]) : std::nullopt;
    if (!clip || !reference) return refuse(a.kind, "the measurement of the two frames gave no colour");
    auto rows = match_grade(*clip, *reference);
    if (!rows) return refuse(a.kind, rows.error());
    return with_edits(grade_edits(at, *rows));
  }
  auto mine = measure_job(a.kind, s, at);
  if (!mine) return json::Error{mine.error()};
  auto theirs = measure_job(a.kind, s, *ref);
  if (!theirs) return json::Error{theirs.error()};
  PlannedEdits out;
  out.run = {std::move(*mine), std::move(*theirs)};
  return out;
}

}  // namespace

// Automatic levels and white balance measure the clip's frame under the playhead (its middle
// when the playhead is elsewhere) first; the second pass, with the measurement, sets the row.
PlannedEditsResult carry_out(const AutoColorGrade& a, const EditScope& s) {
  auto at = element_of(a, s);
  if (!at) return no_element(a.kind, a.element_id);
  if (!at->element->visual()) return refuse(a.kind, label(*at) + " has no picture to measure");
  if (a.mode == "color_match") return color_match(a, s, *at);
  if (a.mode != "auto_levels" && a.mode != "auto_white_balance")
    return refuse(a.kind, "no automatic grade is named " + a.mode);
  if (s.context.results) {
    const auto& results = *s.context.results;
    auto color = results.empty() ? std::nullopt : read_frame_color(results.front());
    if (!color) return refuse(a.kind, "the measurement of the frame gave no colour");
    auto grade = auto_grade(a.mode, *color);
    if (!grade) return refuse(a.kind, grade.error());
    return with_edits(grade_edits(*at, {*grade}));
  }
  auto job = measure_job(a.kind, s, *at);
  if (!job) return json::Error{job.error()};
  return with_job(std::move(*job));
}

PlannedEditsResult carry_out(const VideoRepair& a, const EditScope& s) {
  return effect_or_render(a.kind, s, a.element_id, a.track_id, a.effect_name, a.params);
}
PlannedEditsResult carry_out(const ProcessVideo& a, const EditScope& s) {
  return effect_or_render(a.kind, s, a.element_id, a.track_id, a.filter_kind, a.params);
}

// An "in" transition on the later clip blends it with what lies beneath it. Where that is the
// clip before it on the same track, the two must overlap for the length of the transition, or
// the picture would dissolve through black: the earlier clip is extended by its spare media,
// else the later one starts earlier into its own, else the later clips slide up to make room.
PlannedEditsResult add_transition(std::string_view kind, const EditScope& s, const Located& at,
                                  const std::string& type, double seconds) {
  if (!at.element->visual()) return refuse(kind, label(at) + " is not a video or image clip");
  if (!render_resolve::transition_kind_from_id(type)) return refuse(kind, "no transition is named " + type);
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 0.5;
  const Ticks len = std::min<Ticks>(static_cast<Ticks>(std::llround(seconds * 1e6)), at.element->duration() / 2);
  if (len <= 0) return refuse(kind, "the clip is too short for a transition");

  Value list = Value::array();
  if (const auto& old = at.element->visual()->transitions; old && old->is_array()) {
    for (const auto& item : *old) {
      if (item.is_object() && item.value("direction", std::string("in")) == "in") continue;
      list.push_back(item);
    }
  }
  list.push_back(Value{{"type", type}, {"duration", num(static_cast<double>(len) / 1e6)},
                       {"direction", "in"}, {"enabled", true}});
  ep::ElementUpdatePatch patch;
  patch.trackId = at.track_id();
  patch.elementId = at.id();
  patch.transitions = std::move(list);
  std::vector<ep::EditorCommand> out{ep::make_command(ep::UpdateElementsParams{{std::move(patch)}})};

  // The visual clip before this one on its track, by start then id.
  const TimelineElement* prev = nullptr;
  for (const TimelineElement& e : at.track->elements()) {
    if (!e.visual() || e.hidden() || e.id() == at.id()) continue;
    if (e.startTime() > at.start() || (e.startTime() == at.start() && e.id() >= at.id())) continue;
    if (!prev || e.startTime() > prev->startTime() || (e.startTime() == prev->startTime() && e.id() > prev->id()))
      prev = &e;
  }
  if (!prev) return with_edits(std::move(out));
  const Ticks prev_end = prev->startTime() + prev->duration();
  if (prev_end < at.start()) return with_edits(std::move(out));  // a gap: it blends with what is below
  const Ticks need = len - (prev_end - at.start());
  if (need <= 0) return with_edits(std::move(out));

  const Located before{prev, at.track};
  auto spare_tail = [&](const TimelineElement& e) -> Ticks {
    if (e.type() != ElementKind::Video) return need;  // an image holds any length
    return timeline_for_source(s, e, editor_commands::trim_end_of(e));
  };
  auto spare_head = [&](const TimelineElement& e) -> Ticks {
    if (e.type() != ElementKind::Video) return std::min(need, e.startTime());
    return std::min<Ticks>(timeline_for_source(s, e, editor_commands::trim_start_of(e)), e.startTime());
  };
  auto trim = [&](const Located& l, Ticks start, Ticks end) { return ep::make_command(trim_to(s, l, start, end)); };
  if (spare_tail(*prev) >= need) {
    out.push_back(trim(before, prev->startTime(), prev_end + need));
  } else if (spare_head(*at.element) >= need) {
    out.push_back(trim(at, at.start() - need, at.end()));
  } else {
    std::vector<ep::PlannedElementMove> moves;
    for (const TimelineElement& e : at.track->elements()) {
      if (e.startTime() < at.start() || &e == prev) continue;
      moves.push_back({at.track_id(), at.track_id(), e.id(), std::max<Ticks>(0, e.startTime() - need)});
    }
    out.push_back(ep::make_command(ep::MoveElementsParams{std::move(moves), {}}));
  }
  return with_edits(std::move(out));
}

PlannedEditsResult carry_out(const ApplyTransition& a, const EditScope& s) {
  auto at = locate(s, a.element_id);
  if (!at) return no_element(a.kind, a.element_id);
  return add_transition(a.kind, s, *at, a.transition_type, a.duration_seconds);
}

namespace {

ep::FreeMap transform_of(const SetCompositing& a, const TimelineElement& e) {
  const ParamMap& p = a.params;
  const std::string& t = a.action_type;
  // A row of the table set from the action's parameter `given`, to the row's default without one.
  auto set = [&](std::string_view key, std::string_view given) -> ep::FreeMap::value_type {
    const auto& row = element_params::element_param(key);
    return {std::string(row.key), num(param_number(p, given).value_or(row.def))};
  };
  if (t == "set_opacity") {
    const auto& row = element_params::element_param("opacity");
    double o = param_number(p, "opacity").value_or(row.def);
    if (o > 1) o /= 100;  // a percentage
    return {{std::string(row.key), num(std::clamp(o, row.min, row.max))}};
  }
  if (t == "set_scale") {
    const double k = param_number(p, "scale").value_or(1);
    // Flips are negative scales: keep their signs.
    const double sx = element_number(e, "transform.scaleX") < 0 ? -k : k;
    const double sy = element_number(e, "transform.scaleY") < 0 ? -k : k;
    return {{element_key("transform.scaleX"), num(sx)}, {element_key("transform.scaleY"), num(sy)}};
  }
  if (t == "set_rotation") return {set("transform.rotate", "degrees")};
  if (t == "set_position") return {set("transform.positionX", "x"), set("transform.positionY", "y")};
  if (t == "center_on_screen") {
    const auto &x = element_params::element_param("transform.positionX"), &y = element_params::element_param("transform.positionY");
    return {{std::string(x.key), num(x.def)}, {std::string(y.key), num(y.def)}};
  }
  if (t == "set_anchor_point" || t == "set_origin") return {set("transform.anchorX", "x"), set("transform.anchorY", "y")};
  if (t == "set_shear") return {set("transform.skewX", "x"), set("transform.skewY", "y")};
  const auto& blend_row = element_params::element_param("blendMode");
  const std::string blend_mode(blend_row.key);
  if (t == "set_blend_mode") return {{blend_mode, param_text(p, "blendMode").value_or(std::string(blend_row.text_def))}};
  if (t == "set_flip_horizontal") return {{element_key("transform.scaleX"), num(-element_number(e, "transform.scaleX"))}};
  if (t == "set_flip_vertical") return {{element_key("transform.scaleY"), num(-element_number(e, "transform.scaleY"))}};
  if (t.starts_with("composite_")) {
    if (auto blend = param_text(p, "blend"); blend && *blend != "green-screen" && *blend != "blue-screen")
      return {{blend_mode, *blend}};
  }
  return {};
}

// A clip put where words name ("top right", "bottom", "centre"): against those sides of the
// picture with its box inside, in the pixels the renderer reads. None for a position of other
// words, which the numbers "x" and "y" place.
std::optional<PlannedEditsResult> placed_by_words(const SetCompositing& a, const EditScope& s, const Located& at) {
  const auto words = param_text(a.params, "position");
  if (!words) return std::nullopt;
  const auto sides = placement_sides(*words);
  if (!sides) return std::nullopt;
  const Canvas c = canvas_of(s.project);
  LayerBox box = element_box(c, *at.element);
  const double margin = edge_margin(c);
  auto x = against_side(sides->x, c.width, box.dx, box.half_w, margin);
  auto y = against_side(sides->y, c.height, box.dy, box.half_h, margin);
  ep::FreeMap params;
  if ((!x || !y) && at.element->type() != project_model::ElementKind::Text) {
    // A picture that fills the frame has no corner to go to; a logo or an inset put in a corner
    // is wanted small, so it goes there at a quarter of the picture's size (flips kept).
    constexpr double kInset = 0.25;
    params.emplace(element_key("transform.scaleX"), num(element_number(*at.element, "transform.scaleX") < 0 ? -kInset : kInset));
    params.emplace(element_key("transform.scaleY"), num(element_number(*at.element, "transform.scaleY") < 0 ? -kInset : kInset));
    box = picture_box(c, params);
    x = against_side(sides->x, c.width, box.dx, box.half_w, margin);
    y = against_side(sides->y, c.height, box.dy, box.half_h, margin);
  }
  if (!x || !y)
    return refuse(a.kind, label(at) + " is too large at its size to go to the " + *words + " of the picture; make it smaller first");
  params.emplace(element_key("transform.positionX"), num(*x));
  params.emplace(element_key("transform.positionY"), num(*y));
  return with_edits({set_params(at, std::move(params))});
}

// "1920x1080", "1080p", "720p", "4k".
std::optional<project_model::CanvasSize> resolution_of(const std::string& text) {
  unsigned w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%ux%u", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
    return project_model::CanvasSize{w, h};
  static constexpr struct { std::string_view word; unsigned w, h; } kNamed[] = {
      {"480p", 854, 480}, {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440},
      {"2160p", 3840, 2160}, {"4k", 3840, 2160}, {"4K", 3840, 2160}};
  for (const auto& r : kNamed) {
    if (r.word == text) return project_model::CanvasSize{r.w, r.h};
  }
  return std::nullopt;
}

PlannedEditsResult project_compositing(const SetCompositing& a, const EditScope& s) {
  ep::UpdateProjectSettingsParams u;
  const std::string& t = a.action_type;
  if (t == "set_frame_rate") {
    const double fps = param_number(a.params, "fps").value_or(30);
    if (!(fps > 0 && fps <= 1000)) return refuse(a.kind, "the frame rate must be between 0 and 1000");
    // NTSC rates are kept exact: 29.97 is 30000/1001.
    const double ntsc = fps * 1.001;
    if (std::fabs(ntsc - std::round(ntsc)) < 0.01 && std::fabs(fps - std::round(fps)) > 0.001)
      u.fps = project_model::FrameRate{static_cast<std::uint32_t>(std::round(ntsc) * 1000), 1001};
    else
      u.fps = project_model::FrameRate{static_cast<std::uint32_t>(std::lround(fps)), 1};
  } else if (t == "set_resolution") {
    auto size = resolution_of(param_text(a.params, "resolution").value_or(""));
    if (!size) return refuse(a.kind, "no canvas size reads from the resolution given");
    u.canvasSize = *size;
    u.canvasSizeMode = project_model::CanvasSizeMode::Custom;
  } else if (t == "set_aspect_ratio") {
    double x = 0, y = 0;
    const std::string ratio = param_text(a.params, "aspectRatio").value_or("");
    if (std::sscanf(ratio.c_str(), "%lf:%lf", &x, &y) != 2 || !(x > 0) || !(y > 0) || x / y > 10 || y / x > 10)
      return refuse(a.kind, "no aspect ratio reads from " + ratio);
    // The canvas keeps its longer side; sizes stay even for the encoders.
    const auto& cur = s.project.settings.canvasSize;
    const double side = std::max<double>({static_cast<double>(cur.width), static_cast<double>(cur.height), 2.0});
    auto even = [](double v) { return static_cast<std::uint32_t>(std::max(2.0, 2 * std::round(v / 2))); };
    u.canvasSize = x >= y ? project_model::CanvasSize{even(side), even(side * y / x)}
                          : project_model::CanvasSize{even(side * x / y), even(side)};
    u.canvasSizeMode = project_model::CanvasSizeMode::Custom;
  } else {  // set_canvas_color
    u.background = project_model::Background{project_model::BackgroundColor{param_text(a.params, "color").value_or("#000000")}};
  }
  return with_edits({ep::make_command(std::move(u))});
}

}  // namespace

PlannedEditsResult carry_out(const SetCompositing& a, const EditScope& s) {
  const std::string& t = a.action_type;
  if (t == "set_frame_rate" || t == "set_resolution" || t == "set_aspect_ratio" || t == "set_canvas_color")
    return project_compositing(a, s);
  if (!a.element_id) return refuse(a.kind, "no element was named");
  auto at = locate(s, *a.element_id);
  if (!at) return no_element(a.kind, *a.element_id);
  if (t == "set_duration" || t == "set_in_point" || t == "set_out_point" ||
      (t == "set_position" && param_number(a.params, "startTime"))) {
    // Timing setters: seconds on the clip.
    auto secs = [&](const char* k) { return static_cast<Ticks>(std::llround(param_number(a.params, k).value_or(0) * 1e6)); };
    if (t == "set_position") {
      ep::PlannedElementMove m{at->track_id(), at->track_id(), at->id(), std::max<Ticks>(0, secs("startTime"))};
      return with_edits({ep::make_command(ep::MoveElementsParams{{std::move(m)}, {}})});
    }
    TrimClip trim{at->id(), 0, at->element->duration()};
    if (t == "set_duration") trim.out_point_ticks = secs("duration");
    if (t == "set_in_point") trim.in_point_ticks = secs("time") - (secs("time") >= at->start() && secs("time") <= at->end() ? at->start() : 0);
    if (t == "set_out_point") trim.out_point_ticks = secs("time") - (secs("time") > at->start() && secs("time") <= at->end() ? at->start() : 0);
    if (trim.out_point_ticks <= trim.in_point_ticks) return refuse(a.kind, "the clip would have no length");
    auto out = carry_out(trim, s);
    if (!out) return refuse(a.kind, out.error().substr(out.error().find(": ") + 2));
    return out;
  }
  if (t == "set_crop") return refuse(a.kind, "the renderer has no crop for a clip; a mask can frame it instead");
  if (t == "set_z_index") return refuse(a.kind, "the stacking order follows the tracks; move the clip to another track");
  if (t == "face_blur") return refuse(a.kind, "blurring faces needs face tracking, which this editor does not have");
  if (t == "composite_green_screen" || t == "composite_blue_screen") {
    auto row = effect_row("chroma-key");
    if (!row) return refuse(a.kind, "no chroma key row in the effect table");
    return with_edits({apply_effect(*at, *row, {{"keyColor", t == "composite_green_screen" ? "#00ff00" : "#0000ff"}})});
  }
  if (t == "set_position") {
    if (auto placed = placed_by_words(a, s, *at)) return std::move(*placed);
  }
  auto params = transform_of(a, *at->element);
  if (params.empty()) return refuse(a.kind, "no clip parameter is set by " + t);
  return with_edits({set_params(*at, std::move(params))});
}

}  // namespace agent_dispatch::edits
