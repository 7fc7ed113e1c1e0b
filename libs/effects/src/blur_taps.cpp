#include "effects/blur_taps.h"

#include <algorithm>
#include <cmath>
#include "pass_uniforms.h"

namespace effects {

using detail::pass_uniform;

bool blur_reads_whole_texels(const compositor::EffectPass& pass, std::uint32_t input_width,
                             std::uint32_t input_height, std::uint32_t width, std::uint32_t height) {
  if (pass.shader != "gaussian-blur" || input_width != width || input_height != height) return false;
  const float* s = pass_uniform<float>(pass, "u_step");
  const auto* d = pass_uniform<std::vector<float>>(pass, "u_direction");
  if (!s || !d || d->size() != 2) return false;
  // The shader forms the offset from the same 32-bit floats.
  auto whole = [](float v) { return std::isfinite(v) && std::fabs(v) < 65536.0f && std::floor(v) == v; };
  return whole((*d)[0] * *s) && whole((*d)[1] * *s);
}

std::uint32_t blur_tap_count(const compositor::EffectPass& pass) {
  const float* s = pass_uniform<float>(pass, "u_sigma");
  const float* d = pass_uniform<float>(pass, "u_step");
  if (!s || !d || !std::isfinite(*s) || !std::isfinite(*d) || *d == 0.0f) return 0;
  // The same 32-bit arithmetic as the blur's general program, which counts its taps per pixel.
  const float taps = std::floor(4.0f * std::max(*s, 0.0001f) / std::fabs(*d));
  return taps >= static_cast<float>(kMaxBlurTaps) ? kMaxBlurTaps : static_cast<std::uint32_t>(std::max(taps, 0.0f));
}

}  // namespace effects
