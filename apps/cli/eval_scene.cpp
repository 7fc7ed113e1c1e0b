// The scene resolution functions of `vornelo-cli eval`: plans, keyframes, masks, effect and
// transition passes and element parameters. Records print with their field names in camelCase,
// unions tagged by "kind", f32 values through the JSON layer's f32 writer.
#include <map>

#include "eval.h"
#include "project-model/animation.h"
#include "project-model/effect.h"
#include "project-model/mask.h"
#include "project-model/project.h"
#include "render-resolve/effects.h"
#include "render-resolve/element_params.h"
#include "render-resolve/masks.h"
#include "render-resolve/plan.h"
#include "render-resolve/transitions.h"

namespace cli {
namespace {

namespace rr = render_resolve;
using json::Node;
using json::Result;
using json::Value;
using json::Writer;

// ---- Arguments: read through the JSON layer and the model's own readers.

[[noreturn]] void bad_arg(std::string_view name, const std::string& why) {
  // Marked noreturn so that functions such as ticks_arg can end with this call and need no return
  // value after it.
  json::fail("argument `" + std::string(name) + "`: " + why);
}

// The reader's value of an argument; absent or null gives fallback.
template <class T, class F>
T read_arg(const Value& args, std::string_view name, F&& reader, T fallback) {
  auto it = args.find(std::string(name));
  if (it == args.end() || it->is_null()) return fallback;
  // The reader checks the type and content; its reason is reported under the argument's name. A
  // value that is present but wrong never turns into the fallback.
  auto r = json::read(Node(*it), json::Ctx{}, reader);
  if (!r) bad_arg(name, r.error());
  // The result is local and no longer needed, so its value is moved out; maps and lists are not
  // copied.
  return std::move(*r);
}

// Missing or null parameters become an empty map, so the resolve functions see an element with
// nothing set.
rr::ParamMap params_arg(const Value& args, std::string_view name = "params") {
  return read_arg<rr::ParamMap>(args, name, project_model::read_free_map, {});
}

// The lambda wraps the reader's value in an optional to match the return type. That keeps "no
// animations given" (nullopt) apart from an animations value that is present but empty.
std::optional<project_model::ElementAnimations> animations_arg(const Value& args) {
  return read_arg<std::optional<project_model::ElementAnimations>>(
      args, "animations", [](Node n, json::Ctx c) { return std::optional(project_model::read_animations(n, c)); },
      std::nullopt);
}

// No `masks` argument gives an empty list, the same as an element without masks.
std::vector<project_model::ElementMask> masks_arg(const Value& args) {
  return read_arg<std::vector<project_model::ElementMask>>(args, "masks",
                                                           project_model::read_element_masks, {});
}

// Returns the project itself and so has no Error to hand back; a project that does not load leaves
// through json::fail.
project_model::Project project_arg(const Value& args) {
  auto p = project_model::deserialize_project_from_ref(eval_arg(args, "project"));
  if (!p) json::fail("invalid project: " + p.error());
  return std::move(*p);
}

// The JSON layer has separate kinds for signed and unsigned integers, so both are tried. An
// unsigned value is accepted up to 9223372036854775807; one more would not fit the signed result
// and is refused, as is a fraction such as 1.5.
std::int64_t ticks_arg(const Value& args, std::string_view name) {
  const Value& v = eval_arg(args, name);
  Node n(v);
  if (n.kind() == json::Kind::I64) return n.i();
  if (n.kind() == json::Kind::U64 && n.u() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n.u());
  bad_arg(name, "expected an integer number of microseconds");
}

std::uint32_t u32_arg(const Value& args, std::string_view name) {
  std::uint64_t v = eval_unsigned(args, name);
  // Checked before the cast, because 4294967296 would otherwise wrap to 0 and pass as a size.
  if (v > UINT32_MAX) bad_arg(name, "expected an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(v);
}

// Only a missing field takes the default. A field that is present must be a number, so null is
// refused here, unlike the arguments read through read_arg.
float f32_field(Node obj, std::string_view key, float def) {
  auto v = obj.find(key);
  if (!v) return def;
  if (!v->is_number()) json::fail("`" + std::string(key) + "`: expected a number");
  return static_cast<float>(v->f());
}

// A missing flag is false. Numbers such as 0 and 1 are not taken as booleans.
bool bool_field(Node obj, std::string_view key) {
  auto v = obj.find(key);
  if (!v) return false;
  if (v->kind() != json::Kind::Bool) json::fail("`" + std::string(key) + "`: expected a boolean");
  return v->b();
}

std::optional<rr::CornerPin> corner_pin_field(Node obj) {
  auto v = obj.find("cornerPin");
  // Absent and null both mean no corner pin. An empty object is different: it gives a pin whose
  // corners hold the struct's defaults.
  if (!v || v->is_null()) return std::nullopt;
  rr::CornerPin p;
  // Passing the field's own current value as the default leaves the struct's initial value in
  // place when the key is missing. The defaults are therefore kept in one place, the struct.
  p.tlX = f32_field(*v, "tlX", p.tlX);
  p.tlY = f32_field(*v, "tlY", p.tlY);
  p.trX = f32_field(*v, "trX", p.trX);
  p.trY = f32_field(*v, "trY", p.trY);
  p.blX = f32_field(*v, "blX", p.blX);
  p.blY = f32_field(*v, "blY", p.blY);
  p.brX = f32_field(*v, "brX", p.brX);
  p.brY = f32_field(*v, "brY", p.brY);
  return p;
}

// An object argument with the record's camelCase fields; missing fields take their defaults.
Node object_arg(const Value& args, std::string_view name) {
  const Value& v = eval_arg(args, name);
  if (!v.is_object()) bad_arg(name, "expected an object");
  return Node(v);
}

rr::ElementTransform transform_arg(const Value& args) {
  auto it = args.find("transform");
  rr::ElementTransform x;
  // Only a missing `transform` gives the defaults. A null goes on to object_arg and is refused as
  // not being an object.
  if (it == args.end()) return x;
  Node o = object_arg(args, "transform");
  x.cornerPin = corner_pin_field(o);
  // Each field starts from the struct's default, so {"scaleX": 2} changes that one value and
  // leaves the rest alone.
  x.scaleX = f32_field(o, "scaleX", x.scaleX);
  x.scaleY = f32_field(o, "scaleY", x.scaleY);
  x.positionX = f32_field(o, "positionX", x.positionX);
  x.positionY = f32_field(o, "positionY", x.positionY);
  x.rotate = f32_field(o, "rotate", x.rotate);
  x.skewX = f32_field(o, "skewX", x.skewX);
  x.skewY = f32_field(o, "skewY", x.skewY);
  x.anchorX = f32_field(o, "anchorX", x.anchorX);
  x.anchorY = f32_field(o, "anchorY", x.anchorY);
  return x;
}

// Unlike the transform, the placement is required. Its missing numbers are 0 and its missing flags
// false, so an omitted width really is a width of zero.
rr::LayerPlacement placement_arg(const Value& args) {
  Node o = object_arg(args, "placement");
  rr::LayerPlacement p;
  p.centerX = f32_field(o, "centerX", 0);
  p.centerY = f32_field(o, "centerY", 0);
  p.width = f32_field(o, "width", 0);
  p.height = f32_field(o, "height", 0);
  p.rotation = f32_field(o, "rotation", 0);
  p.flipX = bool_field(o, "flipX");
  p.flipY = bool_field(o, "flipY");
  return p;
}

// ---- Results.

EvalResult done(std::string json) { return EvalResult{std::move(json), std::nullopt}; }

// The kind of value shows in the output: a float prints as a bare number and a vector as an array,
// even when it has a single element.
void write_uniforms(Writer& w, const compositor::UniformMap& u) {
  w.open_object();
  for (const auto& [name, value] : u) {
    w.key(name);
    if (const float* f = std::get_if<float>(&value)) {
      w.f32(*f);
    } else {
      w.open_array();
      // std::get throws if the variant holds something else, so a third kind of uniform would need
      // its own branch here.
      for (float x : std::get<std::vector<float>>(value)) w.f32(x);
      w.close_array();
    }
  }
  w.close_object();
}

// A template so that effect and transition passes share one form; a pass type only needs shader
// and uniforms members.
template <class Pass>
void write_pass(Writer& w, const Pass& p) {
  w.open_object().key("shader").str(p.shader).key("uniforms");
  write_uniforms(w, p.uniforms);
  w.close_object();
}

// The nesting is kept: the outer array holds groups and each inner array the passes of one group
// in their order. A group without passes prints as an empty array, so positions do not shift.
template <class Group>
std::string groups_json(const std::vector<Group>& groups) {
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& g : groups) {
    w.open_array();
    for (const auto& p : g) write_pass(w, p);
    w.close_array();
  }
  w.close_array();
  return w.out();
}

// Writes the key as well as the value, so it must be called with an object open. A missing pin
// prints as null and is not left out, which keeps the set of fields constant.
void write_corner_pin(Writer& w, const std::optional<rr::CornerPin>& pin) {
  w.key("cornerPin");
  if (!pin) {
    w.null();
    return;
  }
  w.open_object()
      .key("tlX").f32(pin->tlX).key("tlY").f32(pin->tlY)
      .key("trX").f32(pin->trX).key("trY").f32(pin->trY)
      .key("blX").f32(pin->blX).key("blY").f32(pin->blY)
      .key("brX").f32(pin->brX).key("brY").f32(pin->brY)
      .close_object();
}

// Shared by fit_layer_geometry and text_layer_geometry, so the results of both can be compared
// field by field.
std::string geometry_json(const rr::LayerGeometry& g) {
  std::string out;
  Writer w(out);
  w.open_object();
  write_corner_pin(w, g.cornerPin);
  w.key("centerX").f32(g.centerX).key("centerY").f32(g.centerY);
  w.key("width").f32(g.width).key("height").f32(g.height);
  w.key("rotation").f32(g.rotation).key("skewX").f32(g.skewX).key("skewY").f32(g.skewY);
  w.key("flipX").boolean(g.flipX).key("flipY").boolean(g.flipY);
  w.close_object();
  return w.out();
}

// The order is red, green, blue, alpha, without field names.
std::string color_json(const rr::Color& c) {
  std::string out;
  Writer(out).open_array().f32(c.r).f32(c.g).f32(c.b).f32(c.a).close_array();
  return out;
}

// Turns "no such name" into null, so that an unknown id differs from an empty name, which prints
// as an empty string.
std::string name_json(std::optional<std::string_view> name) {
  if (!name) return "null";
  std::string out;
  Writer(out).str(*name);
  return out;
}

// Prints one plan item as an object whose `kind` tells the reader which other fields to expect.
// The choice is made at compile time inside the visitor, so each branch may use fields that the
// other item types lack.
void write_item(Writer& w, const rr::PlanItem& item) {
  namespace pi = rr::plan_item;
  w.open_object();
  std::visit(
      [&](const auto& i) {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, pi::ColorBackground>) {
          w.key("kind").str("ColorBackground").key("color").str(i.color);
        } else if constexpr (std::is_same_v<T, pi::BlurBackground>) {
          w.key("kind").str("BlurBackground").key("mediaId").str(i.media_id);
          w.key("startTime").i64(i.start_time).key("duration").i64(i.duration);
          w.key("isImage").boolean(i.is_image);
        } else {
          // The remaining types share element_id, start_time and duration. A new type without
          // those fields fails to compile here; one that has them compiles but prints no `kind`
          // until a line is added.
          if constexpr (std::is_same_v<T, pi::Media>) w.key("kind").str("Media");
          if constexpr (std::is_same_v<T, pi::Text>) w.key("kind").str("Text");
          if constexpr (std::is_same_v<T, pi::Sticker>) w.key("kind").str("Sticker");
          if constexpr (std::is_same_v<T, pi::Graphic>) w.key("kind").str("Graphic");
          if constexpr (std::is_same_v<T, pi::Effect>) w.key("kind").str("Effect");
          if constexpr (std::is_same_v<T, pi::HtmlCss>) w.key("kind").str("HtmlCss");
          w.key("elementId").str(i.element_id);
          if constexpr (std::is_same_v<T, pi::Sticker>) w.key("stickerId").str(i.sticker_id);
          if constexpr (std::is_same_v<T, pi::Graphic>) w.key("definitionId").str(i.definition_id);
          if constexpr (std::is_same_v<T, pi::Effect>) w.key("effectType").str(i.effect_type);
          w.key("startTime").i64(i.start_time).key("duration").i64(i.duration);
          if constexpr (std::is_same_v<T, pi::Media>) w.key("isImage").boolean(i.is_image);
          if constexpr (std::is_same_v<T, pi::Sticker>) {
            // An unknown size prints as null, so it cannot be mistaken for a size of zero.
            auto opt = [&](std::string_view k, const std::optional<double>& v) {
              w.key(k);
              if (v) {
                w.f64(*v);
              } else {
                w.null();
              }
            };
            opt("intrinsicWidth", i.intrinsic_width);
            opt("intrinsicHeight", i.intrinsic_height);
          }
        }
      },
      item);
  w.close_object();
}

// ---- The functions.

Result<EvalResult> resolve_scene_frame(const Value& a) {
  auto project = project_arg(a);
  auto plan = rr::resolve_scene_frame(project, eval_string(a, "sceneId"));
  // A failed resolution is returned as an Error with its message; a project that does not load has
  // already faulted in project_arg.
  if (!plan) return json::Error{plan.error().message()};
  std::string out;
  Writer w(out);
  w.open_object().key("items").open_array();
  for (const auto& item : plan->items) write_item(w, item);
  w.close_array().key("backgroundColor");
  // The key is always written, with null when the plan has no background colour.
  if (plan->background_color) {
    w.str(*plan->background_color);
  } else {
    w.null();
  }
  w.key("duration").i64(plan->duration);
  w.key("canvasSize").open_object().key("width").u64(plan->canvas_size.width);
  w.key("height").u64(plan->canvas_size.height).close_object();
  w.close_object();
  return done(w.out());
}

// Evaluates one parameter path at one time. `staticValue` is required even when there are
// animations, because the resolver takes it together with them. The result prints as a double, not
// as f32.
Result<EvalResult> animated_param(const Value& a) {
  double v = rr::animated_param(animations_arg(a), eval_string(a, "path"), ticks_arg(a, "time"),
                                eval_number(a, "staticValue"));
  std::string out;
  Writer(out).f64(v);
  return done(out);
}

// Returns the mask in two parts: a JSON record and the pixels as bytes for the --out file. The
// record's width and height come from the resolved mask, not from the arguments.
Result<EvalResult> resolve_element_masks(const Value& a) {
  auto masks = masks_arg(a);
  auto m = rr::resolve_element_masks(eval_string(a, "layerKey"), masks, params_arg(a),
                                     placement_arg(a), u32_arg(a, "width"), u32_arg(a, "height"));
  // With no mask there is neither a record nor bytes, so no --out content is produced.
  if (!m) return done("null");
  std::string out;
  Writer w(out);
  w.open_object().key("key").str(m->key).key("feather").f32(m->feather);
  w.key("inverted").boolean(m->inverted).key("width").u64(m->width).key("height").u64(m->height);
  w.close_object();
  return EvalResult{w.out(), std::string(m->pixels.begin(), m->pixels.end())};
}

Result<EvalResult> effect_list(const Value& a) {
  // The optional separates a missing effect chain (nullopt) from an empty one, and the resolver
  // receives that difference.
  auto effects = read_arg<std::optional<std::vector<rr::EffectInstance>>>(
      a, "effects",
      [](Node n, json::Ctx c) { return std::optional(project_model::read_effect_chain(n, c)); },
      std::nullopt);
  // The two times are read as integer ticks and the two sizes as 32-bit values, so a fraction or
  // an oversized number is refused before any effect is resolved.
  auto groups = rr::effect_list(effects, animations_arg(a), ticks_arg(a, "localTime"),
                                ticks_arg(a, "duration"), u32_arg(a, "width"), u32_arg(a, "height"));
  return done(groups_json(groups));
}

// Builds the passes of a single effect from its type and parameters, without animations or time.
// The result is one flat list of passes, where effect_list prints a list of groups.
Result<EvalResult> effect_uniforms(const Value& a) {
  auto passes = rr::effect_uniforms(eval_string(a, "effectType"), params_arg(a), u32_arg(a, "width"),
                                    u32_arg(a, "height"));
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& p : passes) write_pass(w, p);
  w.close_array();
  return done(w.out());
}

