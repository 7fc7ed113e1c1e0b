#pragma once
// Which gaussian-blur passes can read their taps as whole texels (the row's own program reads
// pairs of taps through the linear filter, which a software rasteriser pays dearly for).

#include <cstdint>

#include "compositor-records/records.h"

namespace effects {

// A gaussian-blur pass whose step and direction put every tap on a whole texel, over an input
// of the pass's own size; not a pass missing either uniform.
bool blur_reads_whole_texels(const compositor::EffectPass& pass, std::uint32_t input_width,
                             std::uint32_t input_height, std::uint32_t width, std::uint32_t height);

}  // namespace effects
