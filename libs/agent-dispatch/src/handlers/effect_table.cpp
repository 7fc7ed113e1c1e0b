// The effect, filter-look, body-effect and text-animation presets of the tool table, ordered by
// name length and then by name.
#include <algorithm>

#include "agent-dispatch/handlers/effect.h"
#include "agent-tools/tool_table.h"

namespace agent_dispatch {

const std::vector<EffectPreset> EFFECT_PRESETS = [] {
  std::vector<EffectPreset> out;
  for (const auto& t : agent_tools::tools())
    if (!t.effect.empty()) out.push_back({t.name, t.effect});
  std::sort(out.begin(), out.end(), [](const EffectPreset& a, const EffectPreset& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return out;
}();

}  // namespace agent_dispatch