// An id that maps to no effect kind gives null, not an error.
Result<EvalResult> effect_kind_from_id(const Value& a) {
  return done(name_json(rr::effect_kind_from_id(eval_string(a, "id"))));
}

// The same contract as effect_kind_from_id, for transition ids.
Result<EvalResult> transition_kind_from_id(const Value& a) {
  return done(name_json(rr::transition_kind_from_id(eval_string(a, "id"))));
}

Result<EvalResult> read_transition_specs(const Value& a) {
  const Value& items = eval_arg(a, "items");
  // The list itself must be an array. Its entries are judged by the model code, and the loop below
  // prints whatever specs that returns.
  if (!items.is_array()) bad_arg("items", "expected an array");
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& s : rr::read_transition_specs(Node(items))) {
    static constexpr std::string_view kDirections[] = {"in", "out", "combo"};
    w.open_object().key("type").str(s.type).key("duration").f64(s.duration);
    w.key("enabled").boolean(s.enabled);
    // The enum's integer value is the index: 0 prints as in, 1 as out and 2 as combo. Reordering
    // the enum would silently change the output, and a fourth value would read past the table.
    w.key("direction").str(kDirections[static_cast<int>(s.direction)]).close_object();
  }
  w.close_array();
  return done(w.out());
}

// The resolver wants the element itself, so it is looked up by id first. An unknown scene or
// element gives an empty list, the same output as an element without transitions.
Result<EvalResult> resolve_transitions(const Value& a) {
  auto project = project_arg(a);
  const std::string scene_id = eval_string(a, "sceneId"), element_id = eval_string(a, "elementId");
  // The element named, on the scene's main track or else its overlay tracks; none has none.
  const project_model::TimelineElement* element = nullptr;
  // Only the first scene with the id is searched; the break below ends the loop after it. The main
  // track goes before the overlay tracks.
  for (const auto& scene : project.scenes) {
    if (scene.id != scene_id) continue;
    auto in = [&](const project_model::Track& track) {
      // The !element test keeps the first match, so if an id occurs both on the main track and on
      // an overlay, the main track's element is used.
      for (const auto& e : track.elements())
        if (!element && e.id() == element_id) element = &e;
    };
    in(scene.tracks.main);
    for (const auto& track : scene.tracks.overlay) in(track);
    break;
  }
  if (!element) return done("[]");
  // element is a pointer into the loaded project, which therefore has to stay alive and unchanged
  // until this call is done.
  auto groups = rr::resolve_transitions(project, scene_id, *element, ticks_arg(a, "localTime"),
                                        ticks_arg(a, "duration"), ticks_arg(a, "time"));
  return done(groups_json(groups));
}

