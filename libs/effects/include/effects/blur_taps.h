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

// The most taps a side a blur pass reads.
inline constexpr std::uint32_t kMaxBlurTaps = 30;
// The taps a side such a pass reads: as far as 4 sigma in steps of `u_step`, at most
// kMaxBlurTaps; 0 for a pass without readable uniforms.
std::uint32_t blur_tap_count(const compositor::EffectPass& pass);

}  // namespace effects
