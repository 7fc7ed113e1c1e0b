// The effect shader table: the row names in their fixed order, each with the source of its own
// body or of the row whose look it shares (one text, so one GL program).
#include <map>

#include "compositor-records/shader_names.h"
#include "effects/pipeline.h"
#include "gpu/glsl_helpers.h"
#include "sources.h"

namespace effects {

using compositor::EffectLayout;

std::string effect_fragment_source(EffectLayout layout, std::string_view body) {
  std::string s = gpu::kFragmentHeader;
  s += "layout(binding = 0) uniform sampler2D input_texture;\n";
  s += "layout(std140, binding = 0) uniform EffectUniforms {\n";
  for (const auto& m : compositor::block_members(layout)) {
    s += "  ";
    s += m.glsl_type;
    s += ' ';
    s += m.name;
    if (m.count) s += "[" + std::to_string(m.count) + "]";
    s += ";\n";
  }
  s += "} uniforms;\n";
  s += body;
  return s;
}

namespace {

std::vector<ShaderRow> build_rows() {
  std::map<std::string_view, std::shared_ptr<const std::string>> own;
  for (const auto& b : detail::classic_bodies()) {
    auto layout = compositor::effect_layout(b.name);
    own[b.name] = std::make_shared<const std::string>(
        effect_fragment_source(layout, std::string(detail::kClassicPrelude) + b.text));
  }
  for (const auto& b : detail::generic_bodies())
    own[b.name] = std::make_shared<const std::string>(
        effect_fragment_source(EffectLayout::Generic, std::string(gpu::kGlslHelpers) + detail::kGenericPrelude + b.text));
  std::map<std::string_view, std::string_view> owner;
  for (const auto& s : detail::shared_effect_rows()) owner[s.row] = s.owner;

  return gpu::assemble_rows(compositor::kEffectShaderNames, own, owner);
}

}  // namespace

const std::vector<ShaderRow>& effect_shaders() {
  static const std::vector<ShaderRow> rows = build_rows();
  return rows;
}

}  // namespace effects