// Prints the fields under the names that transform_arg reads, so this output can be given to
// fit_layer_geometry as its `transform`. A null cornerPin is accepted there too.
Result<EvalResult> element_transform(const Value& a) {
  auto x = rr::element_transform(params_arg(a), animations_arg(a), ticks_arg(a, "time"));
  std::string out;
  Writer w(out);
  w.open_object();
  write_corner_pin(w, x.cornerPin);
  w.key("scaleX").f32(x.scaleX).key("scaleY").f32(x.scaleY);
  w.key("positionX").f32(x.positionX).key("positionY").f32(x.positionY);
  w.key("rotate").f32(x.rotate).key("skewX").f32(x.skewX).key("skewY").f32(x.skewY);
  w.key("anchorX").f32(x.anchorX).key("anchorY").f32(x.anchorY);
  w.close_object();
  return done(w.out());
}

// Works from sizes and a transform alone, with no project or media file. The four sizes are
// required; the transform may be left out for the default one.
Result<EvalResult> fit_layer_geometry(const Value& a) {
  return done(geometry_json(rr::fit_layer_geometry(u32_arg(a, "canvasWidth"), u32_arg(a, "canvasHeight"),
                                                   u32_arg(a, "sourceWidth"), u32_arg(a, "sourceHeight"),
                                                   transform_arg(a))));
}

