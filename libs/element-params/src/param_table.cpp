#include "element-params/param_table.h"

#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "element-params/audio_effects.h"
#include "json/write.h"

namespace element_params {
namespace {

using namespace param_kind;
using PType = ParamType;

// The blend modes in the compositor's numbering: a mode is its place in this list.
constexpr std::string_view kBlendModes[] = {
    "normal",       "darken",      "multiply", "color-burn", "lighten",    "screen",
    "plus-lighter", "color-dodge", "overlay",  "soft-light", "hard-light", "difference",
    "exclusion",    "hue",         "saturation", "color",    "luminosity"};
// A title is set from its position point leftwards, rightwards or about it; any other word
// centres it.
constexpr std::string_view kAlignments[] = {"left", "center", "right"};

// A number of a layer's place on the canvas: any value, animated.
constexpr ElementParam placement(std::string_view key, double def, std::string_view label) {
  return {key, PType::Number, -kUnbounded, kUnbounded, def, kVisual, label, true, "renderer"};
}

constexpr ElementParam kParamRows[] = {
    // Linear gain: 1 leaves the sound as it is, 4 is +12 dB; the inspector shows it in dB.
    {"volume", PType::Number, 0, 4, 1, kSounding, "Volume", true, "mixer"},
    {"pan", PType::Number, -1, 1, 0, kSounding, "Pan", false, "mixer"},
    {"audioEffects", PType::List, 0, 0, 0, kSounding, "Audio effects", false, "mixer"},
    {"muted", PType::Boolean, 0, 0, 0, kAudio, "Muted", false, "mixer"},
    {"opacity", PType::Number, 0, 1, 1, kVisual, "Opacity", true, "renderer"},
    {"blendMode", PType::Text, 0, 0, 0, kVisual, "Blend mode", false, "renderer", "normal", kBlendModes},
    // Canvas pixels from the canvas centre; a negative scale is a flip; degrees; the anchor in
    // fractions of the layer's fitted box.
    placement("transform.positionX", 0, "Position X"),
    placement("transform.positionY", 0, "Position Y"),
    placement("transform.scaleX", 1, "Scale X"),
    placement("transform.scaleY", 1, "Scale Y"),
    placement("transform.rotate", 0, "Rotation"),
    placement("transform.skewX", 0, "Skew X"),
    placement("transform.skewY", 0, "Skew Y"),
    placement("transform.anchorX", 0.5, "Anchor X"),
    placement("transform.anchorY", 0.5, "Anchor Y"),
    // The corners in fractions of the frame, read only while the pin is on (the JSON true).
    {"transform.cornerPin.enabled", PType::Boolean, 0, 0, 0, kVisual, "Corner pin", false, "renderer"},
    placement("transform.cornerPin.tlX", 0, "Top left corner X"),
    placement("transform.cornerPin.tlY", 0, "Top left corner Y"),
    placement("transform.cornerPin.trX", 1, "Top right corner X"),
    placement("transform.cornerPin.trY", 0, "Top right corner Y"),
    placement("transform.cornerPin.blX", 0, "Bottom left corner X"),
    placement("transform.cornerPin.blY", 1, "Bottom left corner Y"),
    placement("transform.cornerPin.brX", 1, "Bottom right corner X"),
    placement("transform.cornerPin.brY", 1, "Bottom right corner Y"),
    // A title. Its size counts ninetieths of the picture's height, up to the assistant's 1000; the
    // line height is a multiple of the size.
    {"content", PType::Text, 0, 0, 0, kText, "Text", false, "renderer", "Text"},
    {"fontFamily", PType::Text, 0, 0, 0, kText, "Font", false, "renderer"},
    {"fontSize", PType::Number, 0, 1000, 15, kText, "Size", false, "renderer"},
    {"lineHeight", PType::Number, -kUnbounded, kUnbounded, 1.2, kText, "Line height", false, "renderer"},
    {"textAlign", PType::Text, 0, 0, 0, kText, "Alignment", false, "renderer", "center", kAlignments},
    // A title's colour; an html/css element without "backgroundColor" fills with it.
    {"color", PType::Text, 0, 0, 0, kText | kHtmlcss, "Colour", false, "renderer", "#ffffff"},
    // The box behind a title, its padding scaled with the size as 15 sets it.
    {"background.enabled", PType::Boolean, 0, 0, 0, kText, "Text box", false, "renderer"},
    {"background.color", PType::Text, 0, 0, 0, kText, "Text box colour", false, "renderer", "#000000"},
    {"background.paddingX", PType::Number, -kUnbounded, kUnbounded, 30, kText, "Text box padding X", false, "renderer"},
    {"background.paddingY", PType::Number, -kUnbounded, kUnbounded, 42, kText, "Text box padding Y", false, "renderer"},
    {"background.offsetX", PType::Number, -kUnbounded, kUnbounded, 0, kText, "Text box offset X", false, "renderer"},
    {"background.offsetY", PType::Number, -kUnbounded, kUnbounded, 0, kText, "Text box offset Y", false, "renderer"},
    // What an html/css page shows where its markup draws nothing.
    {"backgroundColor", PType::Text, 0, 0, 0, kHtmlcss, "Background colour", false, "renderer"},
    // The file or address of a sticker's or graphic's picture when the project's media do not
    // name one.
    {"url", PType::Text, 0, 0, 0, kSticker | kGraphic, "Media address", false, "renderer"},
    // Masks kept in the parameters, used when the element's own list has none to draw.
    {"masks", PType::List, 0, 0, 0, kVideo | kImage | kGraphic, "Masks", false, "renderer"},
};
constexpr std::size_t kParamCount = std::size(kParamRows);

std::array<std::atomic<bool>, kParamCount>& read_marks() {
  static std::array<std::atomic<bool>, kParamCount> marks{};
  return marks;
}

constexpr std::pair<std::string_view, unsigned> kKindWords[] = {
    {"video", kVideo}, {"audio", kAudio},     {"image", kImage},     {"text", kText},
    {"sticker", kSticker}, {"graphic", kGraphic}, {"htmlcss", kHtmlcss}, {"effect", kEffect},
};

std::string_view type_word(ParamType t) {
  switch (t) {
    case ParamType::Number: return "number";
    case ParamType::Boolean: return "boolean";
    case ParamType::Text: return "text";
    case ParamType::List: return "list";
  }
  return "number";
}

// Whole numbers as integers (1, not 1.0), the others in their shortest form.
void write_number(json::Writer& w, double v) {
  if (std::trunc(v) == v && std::fabs(v) < 1e15) w.i64(static_cast<std::int64_t>(v));
  else w.f64(v);
}

void write_words(json::Writer& w, auto&& list) {
  w.open_array();
  for (std::string_view s : list) w.str(s);
  w.close_array();
}

}  // namespace

std::span<const ElementParam> element_param_table() { return kParamRows; }

const ElementParam& element_param(std::string_view key) {
  for (std::size_t i = 0; i < kParamCount; ++i) {
    if (kParamRows[i].key != key) continue;
    read_marks()[i].store(true, std::memory_order_relaxed);
    return kParamRows[i];
  }
  throw std::logic_error("element parameter not in the table: " + std::string(key));
}

bool element_param_was_read(std::string_view key) {
  for (std::size_t i = 0; i < kParamCount; ++i)
    if (kParamRows[i].key == key) return read_marks()[i].load(std::memory_order_relaxed);
  return false;
}

unsigned param_kind_of(std::string_view kind) {
  for (const auto& [word, bit] : kKindWords)
    if (word == kind) return bit;
  return 0;
}

std::string element_param_table_json() {
  std::string out;
  {
    json::Writer w(out);
    w.open_array();
    for (const ElementParam& p : kParamRows) {
      w.open_object();
      w.key("key").str(p.key).key("type").str(type_word(p.type));
      if (p.type == ParamType::Number) {
        if (std::isfinite(p.min)) write_number(w.key("min"), p.min);
        if (std::isfinite(p.max)) write_number(w.key("max"), p.max);
        write_number(w.key("default"), p.def);
      } else if (p.type == ParamType::Boolean) {
        w.key("default").boolean(p.def != 0);
      } else if (!p.text_def.empty()) {
        w.key("default").str(p.text_def);
      }
      w.key("kinds").open_array();
      for (const auto& [word, bit] : kKindWords)
        if (p.kinds & bit) w.str(word);
      w.close_array();
      w.key("label").str(p.label).key("animated").boolean(p.animated).key("reader").str(p.reader);
      // A list of sound effects names the mixer's own effects, which are all it applies.
      if (p.key == "audioEffects") write_words(w.key("choices"), audio_effect_names());
      else if (!p.choices.empty()) write_words(w.key("choices"), p.choices);
      w.close_object();
    }
    w.close_array();
  }
  return out;
}

}  // namespace element_params
