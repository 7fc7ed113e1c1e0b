#include "render-resolve/effect_catalog.h"

#include <algorithm>
#include <cctype>

#include "render-resolve/effects.h"

namespace render_resolve {

namespace {

using ControlKind = EffectControl::Kind;

struct Num {
  std::string_view name, label;
  double min, max, step, def;
};

struct RowParams {
  std::string_view row;
  std::vector<Num> params;
};

// Each row's keys and defaults are those effect_uniforms reads; the ranges are what a person
// needs, wider than the look's useful span only where the shader clamps itself.
const std::vector<RowParams>& own_rows() {
  static const std::vector<RowParams> rows = {
      {"gaussian-blur", {{"intensity", "Strength", 0, 100, 0.5, 15}}},
      {"brightness", {{"brightness", "Brightness", 0, 2, 0.01, 1}}},
      {"contrast", {{"contrast", "Contrast", 0, 3, 0.01, 1}}},
      {"saturation", {{"saturation", "Saturation", 0, 3, 0.01, 1}}},
      {"exposure", {{"exposure", "Exposure", 0, 3, 0.01, 1}}},
      {"vibrance", {{"vibrance", "Vibrance", -1, 1, 0.01, 0}}},
      {"clarity", {{"clarity", "Clarity", -1, 1, 0.01, 0}}},
      {"dehaze", {{"dehaze", "Dehaze", 0, 1, 0.01, 0}}},
      {"hue-rotate", {{"angle", "Angle", 0, 360, 1, 0}}},
      {"grayscale", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"sepia", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"invert", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"emboss", {{"intensity", "Amount", 0, 2, 0.01, 1}}},
      {"mirror", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"duotone", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"glow", {{"intensity", "Amount", 0, 2, 0.01, 0.5}}},
      {"chromatic-aberration", {{"intensity", "Offset", 0, 20, 0.1, 3}}},
      {"sharpen", {{"strength", "Strength", 0, 5, 0.01, 1}}},
      {"edge-detect", {{"strength", "Strength", 0, 5, 0.01, 1}}},
      {"noise", {{"intensity", "Amount", 0, 1, 0.01, 0.3}, {"seed", "Seed", 0, 100, 1, 42}}},
      {"glitch", {{"intensity", "Amount", 0, 1, 0.01, 0.5}, {"amount", "Offset", 0, 20, 0.1, 5}}},
      {"vignette", {{"intensity", "Amount", 0, 3, 0.01, 1.5}, {"spread", "Spread", 0, 1, 0.01, 0.5}}},
      {"kaleidoscope", {{"intensity", "Amount", 0, 1, 0.01, 1}, {"segments", "Segments", 2, 16, 1, 6}}},
      {"posterize", {{"levels", "Levels", 2, 32, 1, 6}}},
      {"color-temperature", {{"temperature", "Temperature", -1, 1, 0.01, 0}, {"tint", "Tint", -1, 1, 0.01, 0}}},
      {"highlights-shadows",
       {{"highlights", "Highlights", -1, 1, 0.01, 0}, {"shadows", "Shadows", -1, 1, 0.01, 0}}},
      {"levels",
       {{"shadows", "Shadows", -1, 1, 0.01, 0},
        {"midtones", "Midtones", -1, 1, 0.01, 0},
        {"highlights", "Highlights", -1, 1, 0.01, 0}}},
      {"pixelate", {{"pixelSize", "Pixel size", 1, 200, 1, 50}}},
      {"scanlines", {{"intensity", "Amount", 0, 1, 0.01, 0.3}, {"lineWidth", "Lines", 10, 1000, 1, 300}}},
      {"curves-rgb", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"hue-curves", {{"intensity", "Amount", 0, 1, 0.01, 1}}},
      {"lift-gamma-gain",
       {{"intensity", "Amount", 0, 1, 0.01, 1},
        {"lift", "Lift", -1, 1, 0.01, 0},
        {"gamma", "Gamma", 0.2, 3, 0.01, 1},
        {"gain", "Gain", 0, 4, 0.01, 1}}},
      {"hsl-secondary",
       {{"intensity", "Amount", 0, 1, 0.01, 1},
        {"hueCenter", "Hue", 0, 360, 1, 0},
        {"hueWidth", "Hue width", 0, 360, 1, 360},
        {"hueSoftness", "Hue softness", 0, 180, 1, 20},
        {"hueShift", "Hue shift", -180, 180, 1, 0},
        {"satScale", "Saturation", 0, 3, 0.01, 1},
        {"lumScale", "Lightness", 0, 3, 0.01, 1}}},
  };
  return rows;
}

EffectControl number(const Num& n) {
  EffectControl s;
  s.name = std::string(n.name);
  s.label = std::string(n.label);
  s.min = n.min;
  s.max = n.max;
  s.step = n.step;
  s.def = n.def;
  return s;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

bool effect_row_drawn(std::string_view row) {
  auto kind = effect_kind_from_id(row);
  return kind && *kind == row;
}

std::vector<EffectControl> effect_controls(std::string_view row, std::string_view source) {
  std::vector<EffectControl> out;
  if (!effect_row_drawn(row)) return out;
  for (const auto& r : own_rows()) {
    if (r.row != row) continue;
    for (const auto& n : r.params) out.push_back(number(n));
    return out;
  }
  // The generic block: intensity in the first scalar, a colour in its own lanes.
  if (has(source, "uniforms.scalars.x")) out.push_back(number({"intensity", "Amount", 0, 2, 0.01, 1}));
  if (has(source, "uniforms.color")) {
    EffectControl c;
    c.name = "color";
    c.label = "Colour";
    c.kind = ControlKind::Color;
    c.def_color = "#ffffff";
    out.push_back(std::move(c));
  }
  return out;
}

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

std::string_view first_group(std::string_view row, const std::vector<Rule>& rules, std::string_view other) {
  for (const auto& r : rules)
    for (std::string_view w : r.words)
      if (has(row, w)) return r.group;
  return other;
}

}  // namespace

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
