#pragma once
// Packing of named uniform values into the uniform blocks of effect and transition passes.
// Pure functions: the renderers write the returned floats into their uniform buffers.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compositor-records/effect_descriptors.h"
#include "compositor-records/errors.h"
#include "compositor-records/expected.h"
#include "compositor-records/records.h"

namespace compositor {

// The number under `name`: missing-uniform or not-a-number otherwise.
Expected<float, EffectError> uniform_number(const EffectPass& pass, std::string_view name);
// The list under `name` of exactly `length` numbers; wrong-length for a number or another length.
Expected<std::vector<float>, EffectError> uniform_vector(const EffectPass& pass, std::string_view name,
                                                         std::size_t length);

// The block for one pass (as 32-bit floats in order; unsigned lanes do not occur) for an output
// of width x height, laid out as the shader's descriptor says. The first failing uniform in
// reading order is the error.
Expected<std::vector<float>, EffectError> pack_effect_uniforms(const EffectPass& pass, std::uint32_t width,
                                                               std::uint32_t height);

// The number stored under `name`, or nothing when absent or a list.
std::optional<float> transition_number(const TransitionPass& pass, std::string_view name);

// The 48-byte transition block: resolution, progress, 0, scalars (4), color (4).
std::vector<float> pack_transition_uniforms(const TransitionPass& pass, std::uint32_t width, std::uint32_t height);

}  // namespace compositor
