#include "effects/reduced_blur.h"

#include <algorithm>
#include <cmath>
#include "pass_uniforms.h"

namespace effects {
namespace {

using detail::pass_uniform;

// The variance (in full-size pixels squared, per axis) a box reduction by `scale` and the
// bilinear enlargement back add on their own: a box of s pixels has (s^2 - 1) / 12, a tent of
// half-width s about s^2 / 6.
float added_variance(std::uint32_t scale) {
  const float s = static_cast<float>(scale);
  return (s * s - 1.0f) / 12.0f + s * s / 6.0f;
}

}  // namespace

std::vector<ReducedBlur> plan_reduced_blurs(const std::vector<compositor::EffectPass>& passes, std::uint32_t width,
                                            std::uint32_t height) {
  std::vector<ReducedBlur> out;
  std::size_t i = 0;
  while (i < passes.size()) {
    if (passes[i].shader != "gaussian-blur") {
      ++i;
      continue;
    }
    std::size_t j = i;
    float smallest = INFINITY;
    bool readable = true;
    while (j < passes.size() && passes[j].shader == "gaussian-blur") {
      const float* sigma = pass_uniform<float>(passes[j], "u_sigma");
      if (!sigma || !std::isfinite(*sigma)) readable = false;
      else smallest = std::min(smallest, *sigma);
      ++j;
    }
    const std::uint32_t scale = !readable ? 1 : smallest >= kQuarterSizeSigma ? 4 : smallest >= kHalfSizeSigma ? 2 : 1;
    if (scale > 1 && width >= scale * 4 && height >= scale * 4) {
      ReducedBlur r;
      r.begin = i;
      r.end = j;
      r.scale = scale;
      r.width = (width + scale - 1) / scale;
      r.height = (height + scale - 1) / scale;
      // Every pass of the run gives its share of the variance the reduction adds (the run
      // blurs both axes, so per axis that is the number of its passes halved).
      const float per_pass = added_variance(scale) / std::max<float>(1.0f, static_cast<float>(j - i) / 2.0f);
      for (std::size_t k = i; k < j; ++k) {
        compositor::EffectPass p = passes[k];
        const float sigma = *pass_uniform<float>(passes[k], "u_sigma");
        const float reduced = std::sqrt(std::max(sigma * sigma - per_pass, sigma * sigma / 4.0f)) / scale;
        p.uniforms["u_sigma"] = reduced;
        p.uniforms["u_step"] = std::max(reduced / 10.0f, 1.0f);
        r.passes.push_back(std::move(p));
      }
      out.push_back(std::move(r));
    }
    i = j;
  }
  return out;
}

}  // namespace effects
