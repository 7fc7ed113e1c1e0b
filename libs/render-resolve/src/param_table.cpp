/*
 * Keeps the fixed table of element parameters and serves it by key, as a span and as JSON. Looking
 * a row up with element_param also marks it as read, and element_param_was_read reports those
 * marks for the life of the process. Reading the span or writing the JSON sets no mark. The marks
 * are atomic, so lookups may run on several threads.
 */
#include "render-resolve/param_table.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "render-resolve/audio_effects.h"

namespace render_resolve {
namespace {

using namespace param_kind;

// The three numbers are minimum, maximum and default. They count only for Number rows; in the
// others they are filler, and the JSON leaves them out.
constexpr ElementParam kRows[] = {
    // Linear gain: 1 leaves the sound as it is, 4 is +12 dB; the inspector shows it in dB.
    {"volume", ParamType::Number, 0, 4, 1, kSounding, "Volume", true, "mixer"},
    {"pan", ParamType::Number, -1, 1, 0, kSounding, "Pan", false, "mixer"},
    {"audioEffects", ParamType::List, 0, 0, 0, kSounding, "Audio effects", false, "mixer"},
    {"muted", ParamType::Boolean, 0, 0, 0, kAudio, "Muted", false, "mixer"},
    {"opacity", ParamType::Number, 0, 1, 1, kVisual, "Opacity", true, "renderer"},
    {"blendMode", ParamType::Text, 0, 0, 0, kVisual, "Blend mode", false, "renderer"},
};
constexpr std::size_t kCount = std::size(kRows);

// Slot i belongs to kRows[i]. As a local static, the array is ready even if a lookup runs during
// the initialisation of another static object.
std::array<std::atomic<bool>, kCount>& read_marks() {
  static std::array<std::atomic<bool>, kCount> marks{};
  return marks;
}

// The order here is also the order of the words in each row's kinds list in the JSON.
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

std::string number_text(double v) {
  char buf[32];
  // Seventeen significant digits are enough to read the same double back, while whole values stay
  // short: 4 is written as 4. The longest finite result takes 24 characters, which fits the
  // buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

std::span<const ElementParam> element_param_table() { return kRows; }

// An unknown key is treated as a programming error and throws, whereas element_param_was_read just
// answers false for it.
const ElementParam& element_param(std::string_view key) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kRows[i].key != key) continue;
    // Relaxed order is enough because the mark is a lone flag and no other data is published
    // through it.
    read_marks()[i].store(true, std::memory_order_relaxed);
    return kRows[i];
  }
  throw std::logic_error("element parameter not in the table: " + std::string(key));
}

bool element_param_was_read(std::string_view key) {
  for (std::size_t i = 0; i < kCount; ++i)
    if (kRows[i].key == key) return read_marks()[i].load(std::memory_order_relaxed);
  return false;
}

// An unknown word gives 0, which matches no row when tested against its kinds with a bitwise and.
unsigned param_kind_of(std::string_view kind) {
  for (const auto& [word, bit] : kKindWords)
    if (word == kind) return bit;
  return 0;
}

std::string element_param_table_json() {
  // Keys, labels and words are fixed ASCII without quotes or backslashes: written as they are.
  std::string out = "[";
  for (std::size_t i = 0; i < kCount; ++i) {
    const ElementParam& p = kRows[i];
    if (i) out += ',';
    out += "{\"key\":\"" + std::string(p.key) + "\",\"type\":\"" + std::string(type_word(p.type)) + "\"";
    if (p.type == ParamType::Number)
      out += ",\"min\":" + number_text(p.min) + ",\"max\":" + number_text(p.max) + ",\"default\":" + number_text(p.def);
    out += ",\"kinds\":[";
    bool first = true;
    for (const auto& [word, bit] : kKindWords) {
      if (!(p.kinds & bit)) continue;
      if (!first) out += ',';
      first = false;
      out += "\"" + std::string(word) + "\"";
    }
    out += "],\"label\":\"" + std::string(p.label) + "\",\"animated\":" + (p.animated ? "true" : "false") +
           ",\"reader\":\"" + std::string(p.reader) + "\"";
    // A list of sound effects names the mixer's own effects, which are all it applies.
    if (p.key == "audioEffects") {
      out += ",\"choices\":[";
      bool first_name = true;
      for (std::string_view name : audio_effect_names()) {
        if (!first_name) out += ',';
        first_name = false;
        out += "\"" + std::string(name) + "\"";
      }
      out += ']';
    }
    out += '}';
  }
  return out + "]";
}

}  // namespace render_resolve
