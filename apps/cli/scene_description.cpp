/*
 * Turns the JSON text of a scene into compositor records, and a texture's description into raw
 * bytes. Small reader functions nest as the JSON does: the scene reader calls those for textures
 * and layers, and these call the ones for passes, masks and mattes, mostly through constant tables
 * that pair a key with a setter. Placement left out of a layer is marked with NaN while reading
 * and filled in once the frame size is known, because a layer's reader does not see the scene
 * around it. Texture bytes are produced separately, one texture at a time, and only then is a file
 * opened.
 */
#include "scene_description.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "json/json.h"

namespace cli {

using json::Ctx;
using json::Field;
using json::Node;
using json::Presence;
using json::Record;
using json::fields::with;
using json::fields::with_in;
namespace cr = compositor;

namespace {

// NaN can mark "left out" because JSON has no way to write it as a number, while 0 or a negative
// value could be meant. It compares unequal even to itself, so it has to be tested with
// std::isnan.
constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

// These wrappers give the json readers one plain (Node, Ctx) signature, so that they can be named
// as template arguments in the field tables and passed to the list and map readers.
float f32(Node n, Ctx c) { return json::read_f32(n, c); }
std::uint8_t u8(Node n, Ctx c) { return json::read_u8(n, c); }
std::string str(Node n, Ctx c) { return json::read_string(n, c); }
bool boolean(Node n, Ctx c) { return json::read_bool(n, c); }
std::uint32_t u32(Node n, Ctx c) { return json::read_u32(n, c); }
// The "type" key has already been used by layer() to choose the reader. The table still lists it,
// with a setter that stores nothing.
void ignore_adjustment(cr::AdjustmentLayer&, Node, Ctx) {}

std::array<std::uint8_t, 4> rgba(Node n, Ctx c) {
  auto v = json::read_list(n, c, u8);
  // The length test guards the four index reads below, so it relies on fail_length not returning.
  // The message gets the real length, such as 3 for [255, 0, 0].
  if (v.size() != 4) json::fail_length(n, c, v.size(), "an array of length 4");
  return {v[0], v[1], v[2], v[3]};
}

cr::UniformValue uniform_value(Node n, Ctx c) {
  // A bare number and a list of one are different values: 0.5 becomes a single float, [0.5] a list
  // holding one. Whatever is not a number goes to the list reader, which then decides on it.
  if (n.is_number()) return json::read_f32(n, c);
  return json::read_list(n, c, f32);
}

cr::UniformMap uniform_map(Node n, Ctx c) {
  auto m = json::read_map(n, c, uniform_value);
  return cr::UniformMap(m.begin(), m.end());
}

// One reader serves effect and transition passes; it needs only that the type has the members
// shader and uniforms.
template <class Pass>
Pass pass(Node n, Ctx c) {
  static constexpr Field<Pass> kFields[] = {
      {"shader", Presence::Required, &with<&Pass::shader, str>},
      {"uniforms", Presence::Defaulted, &with<&Pass::uniforms, uniform_map>},
  };
  static constexpr Record<Pass> kRecord("Pass", kFields);
  return json::read_record(n, c, kRecord);
}

// The nesting is kept, not flattened: [[a, b], [c]] gives two groups, of two passes and of one, in
// the order written.
template <class Pass>
std::vector<std::vector<Pass>> groups(Node n, Ctx c) {
  return json::read_list(n, c, [](Node g, Ctx gc) { return json::read_list(g, gc, pass<Pass>); });
}

cr::LayerMask mask(Node n, Ctx c) {
  // A Defaulted key that is left out leaves its member as the struct's construction set it.
  // LayerIn depends on the same behaviour for its NaN marks.
  static constexpr Field<cr::LayerMask> kFields[] = {
      {"key", Presence::Required, &with<&cr::LayerMask::key, str>},
      {"feather", Presence::Defaulted, &with<&cr::LayerMask::feather, f32>},
      {"inverted", Presence::Defaulted, &with<&cr::LayerMask::inverted, boolean>},
  };
  static constexpr Record<cr::LayerMask> kRecord("LayerMask", kFields);
  return json::read_record(n, c, kRecord);
}

cr::DifferenceKey difference_key(Node n, Ctx c) {
  static constexpr Field<cr::DifferenceKey> kFields[] = {
      {"reference_key", Presence::Required, &with<&cr::DifferenceKey::reference_key, str>},
      {"threshold", Presence::Defaulted, &with<&cr::DifferenceKey::threshold, f32>},
      {"smoothness", Presence::Defaulted, &with<&cr::DifferenceKey::smoothness, f32>},
  };
  static constexpr Record<cr::DifferenceKey> kRecord("DifferenceKey", kFields);
  return json::read_record(n, c, kRecord);
}

cr::CornerPin corner_pin(Node n, Ctx c) {
  auto points = json::read_list(n, c, json::read_f64_array<2>);
  // Checked before the loop, which reads points[0] to points[3] without looking at the size. Each
  // point is itself an [x, y] pair, read as doubles and then narrowed to float.
  if (points.size() != 4) json::fail_length(n, c, points.size(), "an array of length 4");
  cr::CornerPin pin{};
  for (int i = 0; i < 4; ++i) pin[i] = {static_cast<float>(points[i][0]), static_cast<float>(points[i][1])};
  return pin;
}

// Placement fields left out stay unset (NaN) here and become the full frame afterwards.
struct LayerIn : cr::TexturedLayer {
  // Runs after the base class has been initialised, so it replaces just these four defaults; the
  // other members keep those of TexturedLayer.
  LayerIn() {
    center_x = center_y = width = height = kUnset;
  }
};
void ignore_in(LayerIn&, Node, Ctx) {}

// Declared ahead because the two readers call each other: a textured layer may have a matte, and a
// matte contains a textured layer.
cr::TexturedLayer textured(Node n, Ctx c);

// The inner layer goes straight to textured(), so it needs no "type" and cannot be an adjustment
// layer. It may have a matte of its own. A missing "mode" keeps the default of the record.
cr::Matte matte(Node n, Ctx c) {
  auto layer = n.find("layer");
  if (!layer) json::fail_missing(n, c, "layer");
  cr::Matte m;
  m.layer = textured(*layer, c);
  if (auto mode = n.find("mode")) m.mode = u8(*mode, c);
  return m;
}

// Reads into LayerIn to get the NaN marks, then returns the base part. Nothing is lost by that
// slicing, as LayerIn adds a constructor and no data. The setters use with_in because the members
// belong to the base while the record being filled is the derived type.
cr::TexturedLayer textured(Node n, Ctx c) {
  using L = LayerIn;
  using T = cr::TexturedLayer;
  static constexpr Field<L> kFields[] = {
      {"type", Presence::Defaulted, &ignore_in},
      {"texture_key", Presence::Required, &with_in<L, &T::texture_key, str>},
      {"effects", Presence::Defaulted, &with_in<L, &T::effects, groups<cr::EffectPass>>},
      {"transitions", Presence::Defaulted, &with_in<L, &T::transitions, groups<cr::TransitionPass>>},
      {"mask", Presence::Optional, &with_in<L, &T::mask, mask>},
      {"difference_key", Presence::Optional, &with_in<L, &T::difference_key, difference_key>},
      {"matte", Presence::Optional, &with_in<L, &T::matte, matte>},
      {"corner_pin", Presence::Optional, &with_in<L, &T::corner_pin, corner_pin>},
      {"center_x", Presence::Defaulted, &with_in<L, &T::center_x, f32>},
      {"center_y", Presence::Defaulted, &with_in<L, &T::center_y, f32>},
      {"width", Presence::Defaulted, &with_in<L, &T::width, f32>},
      {"height", Presence::Defaulted, &with_in<L, &T::height, f32>},
      {"rotation_degrees", Presence::Defaulted, &with_in<L, &T::rotation_degrees, f32>},
      {"skew_x_degrees", Presence::Defaulted, &with_in<L, &T::skew_x_degrees, f32>},
      {"skew_y_degrees", Presence::Defaulted, &with_in<L, &T::skew_y_degrees, f32>},
      {"flip_x", Presence::Defaulted, &with_in<L, &T::flip_x, boolean>},
      {"flip_y", Presence::Defaulted, &with_in<L, &T::flip_y, boolean>},
      {"opacity", Presence::Defaulted, &with_in<L, &T::opacity, f32>},
      {"blend_mode", Presence::Defaulted, &with_in<L, &T::blend_mode, u8>},
  };
  static constexpr Record<L> kRecord("TexturedLayer", kFields);
  return json::read_record(n, c, kRecord);
}

// Adjustment layers have no placement fields here, so they need no NaN marks and no later
// defaulting.
cr::AdjustmentLayer adjustment(Node n, Ctx c) {
  using A = cr::AdjustmentLayer;
  static constexpr Field<A> kFields[] = {
      {"type", Presence::Defaulted, &ignore_adjustment},
      {"effects", Presence::Defaulted, &with<&A::effects, groups<cr::EffectPass>>},
      {"mask", Presence::Optional, &with<&A::mask, mask>},
      {"opacity", Presence::Defaulted, &with<&A::opacity, f32>},
  };
  static constexpr Record<A> kRecord("AdjustmentLayer", kFields);
  return json::read_record(n, c, kRecord);
}

cr::CompositorLayer layer(Node n, Ctx c) {
  // The order matters: read_word gives the position of the word, and 1 is taken as "adjustment"
  // below. A word added to this list would be read as a textured layer until it gets a branch of
  // its own.
  static constexpr std::string_view kTypes[] = {"textured", "adjustment"};
  auto type = n.find("type");
  if (!type) json::fail_missing(n, c, "type");
  if (json::read_word(*type, c, kTypes) == 1) return adjustment(n, c);
  return textured(n, c);
}

// Accepts a texture with none or several of fill, pixels and file; texture_pixels settles which
// one counts.
TextureDescription texture(Node n, Ctx c) {
  using T = TextureDescription;
  static constexpr Field<T> kFields[] = {
      {"width", Presence::Required, &with<&T::width, u32>},
      {"height", Presence::Required, &with<&T::height, u32>},
      {"fill", Presence::Optional, &with<&T::fill, rgba>},
      {"pixels", Presence::Optional, &with<&T::pixels, [](Node p, Ctx pc) { return json::read_list(p, pc, rgba); }>},
      {"file", Presence::Optional, &with<&T::file, str>},
  };
  static constexpr Record<T> kRecord("Texture", kFields);
  return json::read_record(n, c, kRecord);
}

std::array<float, 4> colour(Node n, Ctx c) {
  auto v = json::read_f64_array<4>(n, c);
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
}

// Mirrors the flat JSON object, whereas SceneDescription puts size, colour and layers inside its
// scene member. Without a "clear_color" all four channels stay 0.
struct SceneIn {
  std::uint32_t width = 0, height = 0;
  std::array<float, 4> clear_color{0, 0, 0, 0};
  std::map<std::string, TextureDescription> textures;
  std::vector<cr::CompositorLayer> layers;
};

SceneIn scene(Node n, Ctx c) {
  using S = SceneIn;
  static constexpr Field<S> kFields[] = {
      {"width", Presence::Required, &with<&S::width, u32>},
      {"height", Presence::Required, &with<&S::height, u32>},
      {"clear_color", Presence::Defaulted, &with<&S::clear_color, colour>},
      {"textures", Presence::Defaulted, &with<&S::textures, [](Node t, Ctx tc) { return json::read_map(t, tc, texture); }>},
      {"layers", Presence::Defaulted, &with<&S::layers, [](Node l, Ctx lc) { return json::read_list(l, lc, layer); }>},
  };
  static constexpr Record<S> kRecord("Scene", kFields);
  return json::read_record(n, c, kRecord);
}

// Fills each unset field on its own and leaves given ones alone. In a 1920 x 1080 frame, a layer
// giving only width 400 keeps it and gets height 1080 and centre (960, 540). Halving is done in
// float, so a height of 1081 gives 540.5.
void place_by_default(cr::TexturedLayer& l, std::uint32_t w, std::uint32_t h) {
  if (std::isnan(l.center_x)) l.center_x = static_cast<float>(w) / 2;
  if (std::isnan(l.center_y)) l.center_y = static_cast<float>(h) / 2;
  if (std::isnan(l.width)) l.width = static_cast<float>(w);
  if (std::isnan(l.height)) l.height = static_cast<float>(h);
  // A matte's layer was read with the same NaN marks, so it needs the same pass, against the full
  // frame and not against the layer it belongs to.
  if (l.matte) place_by_default(*l.matte->layer, w, h);
}

}  // namespace

json::Result<SceneDescription> read_scene_description(std::string_view text) {
  auto in = json::read_text(text, scene);
  if (!in) return json::Error{in.error()};
  // The readers accept 0 as a size, so it is refused here, before placement could derive an empty
  // layer from it.
  if (in->width == 0 || in->height == 0) return json::Error{"width and height must be at least 1"};
  SceneDescription d;
  d.scene.width = in->width;
  d.scene.height = in->height;
  d.scene.clear_color = in->clear_color;
  d.scene.layers = std::move(in->layers);
  // Runs after the layers have moved into d, and changes them in place. For an adjustment layer
  // get_if gives null and the layer is skipped.
  for (auto& l : d.scene.layers)
    if (auto* t = std::get_if<cr::TexturedLayer>(&l)) place_by_default(*t, d.scene.width, d.scene.height);
  d.textures = std::move(in->textures);
  return d;
}

// The first source present wins, in the order fill, pixels, file. The key serves only to name the
// texture in messages.
json::Result<std::vector<std::uint8_t>> texture_pixels(const std::string& key, const TextureDescription& t) {
  // The cast makes the multiplication happen in size_t. In 32 bits, 65536 x 65536 would wrap to 0;
  // with a 64-bit size_t it does not.
  const std::size_t bytes = static_cast<std::size_t>(t.width) * t.height * 4;
  if (t.width == 0 || t.height == 0) return json::Error{"texture '" + key + "': width and height must be at least 1"};
  std::vector<std::uint8_t> out;
  if (t.fill) {
    out.resize(bytes);
    // bytes is a multiple of 4, so the last copy ends exactly at the end of the buffer.
    for (std::size_t i = 0; i < bytes; i += 4) std::copy(t.fill->begin(), t.fill->end(), out.begin() + i);
  } else if (t.pixels) {
    for (const auto& p : *t.pixels) out.insert(out.end(), p.begin(), p.end());
  } else if (t.file) {
    std::ifstream f(*t.file, std::ios::binary);
    if (!f) return json::Error{"texture '" + key + "': cannot read " + *t.file};
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } else {
    return json::Error{"texture '" + key + "' needs one of fill, pixels or file"};
  }
  // Catches pixel lists and files of the wrong length, too long as well as too short. A 2 x 2
  // texture needs 16 bytes, so a list of three pixels fails with 12.
  if (out.size() != bytes)
    return json::Error{"texture '" + key + "' holds " + std::to_string(out.size()) + " bytes, expected " +
                         std::to_string(bytes)};
  return out;
}

}  // namespace cli
