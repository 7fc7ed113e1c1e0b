#pragma once
// Element effects: one effect of an element's chain, with its optional timing window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

enum class EffectPlacement : std::uint8_t { Intro, Outro, Full, Combo };
inline constexpr std::array<std::string_view, 4> kEffectPlacementWords = {"intro", "outro", "full",
                                                                          "combo"};

struct EffectTiming {
  EffectPlacement placement = EffectPlacement::Intro;
  double duration = 0;  // seconds
  friend bool operator==(const EffectTiming&, const EffectTiming&) = default;
};

struct EffectInstance {
  std::string id;    // names the effect in keyframe paths "effects.{id}.params.{name}"
  std::string type;  // the effect identifier of the renderer's catalogue (free text)
  FreeMap params;
  bool enabled = true;
  std::optional<EffectTiming> timing;
  friend bool operator==(const EffectInstance&, const EffectInstance&) = default;
};

// Read kept (effects only occur inside elements).
EffectPlacement read_effect_placement(Node n, Ctx c);
EffectTiming read_effect_timing(Node n, Ctx c);
EffectInstance read_effect_instance(Node n, Ctx c);
std::vector<EffectInstance> read_effect_chain(Node n, Ctx c);

void write_effect_instance(json::Writer& w, const EffectInstance& v);
void write_effect_chain(json::Writer& w, const std::vector<EffectInstance>& v);

inline std::string_view to_word(EffectPlacement p) { return word_of(kEffectPlacementWords, p); }

}  // namespace project_model
