// The effect shader table. Each row computes what its name promises on straight alpha.
#include "effects/pipeline.h"

namespace effects {

using compositor::EffectLayout;

std::string effect_fragment_source(EffectLayout layout, std::string_view body) {
  std::string s = gpu::kFragmentHeader;
  s += "layout(binding = 0) uniform sampler2D input_texture;\n";
  s += "layout(std140, binding = 0) uniform EffectUniforms {\n  vec2 resolution;\n";
  switch (layout) {
    case EffectLayout::Classic:
      s += "  vec2 direction;\n  vec4 scalars;\n";
      break;
    case EffectLayout::Curve:
      s += "  vec2 direction;\n  vec4 scalars;\n  vec4 lut[33];\n";
      break;
    case EffectLayout::LiftGammaGain:
      s += "  vec2 direction;\n  vec4 scalars;\n  vec4 lift;\n  vec4 gamma;\n  vec4 gain;\n";
      break;
    case EffectLayout::Secondary:
      s += "  vec2 direction;\n  vec4 scalars;\n  vec4 qualifier0;\n  vec4 qualifier1;\n";
      break;
    case EffectLayout::Generic:
      s += "  float progress;\n  float _zero;\n  vec4 scalars;\n  vec4 color;\n";
      break;
  }
  s += "} uniforms;\n";
  s += body;
  return s;
}

namespace {

std::shared_ptr<const std::string> classic(std::string_view body) {
  return std::make_shared<const std::string>(effect_fragment_source(EffectLayout::Classic, body));
}

// A one-dimensional Gaussian along `direction`: 61 taps at k * step texels, weights normalised.
// The weights exp(-(k step)^2 / (2 sigma^2)) follow from the centre outwards by the recurrence
// w(k+1) = w(k) * r(k), r(k+1) = r(k) * c, so a fragment pays two exponentials, not 61.
// Taps whose weight is below 1e-7 of the centre's (beyond 5.7 sigma) change no 8-bit result and
// are left out. A sigma of 0 would divide 0 by 0 at the centre tap; it is held just above 0 (the
// identity).
const char* kGaussianBlur = R"(
void main() {
  vec2 texel = 1.0 / uniforms.resolution;
  float sigma = max(uniforms.scalars.x, 0.0001);
  float step_size = uniforms.scalars.y;
  float q = step_size * step_size / (2.0 * sigma * sigma);
  vec2 delta = texel * uniforms.direction * step_size;
  vec4 sum = texture(input_texture, tex_coord);
  float total = 1.0;
  float w = 1.0;
  float r = exp(-q);
  float c = r * r;
  int taps = step_size == 0.0 ? 0 : int(min(30.0, floor(5.7 * sigma / abs(step_size)) + 1.0));
  for (int k = 1; k <= 30; ++k) {
    if (k > taps) break;
    w *= r;
    r *= c;
    vec2 offset = delta * float(k);
    sum += (texture(input_texture, tex_coord + offset) + texture(input_texture, tex_coord - offset)) * w;
    total += 2.0 * w;
  }
  frag_color = sum / total;
}
)";

const char* kBrightness = R"(
void main() {
  vec4 c = texture(input_texture, tex_coord);
  frag_color = vec4(c.rgb * uniforms.scalars.x, c.a);
}
)";

const char* kInvert = R"(
void main() {
  vec4 c = texture(input_texture, tex_coord);
  frag_color = vec4(mix(c.rgb, vec3(1.0) - c.rgb, uniforms.scalars.x), c.a);
}
)";

}  // namespace

const std::vector<ShaderRow>& effect_shaders() {
  static const std::vector<ShaderRow> rows = {
      {"gaussian-blur", classic(kGaussianBlur)},
      {"brightness", classic(kBrightness)},
      {"invert", classic(kInvert)},
  };
  return rows;
}

}  // namespace effects