// Takes no source size, unlike fit_layer_geometry: the geometry follows from the canvas size and
// the element's parameters.
Result<EvalResult> text_layer_geometry(const Value& a) {
  return done(geometry_json(
      rr::text_layer_geometry(u32_arg(a, "canvasWidth"), u32_arg(a, "canvasHeight"), params_arg(a))));
}

// The colour prints as four floats, so the parser's outcome for any text can be seen directly.
Result<EvalResult> parse_hex_color(const Value& a) {
  return done(color_json(rr::parse_hex_color(eval_string(a, "text"))));
}

// Reads the colour out of the element's parameters; without a `params` argument the map is empty
// and the resolver's answer for that case is shown.
Result<EvalResult> element_background_color(const Value& a) {
  return done(color_json(rr::element_background_color(params_arg(a))));
}

// The mode prints as a bare number, which is already valid JSON and needs no writer.
Result<EvalResult> element_blend_mode(const Value& a) {
  return done(std::to_string(rr::element_blend_mode(params_arg(a))));
}

// Picks the media path for an element from the candidates, its parameters, a table of paths and
// the project's assets. Every input may be left out and is then empty; when nothing is found the
// result is null.
Result<EvalResult> element_media_source(const Value& a) {
  std::vector<std::string> candidates = read_arg<std::vector<std::string>>(
      a, "candidates",
      [](Node n, json::Ctx c) { return json::read_list(n, c, json::read_string); },
      std::vector<std::string>{});
  auto paths = read_arg<std::map<std::string, std::string>>(
      a, "mediaPaths", [](Node n, json::Ctx c) { return json::read_map(n, c, json::read_string); },
      std::map<std::string, std::string>{});
  // The reader fills a map with the default comparator, while the resolver is given one with
  // std::less<>. These are different types, so the entries are copied across.
  const std::map<std::string, std::string, std::less<>> media_paths(paths.begin(), paths.end());
  // The project's asset list, when a project is given.
  std::vector<project_model::MediaAsset> assets;
  // Tests only for the key, so a `project` that is present has to load or the call faults. The
  // assets are moved out of the temporary project, which is dropped at the end of the statement.
  if (a.find("project") != a.end()) assets = project_arg(a).mediaAssets;
  auto src = rr::element_media_source(candidates, params_arg(a), media_paths, assets);
  // The view refers to the text in src, which lives until name_json has written its own copy.
  return done(name_json(src ? std::optional<std::string_view>(*src) : std::nullopt));
}

