#pragma once
// Packing of named uniform values into the uniform blocks of effect and transition passes.
// Pure functions: the renderers write the returned floats into their uniform buffers.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compositor-records/errors.h"
#include "compositor-records/expected.h"
#include "compositor-records/records.h"

namespace compositor {

// The five layouts of the effect uniform block, by byte size: 32, 560, 80, 64, 48.
enum class EffectLayout : std::uint8_t { Classic, Curve, LiftGammaGain, Secondary, Generic };

// The 30 names that use the classic layout, in their fixed order.
extern const std::vector<std::string_view> kClassicEffectShaders;

EffectLayout effect_layout(std::string_view shader);
std::size_t effect_layout_bytes(EffectLayout layout);

// The number under `name`: missing-uniform or not-a-number otherwise.
Expected<float, EffectError> uniform_number(const EffectPass& pass, std::string_view name);
// The list under `name` of exactly `length` numbers; wrong-length for a number or another length.
Expected<std::vector<float>, EffectError> uniform_vector(const EffectPass& pass, std::string_view name,
                                                         std::size_t length);

// The block for one pass (as 32-bit floats in order; unsigned lanes do not occur) for an output
// of width x height. The first failing uniform in reading order is the error.
Expected<std::vector<float>, EffectError> pack_effect_uniforms(const EffectPass& pass, std::uint32_t width,
                                                               std::uint32_t height);

// The number stored under `name`, or nothing when absent or a list.
std::optional<float> transition_number(const TransitionPass& pass, std::string_view name);

// The 48-byte transition block: resolution, progress, 0, scalars (4), color (4).
std::vector<float> pack_transition_uniforms(const TransitionPass& pass, std::uint32_t width, std::uint32_t height);

}  // namespace compositor
