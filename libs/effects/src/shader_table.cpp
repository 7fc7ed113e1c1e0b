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
// A sigma of 0 would divide 0 by 0 at the centre tap; it is held just above 0 (the identity).
const char* kGaussianBlur = R"(
void main() {
  vec2 texel = 1.0 / uniforms.resolution;
  float sigma = max(uniforms.scalars.x, 0.0001);
  float step_size = uniforms.scalars.y;
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int k = -30; k <= 30; ++k) {
    float offset = float(k) * step_size;
    float w = exp(-(offset * offset) / (2.0 * sigma * sigma));
    sum += texture(input_texture, tex_coord + texel * uniforms.direction * offset) * w;
    total += w;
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