Result<EvalResult> first_active_mask(const Value& a) {
  // Kept in a named variable because first_active_mask returns a pointer, not a mask; the list has
  // to outlive the writing below.
  auto masks = masks_arg(a);
  const rr::ElementMask* m = rr::first_active_mask(masks);
  if (!m) return done("null");
  std::string out;
  Writer w(out);
  // The model's own writer prints the mask, so the result has the form the model writes and not
  // one built in this file.
  project_model::write_element_mask(w, *m);
  return done(w.out());
}

// The typed names and the functions behind them; a function that is not listed is never offered to
// the caller.
constexpr EvalEntry kSceneFunctions[] = {
    {"resolve_scene_frame", resolve_scene_frame},
    {"animated_param", animated_param},
    {"resolve_element_masks", resolve_element_masks},
    {"effect_list", effect_list},
    {"effect_uniforms", effect_uniforms},
    {"effect_kind_from_id", effect_kind_from_id},
    {"transition_kind_from_id", transition_kind_from_id},
    {"read_transition_specs", read_transition_specs},
    {"resolve_transitions", resolve_transitions},
    {"element_transform", element_transform},
    {"fit_layer_geometry", fit_layer_geometry},
    {"text_layer_geometry", text_layer_geometry},
    {"parse_hex_color", parse_hex_color},
    {"element_background_color", element_background_color},
    {"element_blend_mode", element_blend_mode},
    {"element_media_source", element_media_source},
    {"first_active_mask", first_active_mask},
};

}  // namespace

// Returns a view of the static table, valid for the whole run.
std::span<const EvalEntry> scene_eval_functions() { return kSceneFunctions; }

}  // namespace cli
