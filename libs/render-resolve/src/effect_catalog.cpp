/*
 * Describes effect and transition rows for presentation: which rows can be drawn, which controls
 * they offer, their label and their group. Controls are built from the row's descriptor and, for
 * the shared uniform block, filtered by what the shader source reads. Groups come from the row's
 * name alone, by searching it for words in an ordered rule list. The tables are built on first use
 * and the returned group names are views of string literals, so they stay valid.
 */
#include "render-resolve/effect_catalog.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "compositor-records/effect_descriptors.h"
#include "render-resolve/effects.h"

namespace render_resolve {

namespace {

using ControlKind = EffectControl::Kind;

// A colour returns early with just its default colour, leaving the numeric fields at the struct's
// own initial values. A numeric parameter likewise leaves the kind as the struct sets it.
EffectControl control(const compositor::EffectParam& p) {
  EffectControl s;
  s.name = std::string(p.key);
  s.label = std::string(p.label);
  if (p.type == compositor::EffectParamType::Color) {
    s.kind = ControlKind::Color;
    s.def_color = std::string(p.def_color);
    return s;
  }
  s.min = p.min;
  s.max = p.max;
  s.step = p.step;
  s.def = p.def;
  return s;
}

// The lane a parameter's uniform fills (a colour's: its red), where the shader reads it.
std::optional<std::uint8_t> lane_of(const compositor::EffectDescriptor& d, const compositor::EffectParam& p) {
  if (p.uniform.empty()) return std::nullopt;
  // A colour parameter names only the stem of its uniforms, so "u_x" has to find "u_x_r". The
  // length test stops a longer name with the same start and ending, such as "u_x_y_r", from
  // matching.
  for (const auto& u : d.uniforms)
    if (u.name == p.uniform || (p.type == compositor::EffectParamType::Color && u.name.size() == p.uniform.size() + 2 &&
                                u.name.starts_with(p.uniform) && u.name.ends_with("_r")))
      return u.lane;
  return std::nullopt;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

// True only for a row's own name. Another spelling resolves to a different string: if "a_b" leads
// to "a-b", then "a-b" passes and "a_b" does not.
bool effect_row_drawn(std::string_view row) {
  auto kind = effect_kind_from_id(row);
  return kind && *kind == row;
}

// Controls keep the descriptor's order, and a row that is not drawn gets an empty list. A
// parameter with an empty label is never offered, though effect resolution may still read it.
std::vector<EffectControl> effect_controls(std::string_view row, std::string_view source) {
  std::vector<EffectControl> out;
  if (!effect_row_drawn(row)) return out;
  const auto& d = compositor::effect_descriptor(row);
  for (const auto& p : d.params) {
    if (p.label.empty()) continue;
    // The generic block is shared: a row offers only what its shader reads of it.
    if (d.layout == compositor::EffectLayout::Generic) {
      // A parameter that fills no uniform has no lane and is dropped here, since moving it would
      // change nothing in a generic shader. A colour is judged by its red lane alone.
      const auto lane = lane_of(d, p);
      if (!lane || !compositor::source_reads_lane(source, d.layout, *lane)) continue;
    }
    out.push_back(control(p));
  }
  return out;
}

// "soft-edge" becomes "Soft edge": only the first letter is raised. The cast to unsigned char is
// needed because toupper is undefined for negative values.
std::string effect_label(std::string_view row) {
  std::string out(row);
  std::replace(out.begin(), out.end(), '-', ' ');
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

namespace {

struct Rule {
  std::string_view group;
  std::vector<std::string_view> words;
};

// The order of the rules decides, not the order of words inside one rule or where in the name a
// word occurs. A word also matches inside a longer one, so check a new short word against the
// existing rows.
std::string_view first_group(std::string_view row, const std::vector<Rule>& rules, std::string_view other) {
  for (const auto& r : rules)
    for (std::string_view w : r.words)
      if (has(row, w)) return r.group;
  return other;
}

}  // namespace

// For instance "grayscale" contains "ray" from the light rule, but the colour rule comes earlier
// and claims it through "gray". Likewise "outline-reveal" is listed under text, ahead of the
// stylise rule's "line". Moving a rule can therefore regroup rows whose names did not change.
std::string_view effect_group(std::string_view row) {
  // First match wins: the specific families before the words they share with others.
  static const std::vector<Rule> rules = {
      {"Openings and closings", {"opening-", "closing-", "trend-"}},
      {"Text", {"text", "glyph", "type-on", "typewriter", "karaoke", "split-chars", "stagger", "pop-in",
                "rotate-in", "scale-up", "outline-reveal", "highlight-sweep", "elastic-bounce", "glow-pulse"}},
      {"Face and body", {"body-", "face", "jaw", "lip-", "nose", "cheek", "eye-", "teeth", "skin", "muscle",
                         "beauty", "portrait", "selfie", "expression", "core-matte"}},
      {"Blur", {"blur", "bokeh", "motion-trails", "smooth-slow-mo"}},
      {"Colour", {"bright", "contrast", "saturat", "gray", "sepia", "invert", "hue", "color", "colour", "exposure",
                  "highlights", "vibrance", "clarity", "levels", "dehaze", "curves", "lift-gamma", "hsl",
                  "duotone", "lumin", "negative", "grade", "lut", "filter", "mood", "dark-bw", "warm", "cool",
                  "vivid", "night", "food-warm"}},
      {"Weather and particles", {"rain", "snow", "fog", "mist", "smoke", "fire", "dust", "confetti", "particle",
                                 "cloud", "lightning", "thunder", "glitter", "sparkle", "star", "explosion",
                                 "energy", "butterfly", "reindeer", "hazy", "heatwave", "embers"}},
      {"Light", {"glow", "flash", "light", "neon", "ray", "flare", "laser", "spotlight", "led", "disco", "club",
                 "party", "strobe", "flicker", "leak", "shadow", "vignette"}},
      {"Distort", {"zoom", "warp", "wave", "ripple", "kaleidoscope", "mirror", "pixel", "mosaic", "shake",
                   "jitter", "glitch", "split", "clone", "flip", "fluid", "chromatic", "rgb-split", "trippy",
                   "psychedelic", "hallucination", "3d-", "auto-", "boom", "role", "superpowers"}},
      {"Stylise", {"emboss", "edge", "sketch", "oil", "watercolor", "comic", "anime", "poster", "sharpen",
                   "noise", "grain", "vhs", "crt", "scan", "film", "retro", "old-", "tv", "hologram", "cyber",
                   "matrix", "sci-fi", "astral", "double-exposure", "flashback", "graffiti", "paper", "line",
                   "pulse", "dream", "galaxy", "quality", "cat-"}},
  };
  return first_group(row, rules, "Other");
}

// The same first-match search with its own rules: "circle-wipe" lands in the wipes because that
// rule precedes the shapes, and "glitch-wipe" goes to the first group. A name that matches no word
// falls into "Other".
std::string_view transition_group(std::string_view row) {
  static const std::vector<Rule> rules = {
      {"Glitches and light", {"glitch", "flash", "light", "burn", "leak", "signal", "noise", "static", "blink",
                              "chromatic", "rgb", "vhs", "bokeh", "glow", "fire", "lens"}},
      {"Dissolves and fades", {"dissolve", "fade", "dip", "blur", "defocus", "cut", "luma", "morph"}},
      {"Slides and pushes", {"slide", "push", "whip", "pan", "swing", "roll", "band", "bounce", "drop"}},
      {"Wipes", {"wipe", "blinds", "barn", "split", "door", "stripes", "reveal", "curtain", "brush", "venetian"}},
      {"Zooms and spins", {"zoom", "spin", "rotate", "twirl", "swirl", "cube", "flip", "3d", "page", "fold",
                           "tilt", "warp"}},
      {"Shapes", {"iris", "circle", "diamond", "square", "heart", "star", "checker", "honeycomb", "hexagon",
                  "mosaic", "pixel", "grid", "shape", "triangle", "clock", "radial", "wedge", "ripple", "wave"}},
  };
  return first_group(row, rules, "Other");
}

}  // namespace render_resolve
