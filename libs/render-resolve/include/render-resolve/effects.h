#pragma once
// Effect instances of an element turned into shader passes: which instances apply at a time,
// their animated parameters, the effect kind of a type id and the uniforms of each kind.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compositor-records/effect_descriptors.h"
#include "compositor-records/records.h"
#include "project-model/effect.h"
#include "render-resolve/element_params.h"

namespace render_resolve {

using project_model::EffectInstance;

// One group of passes per applied instance, in list order.
std::vector<compositor::EffectGroup> effect_list(
    const std::optional<std::vector<EffectInstance>>& effects,
    const std::optional<ElementAnimations>& animations, Ticks local_time, Ticks duration,
    std::uint32_t width, std::uint32_t height);

// The instance's parameters with animated numbers at the local time (clamped to 0): a number
// follows its channel where its effect's descriptor says the parameter animates. A non-finite
// animated value becomes null.
ParamMap resolve_effect_params(const EffectInstance& fx, const std::optional<ElementAnimations>& animations,
                               Ticks local_time);

// The effect kind of a type id: the identifiers of the effects with descriptors of their own
// first, then the shader table's.
std::optional<std::string_view> effect_kind_from_id(std::string_view id);

// The passes of one instance, its uniforms as its kind's descriptor lists them; empty when the
// id names no kind or a blur is too small.
compositor::EffectGroup effect_uniforms(std::string_view effect_type, const ParamMap& params,
                                        std::uint32_t width, std::uint32_t height);

// 1 to 8 iterations of a horizontal and a vertical pass, scaled from a 1920 x 1080 frame.
compositor::EffectGroup gaussian_blur_passes(std::uint32_t width, std::uint32_t height,
                                             float intensity);
// The blur of a blurred background (amount 10 unless finite and positive).
std::vector<compositor::EffectGroup> background_blur_passes(std::uint32_t width,
                                                            std::uint32_t height, double amount);

// The first name's number, else the second's, else def.
float param_f32_either(const ParamMap& params, std::string_view first, std::string_view second,
                       float def);
// A descriptor parameter's number: its key's, else its second spelling's, else its default.
float effect_number(const ParamMap& params, const compositor::EffectParam& p);
// The same for the parameter `key` of the kind's descriptor (a key it does not list throws).
float effect_number(const ParamMap& params, std::string_view kind, std::string_view key);

}  // namespace render_resolve
