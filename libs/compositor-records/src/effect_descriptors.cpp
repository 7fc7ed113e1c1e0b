/*
 * Holds the table that says, for the described effect shaders, which uniform goes to which float
 * lane of the uniform block, which lanes start at a set value and which parameters the effect
 * takes. The table is built once, and the lookups hand out references and pointers into it; a name
 * without an entry gets the generic descriptor instead. The other functions work from the block
 * member lists: they size a block, name the field behind a lane and tell whether shader text reads
 * that lane. Descriptors and member lists must therefore agree on lane numbers.
 */
#include "compositor-records/effect_descriptors.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_map>

namespace compositor {

namespace {

using P = EffectParamType;

// A number a control sets and keyframes animate.
EffectParam num(std::string_view key, std::string_view uniform, double min, double max, double step, double def,
                std::string_view label, std::string_view alt_key = {}) {
  // The `true` is the animates flag, which the tests require to be set exactly for parameters of
  // type Number.
  return EffectParam{key, uniform, P::Number, min, max, step, def, label, true, alt_key, {}};
}

// The strength most effects share, from 0 up.
EffectParam intensity(double max, double step, double def, std::string_view label) {
  return num("intensity", "u_intensity", 0, max, step, def, label);
}

// A number the resolver reads that the interface offers no control for.
EffectParam hidden(std::string_view key, std::string_view uniform, double min, double max, double def) {
  // Differs from num() by its empty label and fixed step of 0.01; it still animates.
  return EffectParam{key, uniform, P::Number, min, max, 0.01, def, {}, true, {}, {}};
}

// The uniform stays empty because a curve is not copied into a lane of its own: several curves
// together end up in the one u_lut table. It does not animate either.
EffectParam curve(std::string_view key) { return EffectParam{key, {}, P::Curve, 0, 1, 0.01, 0, {}, false, {}, {}}; }

// An effect whose uniforms are its single numbers in the scalar lanes, each set by one key.
EffectDescriptor classic(std::string_view shader, std::vector<EffectParam> params) {
  // The order of `params` decides the lanes, so swapping two parameters swaps what the shader
  // reads. Numbering starts at lane 4, after resolution (0, 1) and direction (2, 3): for vignette,
  // u_intensity lands in lane 4 and u_spread in lane 5. The classic block ends at lane 7, so four
  // parameters is the most this can take, and each must name its uniform.
  EffectDescriptor d{shader, EffectLayout::Classic, {}, {}, std::move(params), {}, true};
  std::uint8_t lane = 4;
  for (const auto& p : d.params) d.uniforms.push_back({p.uniform, lane++});
  return d;
}

// Lists the descriptors in table order, which effect_descriptors() and kClassicEffectShaders keep.
// An entry whose uniforms are not simply its parameters in order is written out in full instead of
// through classic().
std::vector<EffectDescriptor> build() {
  std::vector<EffectDescriptor> t;
  // The blur's strength becomes a sigma and a tap step per direction (two passes or more).
  t.push_back({"gaussian-blur",
               EffectLayout::Classic,
               {{"u_sigma", 4}, {"u_step", 5}, {"u_direction", 2, 2}},
               {},
               {num("intensity", {}, 0, 100, 0.5, 15, "Strength")},
               {"blur"}});
  t.push_back(classic("brightness", {num("brightness", "u_brightness", 0, 2, 0.01, 1, "Brightness")}));
  t.push_back(classic("contrast", {num("contrast", "u_contrast", 0, 3, 0.01, 1, "Contrast")}));
  t.push_back(classic("saturation", {num("saturation", "u_saturation", 0, 3, 0.01, 1, "Saturation")}));
  t.push_back(classic("grayscale", {intensity(1, 0.01, 1, "Amount")}));
  t.push_back(classic("sepia", {intensity(1, 0.01, 1, "Amount")}));
  t.push_back(classic("invert", {intensity(1, 0.01, 1, "Amount")}));
  t.push_back(classic("hue-rotate", {num("angle", "u_angle", 0, 360, 1, 0, "Angle")}));
  t.push_back(classic("vignette", {intensity(3, 0.01, 1.5, "Amount"),
                                   num("spread", "u_spread", 0, 1, 0.01, 0.5, "Spread")}));
  // The last argument is a second key for the same parameter. effect_param() compares the main key
  // alone, so it finds "pixelSize" and throws for "pixel_size".
  t.push_back(classic("pixelate", {num("pixelSize", "u_pixel_size", 1, 200, 1, 50, "Pixel size", "pixel_size")}));
  t.push_back(classic("sharpen", {num("strength", "u_strength", 0, 5, 0.01, 1, "Strength")}));
  t.push_back(classic("noise", {intensity(1, 0.01, 0.3, "Amount"),
                                num("seed", "u_seed", 0, 100, 1, 42, "Seed")}));
  t.push_back(classic("chromatic-aberration", {intensity(20, 0.1, 3, "Offset")}));
  t.push_back(classic("glow", {intensity(2, 0.01, 0.5, "Amount")}));
  t.push_back(classic("edge-detect", {num("strength", "u_strength", 0, 5, 0.01, 1, "Strength")}));
  t.push_back(classic("emboss", {intensity(2, 0.01, 1, "Amount")}));
  t.push_back(classic("posterize", {num("levels", "u_levels", 2, 32, 1, 6, "Levels")}));
  t.push_back(classic("glitch", {intensity(1, 0.01, 0.5, "Amount"),
                                 num("amount", "u_amount", 0, 20, 0.1, 5, "Offset")}));
  t.push_back(classic("kaleidoscope", {intensity(1, 0.01, 1, "Amount"),
                                       num("segments", "u_segments", 2, 16, 1, 6, "Segments")}));
  t.push_back(classic("mirror", {intensity(1, 0.01, 1, "Amount")}));
  t.push_back(classic("scanlines", {intensity(1, 0.01, 0.3, "Amount"),
                                    num("lineWidth", "u_line_width", 10, 1000, 1, 300, "Lines", "line_width")}));
  t.push_back(classic("color-temperature", {num("temperature", "u_temperature", -1, 1, 0.01, 0, "Temperature"),
                                            num("tint", "u_tint", -1, 1, 0.01, 0, "Tint")}));
  t.push_back(classic("duotone", {intensity(1, 0.01, 1, "Amount")}));
  t.push_back(classic("exposure", {num("exposure", "u_exposure", 0, 3, 0.01, 1, "Exposure")}));
  // Highlights take lane 4 and shadows lane 5 here, while the levels effect below has shadows in
  // lane 4 and highlights in lane 6. The same uniform name does not imply the same lane across
  // shaders.
  t.push_back(classic("highlights-shadows", {num("highlights", "u_highlights", -1, 1, 0.01, 0, "Highlights"),
                                             num("shadows", "u_shadows", -1, 1, 0.01, 0, "Shadows")}));
  t.push_back(classic("vibrance", {num("vibrance", "u_vibrance", -1, 1, 0.01, 0, "Vibrance")}));
  t.push_back(classic("clarity", {num("clarity", "u_clarity", -1, 1, 0.01, 0, "Clarity")}));
  t.push_back(classic("levels", {num("shadows", "u_shadows", -1, 1, 0.01, 0, "Shadows"),
                                 num("midtones", "u_midtones", -1, 1, 0.01, 0, "Midtones"),
                                 num("highlights", "u_highlights", -1, 1, 0.01, 0, "Highlights")}));
  t.push_back(classic("dehaze", {num("dehaze", "u_dehaze", 0, 1, 0.01, 0, "Dehaze")}));

  // The grading rows: curves become a 33-entry table, the wheels three clamped colours.
  t.push_back({"curves-rgb",
               EffectLayout::Curve,
               {{"u_intensity", 4}, {"u_lut", 8, 132}},
               {},
               {intensity(1, 0.01, 1, "Amount"), curve("master"), curve("red"),
                curve("green"), curve("blue")},
               {}});
  // Each wheel colour is three numbers at the start of a vec4, which leaves its fourth lane
  // unwritten by any uniform. The start values put 1 into lanes 15 and 19, the w of gamma and
  // gain, while lane 11, the w of lift, stays 0. The parameters name no uniform because lift,
  // gamma and gain each combine an overall number with its R, G and B ones.
  t.push_back({"lift-gamma-gain",
               EffectLayout::LiftGammaGain,
               {{"u_intensity", 4}, {"u_lift", 8, 3}, {"u_gamma", 12, 3}, {"u_gain", 16, 3}},
               {{15, 1.0f}, {19, 1.0f}},
               {intensity(1, 0.01, 1, "Amount"), num("lift", {}, -1, 1, 0.01, 0, "Lift"),
                num("gamma", {}, 0.2, 3, 0.01, 1, "Gamma"), num("gain", {}, 0, 4, 0.01, 1, "Gain"),
                hidden("liftR", {}, -1, 1, 0), hidden("liftG", {}, -1, 1, 0), hidden("liftB", {}, -1, 1, 0),
                hidden("gammaR", {}, 0.05, 5, 1), hidden("gammaG", {}, 0.05, 5, 1), hidden("gammaB", {}, 0.05, 5, 1),
                hidden("gainR", {}, 0, 4, 1), hidden("gainG", {}, 0, 4, 1), hidden("gainB", {}, 0, 4, 1)},
               {"color-wheels", "color_wheels"}});
  // Lanes 8 to 15 fill the two qualifier vec4s one number at a time. The uniforms are in lane
  // order but the parameters are not, which is fine since they are matched by uniform name. The
  // defaults select everything: a hue width of 360 and saturation and lightness ranges from 0 to
  // 1.
  t.push_back({"hsl-secondary",
               EffectLayout::Secondary,
               {{"u_intensity", 4},
                {"u_hue_shift", 5},
                {"u_sat_scale", 6},
                {"u_lum_scale", 7},
                {"u_hue_center", 8},
                {"u_hue_width", 9},
                {"u_hue_softness", 10},
                {"u_range_softness", 11},
                {"u_sat_min", 12},
                {"u_sat_max", 13},
                {"u_lum_min", 14},
                {"u_lum_max", 15}},
               {},
               {intensity(1, 0.01, 1, "Amount"),
                num("hueCenter", "u_hue_center", 0, 360, 1, 0, "Hue"),
                num("hueWidth", "u_hue_width", 0, 360, 1, 360, "Hue width"),
                num("hueSoftness", "u_hue_softness", 0, 180, 1, 20, "Hue softness"),
                num("hueShift", "u_hue_shift", -180, 180, 1, 0, "Hue shift"),
                num("satScale", "u_sat_scale", 0, 3, 0.01, 1, "Saturation"),
                num("lumScale", "u_lum_scale", 0, 3, 0.01, 1, "Lightness"),
                hidden("rangeSoftness", "u_range_softness", 0, 1, 0.1), hidden("satMin", "u_sat_min", 0, 1, 0),
                hidden("satMax", "u_sat_max", 0, 1, 1), hidden("lumMin", "u_lum_min", 0, 1, 0),
                hidden("lumMax", "u_lum_max", 0, 1, 1)},
               {"secondary_color"}});
  t.push_back({"hue-curves",
               EffectLayout::Curve,
               {{"u_intensity", 4}, {"u_lut", 8, 132}},
               {},
               {intensity(1, 0.01, 1, "Amount"), curve("hueVsHue"), curve("hueVsSat"),
                curve("hueVsLuma")},
               {}});
  // The matte of a shape: its centre in the direction lanes, then its size and edge.
  t.push_back({"core-matte",
               EffectLayout::Classic,
               {{"u_center_x", 2}, {"u_center_y", 3}, {"u_width", 4}, {"u_height", 5}, {"u_feather", 6}},
               {},
               {},
               {},
               false});
  return t;
}

// Built on the first call, so it is ready even when kClassicEffectShaders asks for it during
// static initialisation. The vector must not change afterwards: the name index and callers hold
// pointers to its elements.
const std::vector<EffectDescriptor>& table() {
  static const std::vector<EffectDescriptor> t = build();
  return t;
}

// The member lists give GLSL type, name, first lane, number of floats and, for arrays, the element
// count. They must stay in lane order, since effect_layout_bytes() takes the end of the last
// member as the end of the block.
constexpr BlockMember kHead[] = {{"vec2", "resolution", 0, 2}};
constexpr BlockMember kClassic[] = {{"vec2", "resolution", 0, 2}, {"vec2", "direction", 2, 2}, {"vec4", "scalars", 4, 4}};
// The lut is 33 vec4s from lane 8, so 132 floats, matching the length of u_lut in the two curve
// descriptors. The block ends after 140 floats, or 560 bytes.
constexpr BlockMember kCurve[] = {
    {"vec2", "resolution", 0, 2}, {"vec2", "direction", 2, 2}, {"vec4", "scalars", 4, 4}, {"vec4", "lut", 8, 4, 33}};
constexpr BlockMember kWheels[] = {{"vec2", "resolution", 0, 2}, {"vec2", "direction", 2, 2}, {"vec4", "scalars", 4, 4},
                                   {"vec4", "lift", 8, 4},       {"vec4", "gamma", 12, 4},    {"vec4", "gain", 16, 4}};
constexpr BlockMember kSecondary[] = {{"vec2", "resolution", 0, 2},
                                      {"vec2", "direction", 2, 2},
                                      {"vec4", "scalars", 4, 4},
                                      {"vec4", "qualifier0", 8, 4},
                                      {"vec4", "qualifier1", 12, 4}};
constexpr BlockMember kGeneric[] = {{"vec2", "resolution", 0, 2}, {"float", "progress", 2, 1}, {"float", "_zero", 3, 1},
                                    {"vec4", "scalars", 4, 4},    {"vec4", "color", 8, 4}};

// A count of 0 marks a plain member and is raised to 1 so that it still has a size: a vec4 gives 4
// floats, the lut 4 * 33 = 132.
std::size_t member_floats(const BlockMember& m) { return std::size_t{m.floats} * std::max<std::size_t>(m.count, 1); }

// Returns the member whose lane range covers `lane`, or null past the end of the block. The
// pointer leads into a constant array and stays valid.
const BlockMember* member_at(EffectLayout layout, std::uint8_t lane) {
  for (const auto& m : block_members(layout))
    if (lane >= m.lane && lane < m.lane + member_floats(m)) return &m;
  return nullptr;
}

// Has to be asked before component_of(): for a letter outside the set the search there gives npos,
// and the remainder by 4 would turn that into component 3. For g, at index 5, the remainder is
// correctly 1.
bool is_swizzle_letter(char c) {
  return std::string_view("xyzwrgbastpq").find(c) != std::string_view::npos;
}

// The component a swizzle letter names (x, r and s are 0).
int component_of(char c) { return static_cast<int>(std::string_view("xyzwrgbastpq").find(c) % 4); }

}  // namespace

std::span<const BlockMember> block_members(EffectLayout layout) {
  switch (layout) {
    case EffectLayout::Classic:
      return kClassic;
    case EffectLayout::Curve:
      return kCurve;
    case EffectLayout::LiftGammaGain:
      return kWheels;
    case EffectLayout::Secondary:
      return kSecondary;
    case EffectLayout::Generic:
      return kGeneric;
  }
  // Reached for a layout value outside the listed ones; such a block has just the resolution, 8
  // bytes.
  return kHead;
}

// Lanes are 4-byte floats. For LiftGammaGain the last member is gain at lane 16 with 4 floats, so
// (16 + 4) * 4 = 80 bytes.
std::size_t effect_layout_bytes(EffectLayout layout) {
  const auto members = block_members(layout);
  const auto& last = members.back();
  return (last.lane + member_floats(last)) * 4;
}

// Gives the shader expression for a lane: lane 5 of the classic block is "uniforms.scalars.y". A
// single float gets no component, an array gets its bare name without an index, and a lane outside
// the block gives an empty string.
std::string lane_field(EffectLayout layout, std::uint8_t lane) {
  const BlockMember* m = member_at(layout, lane);
  if (!m) return {};
  std::string out = "uniforms.";
  out += m->name;
  if (m->floats > 1 && m->count == 0) {
    out += '.';
    out += "xyzw"[lane - m->lane];
  }
  return out;
}

// A plain text search that leans towards saying yes: using a vector without a swizzle counts as
// reading all its lanes, and any mention of an array counts for every lane in it. It does not
// parse GLSL, so a mention inside a comment counts as well.
bool source_reads_lane(std::string_view source, EffectLayout layout, std::uint8_t lane) {
  const BlockMember* m = member_at(layout, lane);
  if (!m) return false;
  std::string head = "uniforms.";
  head += m->name;
  for (std::size_t at = source.find(head); at != std::string_view::npos; at = source.find(head, at + 1)) {
    std::size_t end = at + head.size();
    // The cast is needed because isalnum is undefined for negative char values, which bytes
    // outside ASCII can be.
    if (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
      continue;  // a longer name ("scalars2")
    if (m->floats == 1 || m->count > 0 || end >= source.size() || source[end] != '.') return true;
    // Walks the swizzle letter by letter. For "uniforms.scalars.xy" the components are 0 and 1, so
    // lanes 4 and 5 are read and lane 6 is not; the search then goes on to the next mention.
    for (std::size_t i = end + 1; i < source.size() && is_swizzle_letter(source[i]); ++i)
      if (component_of(source[i]) == lane - m->lane) return true;
  }
  return false;
}

std::span<const EffectDescriptor> effect_descriptors() { return table(); }

// u_time and u_progress share lane 2, and u_time must stay first in the list: packing writes
// uniforms in this order, so a progress overwrites a time. Lane 5 has no start value and begins at
// 0. The colour parameter names the prefix "u_color", which stands for the three uniforms ending
// in _r, _g and _b.
const EffectDescriptor& generic_effect_descriptor() {
  // Every generic row reads what it finds: a progress (else a time, else the middle), a first
  // and a second scalar, and a colour, white unless set.
  static const EffectDescriptor d{
      "",
      EffectLayout::Generic,
      {{"u_time", 2}, {"u_progress", 2}, {"u_intensity", 4}, {"u_amount", 5}, {"u_color_r", 8}, {"u_color_g", 9},
       {"u_color_b", 10}},
      {{2, 0.5f}, {4, 1.0f}, {8, 1.0f}, {9, 1.0f}, {10, 1.0f}, {11, 1.0f}},
      {intensity(2, 0.01, 1, "Amount"), hidden("amount", "u_amount", 0, 20, 0),
       EffectParam{"color", "u_color", P::Color, 0, 1, 0.01, 0, "Colour", false, {}, "#ffffff"}},
      {},
      true};
  return d;
}

// Looks up the exact shader name through an index built on the first call. Its keys are views of
// the names in the table and its values point to the table's elements. The extra names some
// entries carry, such as "color_wheels", are not indexed and so yield the generic descriptor.
const EffectDescriptor& effect_descriptor(std::string_view shader) {
  static const auto by_name = [] {
    std::unordered_map<std::string_view, const EffectDescriptor*> m;
    for (const auto& d : table()) m.emplace(d.shader, &d);
    return m;
  }();
  auto it = by_name.find(shader);
  return it == by_name.end() ? generic_effect_descriptor() : *it->second;
}

// Throws for an unknown key because a reference cannot express "not found"; a misspelt key is
// treated as a programming error.
const EffectParam& effect_param(const EffectDescriptor& d, std::string_view key) {
  for (const auto& p : d.params)
    if (p.key == key) return p;
  throw std::logic_error("effect '" + std::string(d.shader) + "' has no parameter '" + std::string(key) + "'");
}

EffectLayout effect_layout(std::string_view shader) { return effect_descriptor(shader).layout; }

// Filled during static initialisation, in table order. The test is on the layout, so gaussian-blur
// and core-matte are included although classic() did not build them.
const std::vector<std::string_view> kClassicEffectShaders = [] {
  std::vector<std::string_view> out;
  for (const auto& d : table())
    if (d.layout == EffectLayout::Classic) out.push_back(d.shader);
  return out;
}();

}  // namespace compositor
