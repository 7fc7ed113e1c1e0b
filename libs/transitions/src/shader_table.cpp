// The transition shader table.
#include "transitions/pipeline.h"

namespace transitions {

std::string transition_fragment_source(std::string_view body) {
  std::string s = gpu::kFragmentHeader;
  s += R"(layout(binding = 0) uniform sampler2D texture_a;
layout(binding = 1) uniform sampler2D texture_b;
layout(std140, binding = 0) uniform TransitionUniforms {
  vec2 resolution;
  float progress;
  float _padding;
  vec4 scalars;
  vec4 color;
} uniforms;
)";
  s += body;
  return s;
}

namespace {

std::shared_ptr<const std::string> source(std::string_view body) {
  return std::make_shared<const std::string>(transition_fragment_source(body));
}

const char* kCrossDissolve = R"(
void main() {
  vec4 a = texture(texture_a, tex_coord);
  vec4 b = texture(texture_b, tex_coord);
  frag_color = mix(a, b, uniforms.progress);
}
)";

}  // namespace

const std::vector<ShaderRow>& transition_shaders() {
  static const std::vector<ShaderRow> rows = {
      {"cross-dissolve", source(kCrossDissolve)},
  };
  return rows;
}

}  // namespace transitions
