// The named transitions of the tool table and their ids, sorted by tool name for a binary search.
#include <algorithm>

#include "agent-dispatch/handlers/transition.h"
#include "agent-tools/tool_table.h"

namespace agent_dispatch {

const std::vector<TransitionRow> TRANSITION_CATALOGUE = [] {
  std::vector<TransitionRow> out;
  for (const auto& t : agent_tools::tools())
    if (!t.transition.empty()) out.push_back({t.name, t.transition});
  std::sort(out.begin(), out.end(), [](const TransitionRow& a, const TransitionRow& b) { return a.name < b.name; });
  return out;
}();

}  // namespace agent_dispatch
